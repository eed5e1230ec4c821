// What peers of an online match say to each other about the match, as bytes.
// One kind of message goes over the unordered, unreliable channel: a peer's
// pads for a run of frames (every frame the other has not yet acknowledged,
// so that a lost message costs nothing), what it has of the other's pads,
// the frame it is at and the fingerprint of one of its confirmed frames.
// Every field is checked on the way in: anything else is not a message.
//
//   offset 0   u8   kind (1)
//   offset 1   u8   seat the pads are for, 0-3, or 255 for a peer with no seat
//   offset 2   u32  frame of the first pad
//   offset 6   u8   pads that follow, 0 to maxPads (0 for a peer with no seat)
//   offset 7   u16  pads, one per frame, RetroPad bitmasks
//   then       u32  ack: every pad of the receiver's seat up to this frame has arrived
//              u32  the frame the sender has run up to
//              u32  a confirmed frame of the sender's (0: none yet)
//              8    its state's fingerprint, big-endian as its hex digits read
// All numbers little-endian except the fingerprint.

export const inputKind = 1;
export const noSeat = 255;
export const maxPads = 32;
// Frames are counted from the room's first: a day of play is ~5 million.
export const maxFrame = 0x7fffffff;

const headerBytes = 7;
const trailerBytes = 20;

export const inputMessageBytes = (count) => headerBytes + 2 * count + trailerBytes;

// `message`: { seat, first, pads: array of masks, ack, frame, check: { frame, fingerprint } }.
export function encodeInput(message) {
  const { seat, first, pads, ack, frame, check } = message;
  const bytes = new Uint8Array(inputMessageBytes(pads.length));
  const view = new DataView(bytes.buffer);
  view.setUint8(0, inputKind);
  view.setUint8(1, seat);
  view.setUint32(2, first, true);
  view.setUint8(6, pads.length);
  pads.forEach((pad, i) => view.setUint16(headerBytes + 2 * i, pad, true));
  const at = headerBytes + 2 * pads.length;
  view.setUint32(at, ack, true);
  view.setUint32(at + 4, frame, true);
  view.setUint32(at + 8, check ? check.frame : 0, true);
  if (check) {
    for (let i = 0; i < 8; i++) bytes[at + 12 + i] = parseInt(check.fingerprint.slice(2 * i, 2 * i + 2), 16);
  }
  return bytes;
}

const hexByte = (b) => b.toString(16).padStart(2, '0');

// The message in `data` (an ArrayBuffer or a typed array), or null when it is
// not a well-formed input message.
export function decodeInput(data) {
  let bytes;
  if (data instanceof ArrayBuffer) {
    bytes = new Uint8Array(data);
  } else if (ArrayBuffer.isView(data)) {
    bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  } else {
    return null;
  }
  if (bytes.length < headerBytes + trailerBytes) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const seat = view.getUint8(1);
  const count = view.getUint8(6);
  if (view.getUint8(0) !== inputKind || count > maxPads || bytes.length !== inputMessageBytes(count)) return null;
  if (!(seat < 4 || (seat === noSeat && count === 0))) return null;
  const first = view.getUint32(2, true);
  const at = headerBytes + 2 * count;
  const ack = view.getUint32(at, true);
  const frame = view.getUint32(at + 4, true);
  const checkFrame = view.getUint32(at + 8, true);
  if (first < 1 || first + count - 1 > maxFrame || ack > maxFrame || frame > maxFrame || checkFrame > maxFrame) {
    return null;
  }
  const pads = [];
  for (let i = 0; i < count; i++) pads.push(view.getUint16(headerBytes + 2 * i, true));
  let check = null;
  if (checkFrame > 0) {
    let fingerprint = '';
    for (let i = 0; i < 8; i++) fingerprint += hexByte(bytes[at + 12 + i]);
    check = { frame: checkFrame, fingerprint };
  }
  return { seat, first, pads, ack, frame, check };
}
