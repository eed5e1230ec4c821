// The fingerprints of frontend/fingerprint.h, as the page computes them.
export * from '../../web/site/fingerprint.js';
