// Bytes as base64 text and back, for the browser's storage and the online
// room's JSON messages and reports.
export function toBase64(bytes) {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

// The bytes of `text`; throws when it is not base64.
export function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}
