// frontend/fingerprint.h's fingerprint() and fold() in JavaScript, for browsers and node alike:
// FNV-1a over little-endian 64-bit words with a shift-xor after each word,
// then FNV-1a over the tail bytes. The 64-bit hash is kept as two 32-bit
// halves; the prime is 2^40 + 0x1b3, so a multiply is lo * 0x1b3 (exact in
// a double), hi * 0x1b3 mod 2^32 and lo << 8 into the high half.
const primeLow = 0x1b3;
const twoTo32 = 4294967296;

// The fingerprint of `bytes` (a Uint8Array), as 16 hex digits.
export function fingerprint(bytes) {
  let hi = 0xcbf29ce4 | 0;
  let lo = 0x84222325 | 0;
  const wordBytes = bytes.length - (bytes.length % 8);
  // Typed arrays use the machine's byte order; every browser's is little-endian.
  const words =
    bytes.byteOffset % 4 === 0
      ? new Uint32Array(bytes.buffer, bytes.byteOffset, wordBytes / 4)
      : new Uint32Array(bytes.slice(0, wordBytes).buffer);
  for (let i = 0; i < words.length; i += 2) {
    lo ^= words[i];
    hi ^= words[i + 1];
    const product = (lo >>> 0) * primeLow;
    hi = (Math.imul(hi, primeLow) + Math.floor(product / twoTo32) + (lo << 8)) | 0;
    lo = product | 0;
    lo ^= (lo >>> 29) | (hi << 3);
    hi ^= hi >>> 29;
  }
  for (let i = wordBytes; i < bytes.length; i++) {
    lo ^= bytes[i];
    const product = (lo >>> 0) * primeLow;
    hi = (Math.imul(hi, primeLow) + Math.floor(product / twoTo32) + (lo << 8)) | 0;
    lo = product | 0;
  }
  return (hi >>> 0).toString(16).padStart(8, '0') + (lo >>> 0).toString(16).padStart(8, '0');
}

const golden = 0x9e3779b97f4a7c15n;
const mask64 = (1n << 64n) - 1n;

// One step of a running fingerprint over a stream of frame fingerprints:
// fingerprint(frame's 8 little-endian bytes) ^ (running * 0x9E3779B97F4A7C15), mod 2^64.
export function foldRunning(running, frameHex) {
  const frame = BigInt(`0x${frameHex}`);
  const bytes = new Uint8Array(8);
  new DataView(bytes.buffer).setBigUint64(0, frame, true);
  return BigInt(`0x${fingerprint(bytes)}`) ^ ((running * golden) & mask64);
}

export const hex64 = (value) => value.toString(16).padStart(16, '0');

// "<label> video X audio Y state Z" of three streams' fingerprints (hex
// strings), the line larkspin-host --hash prints.
export const fingerprintLine = (label, f) => `${label} video ${f.video} audio ${f.audio} state ${f.state}`;
