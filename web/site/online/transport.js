// How pages of one room reach each other: PeerJS introduces them through the
// signalling server that serves the page (its address and the ICE servers
// come from /online.json, never PeerJS's public defaults), and each pair of
// pages then talks over WebRTC on two data channels of one connection:
// PeerJS's own, reliable and ordered, for the room's business (seats,
// snapshots), and a second one, unordered and never resent, for the pads
// of every frame, which carry their own redundancy.
//
// A room's code is its creator's peer id: 16 letters and digits (80 random
// bits).
import { isPeerId } from './messages.js';

const codeAlphabet = 'abcdefghijkmnpqrstuvwxyz23456789'; // 32 letters and digits, none alike
export const codeLength = 16;
const inputsChannelId = 1000; // agreed on both sides, clear of the ids PeerJS takes

// Control messages kept for a link whose channels are not both open yet.
const earlyKept = 4;
const isConnection = (c) => typeof c === 'object' && c !== null && isPeerId(c.peer) &&
  ['on', 'close', 'send'].every((method) => typeof c[method] === 'function');

// A fresh room code.
export function newRoomCode() {
  const bytes = crypto.getRandomValues(new Uint8Array(codeLength));
  return Array.from(bytes, (b) => codeAlphabet[b & 31]).join('');
}

export function isRoomCode(text) {
  return typeof text === 'string' && text.length === codeLength && [...text].every((c) => codeAlphabet.includes(c));
}

let peerjsLoaded = null;
function loadPeerjs(base) {
  peerjsLoaded ??= new Promise((done, fail) => {
    const script = document.createElement('script');
    script.src = new URL('vendor/peerjs.min.js', base).href;
    script.onload = () => (window.peerjs ? done(window.peerjs) : fail(new Error('PeerJS did not load')));
    script.onerror = () => fail(new Error('this server offers no online play (no PeerJS client)'));
    document.head.append(script);
  });
  return peerjsLoaded;
}

// The server's settings for online play: { signalling: { path }, iceServers }; a
// server without online play answers { signalling: null }.
export async function onlineSettings(base = document.baseURI) {
  let response;
  try {
    response = await fetch(new URL('online.json', base), { cache: 'no-cache' });
  } catch {
    throw new Error('the server could not be reached');
  }
  if (!response.ok) throw new Error('this server offers no online play');
  const settings = await response.json();
  const { signalling, iceServers } = settings ?? {};
  // The site's own online.json, where no online server answers for it.
  if (signalling === null) throw new Error('this server offers no online play');
  if (typeof signalling?.path !== 'string' || !Array.isArray(iceServers)) {
    throw new Error("the server's online settings are not understood");
  }
  return { signalling, iceServers };
}

// One page's end of the room's connections. Events, set by the caller:
//   onConnecting(id)      a connection to or from a page begins
//   onOpen(id)            a page is connected, both channels open
//   onClose(id)           a page is gone, or its connection failed before it opened
//   onControl(id, data)   a message on the reliable channel
//   onInputs(id, bytes)   a message on the pads channel (a Uint8Array)
//   onError(error)        the signalling or a connection failed
export class Transport {
  // `token`: the secret that goes with `id` at the signalling server (a
  // room's secret for its code; PeerJS makes one up without it).
  static async open({ id, token, base = document.baseURI } = {}) {
    const [{ signalling, iceServers }, peerjs] = await Promise.all([onlineSettings(base), loadPeerjs(base)]);
    const url = new URL(base);
    const secure = url.protocol === 'https:';
    const peer = new peerjs.Peer(id, {
      host: url.hostname,
      port: Number(url.port) || (secure ? 443 : 80),
      path: signalling.path,
      secure,
      config: { iceServers },
      debug: 0,
      ...(token ? { token } : {}),
    });
    const transport = new Transport(peer);
    try {
      await new Promise((done, fail) => {
        peer.once('open', done);
        peer.once('error', fail);
      });
    } catch (error) {
      peer.destroy();
      throw error;
    }
    peer.on('error', (error) => transport.onError(error));
    return transport;
  }

  constructor(peer) {
    this.peer = peer;
    this.links = new Map();
    this.iceServers = peer.options.config.iceServers;
    this.refused = 0; // connections offered that were no connection this page can use
    this.closedAs = null; // this page's id, once closed
    this.onConnecting = () => {};
    this.onOpen = () => {};
    this.onClose = () => {};
    this.onControl = () => {};
    this.onInputs = () => {};
    this.onError = () => {};
    peer.on('connection', (connection) => this.#adopt(connection));
  }

  // This page's peer id (kept once closed: PeerJS forgets it then).
  get id() {
    return this.closedAs ?? this.peer.id;
  }

  // Connects to the page with this peer id (a room's code: its creator).
  connect(id) {
    this.#adopt(this.peer.connect(id, { reliable: true, serialization: 'json' }));
  }

  #adopt(connection) {
    // What another page offers may be anything PeerJS makes of it: only a
    // connection with a peer id and the methods used here is taken.
    if (!isConnection(connection)) {
      this.refused++;
      try {
        connection?.close?.();
      } catch {
        // nothing more to do with it
      }
      return;
    }
    const id = connection.peer;
    if (this.links.has(id)) {
      connection.close();
      return;
    }
    // Messages that come before both channels are open wait for them (a few).
    const link = { connection, inputs: null, open: false, early: [] };
    this.links.set(id, link);
    const opened = () => {
      if (!link.open && connection.open && link.inputs?.readyState === 'open') {
        link.open = true;
        this.onOpen(id);
        for (const data of link.early.splice(0)) if (this.links.get(id) === link) this.onControl(id, data);
      }
    };
    const attach = () => {
      if (link.inputs || !connection.peerConnection) return;
      link.inputs = connection.peerConnection.createDataChannel('pads', {
        negotiated: true,
        id: inputsChannelId,
        ordered: false,
        maxRetransmits: 0,
      });
      link.inputs.binaryType = 'arraybuffer';
      link.inputs.onopen = opened;
      link.inputs.onmessage = (event) => {
        if (event.data instanceof ArrayBuffer) this.onInputs(id, new Uint8Array(event.data));
      };
      link.inputs.onclose = () => this.#drop(id, link);
    };
    this.onConnecting(id);
    if (this.links.get(id) !== link) return; // refused
    attach();
    connection.on('open', () => {
      attach();
      opened();
    });
    connection.on('data', (data) => {
      if (link.open) this.onControl(id, data);
      else if (link.early.length < earlyKept) link.early.push(data);
    });
    connection.on('close', () => this.#drop(id, link));
    connection.on('error', () => this.#drop(id, link));
    connection.on('iceStateChanged', (state) => {
      if (state === 'failed' || state === 'closed' || state === 'disconnected') this.#drop(id, link);
    });
  }

  #drop(id, link) {
    if (this.links.get(id) !== link) return;
    this.links.delete(id);
    link.connection.close();
    this.onClose(id);
  }

  // Ends the connection to `id`, open or not.
  drop(id) {
    const link = this.links.get(id);
    if (link) this.#drop(id, link);
  }

  // The parameters of the pads channel to `id`, as the browser holds them.
  inputsChannel(id) {
    const channel = this.links.get(id)?.inputs;
    return channel ? { ordered: channel.ordered, maxRetransmits: channel.maxRetransmits } : null;
  }

  sendInputs(id, bytes) {
    const link = this.links.get(id);
    if (link?.open && link.inputs.readyState === 'open') link.inputs.send(bytes);
  }

  sendControl(id, data) {
    const link = this.links.get(id);
    if (link?.open) link.connection.send(data);
  }

  // The candidate pair the connection to `id` sends on (the transport's
  // selected one, or else the nominated pair that succeeded) with the
  // stats it was found in, or null.
  async #selectedPair(id) {
    const pc = this.links.get(id)?.connection.peerConnection;
    if (!pc) return null;
    const stats = await pc.getStats();
    let pair = null;
    for (const report of stats.values()) {
      if (report.type === 'transport' && report.selectedCandidatePairId) pair = stats.get(report.selectedCandidatePairId) ?? null;
    }
    for (const report of stats.values()) {
      if (pair === null && report.type === 'candidate-pair' && report.nominated && report.state === 'succeeded') pair = report;
    }
    return pair === null ? null : { pair, stats };
  }

  // The round trip to `id` in milliseconds, as WebRTC measures it, or null.
  async roundTrip(id) {
    const selected = await this.#selectedPair(id);
    const seconds = selected?.pair.currentRoundTripTime;
    return seconds === undefined ? null : seconds * 1000;
  }

  // How the connection to `id` goes: 'relayed' when either end of its pair
  // is a relay server's (TURN) address, 'direct' otherwise; null when not known.
  async path(id) {
    const selected = await this.#selectedPair(id);
    if (!selected) return null;
    const { pair, stats } = selected;
    const ends = [stats.get(pair.localCandidateId), stats.get(pair.remoteCandidateId)];
    if (ends.some((end) => end === undefined)) return null;
    return ends.some((end) => end.candidateType === 'relay') ? 'relayed' : 'direct';
  }

  // The bytes sent and received so far over every open connection, as
  // WebRTC's transports count them (packets, headers and all).
  async bytes() {
    const totals = { sent: 0, received: 0 };
    for (const { connection } of this.links.values()) {
      const stats = await connection.peerConnection?.getStats();
      for (const report of stats?.values() ?? []) {
        if (report.type !== 'transport') continue;
        totals.sent += report.bytesSent ?? 0;
        totals.received += report.bytesReceived ?? 0;
      }
    }
    return totals;
  }

  close() {
    this.closedAs ??= this.peer.id;
    for (const [id, link] of this.links) this.#drop(id, link);
    this.peer.destroy();
  }
}
