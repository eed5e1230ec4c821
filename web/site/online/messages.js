// What the pages of a room say to each other, and the checks every message
// passes on its way in: anything that fails them is not a message.
//
// Pads go as bytes over the unordered, unreliable channel: a peer's
// pads for a run of frames (every frame the other has not yet acknowledged,
// so that a lost message costs nothing), what it has of the other's pads,
// the frame it is at, and of one of its confirmed frames the fingerprint and,
// seat by seat, a digest of the pads it settled up to that frame, with the
// version of the seat table it plays by (pages compare only what they
// settled by the same table: a page that learns of a seat change too late
// settles a frame otherwise, and starts again from the host's match).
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
//              4 x u32  digests of the pads of each seat (padsDigest; 0: not known)
//              u32  the version of the seat table the sender plays by
// All numbers little-endian except the fingerprint.
import { fromBase64, toBase64 } from '../base64.js';
import { seatCount } from './rollback.js';

export const inputKind = 1;
export const noSeat = 255;
export const maxPads = 32;
// Frames are counted from the room's first: a day of play is ~5 million.
export const maxFrame = 0x7fffffff;

const headerBytes = 7;
const trailerBytes = 40;

export const inputMessageBytes = (count) => headerBytes + 2 * count + trailerBytes;

// `message`: { seat, first, pads: array of masks, ack, frame, check: { frame, fingerprint, digests }, version }
// (`check` null before any frame is settled; `digests` four numbers, or left out for none known;
// `version` left out: 0).
export function encodeInput(message) {
  const { seat, first, pads, ack, frame, check, version = 0 } = message;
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
    check.digests?.forEach((digest, seat) => view.setUint32(at + 20 + 4 * seat, digest, true));
  }
  view.setUint32(at + 36, version, true);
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
  const version = view.getUint32(at + 36, true);
  if (first < 1 || first + count - 1 > maxFrame || ack > maxFrame || frame > maxFrame || checkFrame > maxFrame ||
      version > maxFrame) {
    return null;
  }
  const pads = [];
  for (let i = 0; i < count; i++) pads.push(view.getUint16(headerBytes + 2 * i, true));
  let check = null;
  if (checkFrame > 0) {
    let fingerprint = '';
    for (let i = 0; i < 8; i++) fingerprint += hexByte(bytes[at + 12 + i]);
    const digests = [0, 1, 2, 3].map((seat) => view.getUint32(at + 20 + 4 * seat, true));
    check = { frame: checkFrame, fingerprint, digests };
  }
  return { seat, first, pads, ack, frame, check, version };
}

// The room's business goes as JSON over the reliable channel, each message
// an object with a `kind`:
//   hello        { token? }            a page asks for a seat (a token gives back the one it held)
//   welcome      { seat, token, peers, snapshot, secret? }   the host's answer: the seat
//                                      (null: watch), the page's token, the pages to connect
//                                      to, the match, and the room's secret at the signalling server
//   seats        { frame, seats, held, relayed, version, names? }  the host: the seat table from
//                                      `frame` on, the room's seat table's version after this
//                                      change, and the seats' players' names as the host knows
//                                      them (a page's own word comes first)
//   seats-taken  { frame }             a page has the change of `frame`
//   resync                             a page asks for the host's snapshot
//   back                               a page set aside runs again and asks for its seat back
//   name         { name }              a page's player's name, to every page it is linked to
//   ping, pong                         a page asks whether another is there; the other answers
//                                      at once (a hidden page too: its messages are still read)
//   tokens       { tokens }            the host: each seat's token (null: none), so that any
//                                      page may host after it
//   host                               a page hosts the room now, its host gone
//   moved        { host }              the room's code, held by a page other than its host
//                                      (which took over from the first): the host's peer id
//   snapshot     { snapshot }          the host's settled match: { frame, state, record (base64),
//                                      seats, held, relayed, changes: [{ frame, seats, held, relayed }],
//                                      version }
// A seat table names each seat's peer id or null (a bot); `held` gives the
// pad of a seat set aside, or -1 where the seat plays; `relayed` is true for
// a seat whose pads reach the other pages through the host alone.

const maxSnapshotBytes = 1 << 16;
export const maxIdLength = 64;
const maxTokenLength = 64;
// Pages a welcome may name: the other three players and some watchers.
export const maxPeersListed = 16;
// Seat changes a snapshot may carry, still to come.
const maxChanges = 8;

// The bytes of base64 `text` of at most `limit` bytes, or null.
function bytesOf(text, limit) {
  if (typeof text !== 'string' || text.length > Math.ceil(limit / 3) * 4) return null;
  try {
    return fromBase64(text);
  } catch {
    return null;
  }
}

const isFrame = (f) => Number.isInteger(f) && f >= 0 && f <= maxFrame;
export const isPeerId = (id) => typeof id === 'string' && id.length > 0 && id.length <= maxIdLength;
const isSeats = (seats) => Array.isArray(seats) && seats.length === seatCount && seats.every((s) => s === null || isPeerId(s));
// The pads of seats set aside (-1 where the seat plays), for seats with somebody in them.
const isHeld = (held, seats) => Array.isArray(held) && held.length === seatCount &&
  held.every((pad, seat) => Number.isInteger(pad) && pad >= -1 && pad <= 0xffff && (pad < 0 || seats[seat] !== null));
const isRelayed = (relayed) => Array.isArray(relayed) && relayed.length === seatCount &&
  relayed.every((r) => typeof r === 'boolean');
const isTable = (t) => typeof t === 'object' && t !== null && isFrame(t.frame) && isSeats(t.seats) &&
  isHeld(t.held, t.seats) && isRelayed(t.relayed);
const isTokens = (tokens) => Array.isArray(tokens) && tokens.length === seatCount &&
  tokens.every((t) => t === null || (typeof t === 'string' && t.length > 0 && t.length <= maxTokenLength));
const table = (t) => ({ frame: t.frame, seats: [...t.seats], held: [...t.held], relayed: [...t.relayed] });

function checkSnapshot(s) {
  if (!isTable(s) || !isFrame(s.version) || !Array.isArray(s.changes) || s.changes.length > maxChanges ||
      !s.changes.every((c) => isTable(c) && c.frame > s.frame + 1)) {
    return null;
  }
  const state = bytesOf(s.state, maxSnapshotBytes);
  const record = bytesOf(s.record, maxSnapshotBytes);
  if (state === null || record === null) return null;
  return { ...table(s), state, record, changes: s.changes.map(table), version: s.version };
}

// A player's name as the page takes it: at most this many characters after
// Unicode normalisation (NFC) and trimming, none of them a control
// character, a line or paragraph separator, or a bidirectional mark,
// embedding, override or isolate (which could turn the text around it).
export const maxNameLength = 16;
const notInNames = /[\p{Cc}\p{Zl}\p{Zp}\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;

// `text` as a name (normalised and trimmed), or null when it is none.
export function checkName(text) {
  if (typeof text !== 'string' || text.length > 8 * maxNameLength) return null;
  const name = text.normalize('NFC').trim();
  return name.length > 0 && [...name].length <= maxNameLength && !notInNames.test(name) ? name : null;
}

// The control message in `data` (as JSON gave it), checked and copied, or null.
export function checkControl(data) {
  if (typeof data !== 'object' || data === null || typeof data.kind !== 'string') return null;
  switch (data.kind) {
    case 'hello':
      return data.token === undefined || (typeof data.token === 'string' && data.token.length <= maxTokenLength)
        ? { kind: 'hello', token: data.token } : null;
    case 'seats': {
      if (!isTable(data) || !isFrame(data.version)) return null;
      const names = data.names === undefined ? [null, null, null, null] : data.names;
      if (!Array.isArray(names) || names.length !== seatCount) return null;
      const checked = names.map((name) => (name === null ? null : checkName(name)));
      if (checked.some((name, seat) => name === null && names[seat] !== null)) return null;
      return { kind: 'seats', ...table(data), version: data.version, names: checked };
    }
    case 'name': {
      const name = checkName(data.name);
      return name === null ? null : { kind: 'name', name };
    }
    case 'seats-taken':
      return isFrame(data.frame) ? { kind: 'seats-taken', frame: data.frame } : null;
    case 'resync':
    case 'back':
    case 'ping':
    case 'pong':
    case 'host':
      return { kind: data.kind };
    case 'tokens':
      return isTokens(data.tokens) ? { kind: 'tokens', tokens: [...data.tokens] } : null;
    case 'moved':
      return isPeerId(data.host) ? { kind: 'moved', host: data.host } : null;
    case 'snapshot': {
      const snapshot = checkSnapshot(data.snapshot);
      return snapshot && { kind: 'snapshot', snapshot };
    }
    case 'welcome': {
      const snapshot = checkSnapshot(data.snapshot);
      const { seat, token, peers, secret = null } = data;
      if (snapshot === null || !(seat === null || (Number.isInteger(seat) && seat >= 0 && seat < seatCount)) ||
          typeof token !== 'string' || token.length > maxTokenLength ||
          !Array.isArray(peers) || peers.length > maxPeersListed || !peers.every(isPeerId) ||
          !(secret === null || (typeof secret === 'string' && secret.length > 0 && secret.length <= maxTokenLength))) {
        return null;
      }
      return { kind: 'welcome', seat, token, peers: [...peers], snapshot, secret };
    }
    default:
      return null;
  }
}

// A snapshot as it goes on the wire: state and record in base64.
export const snapshotMessage = (s) => ({ ...s, state: toBase64(s.state), record: toBase64(s.record) });
