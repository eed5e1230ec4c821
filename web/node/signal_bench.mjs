// How far one signalling server goes: the online server's signalling
// (online_server.mjs's serveOnline, the `peer` package underneath) in a child
// process of its own on 127.0.0.1, and in this process pages that speak its
// protocol over WebSockets as PeerJS does, in rooms of four. A room's host
// registers the room's code; each guest registers its own id, sends the host
// an OFFER and a few CANDIDATEs, and the host answers with an ANSWER and
// CANDIDATEs of its own; every page says HEARTBEAT every 5 s. A join is a
// guest's registration and all of that relayed both ways, timed from the
// guest's first byte to the last message either side waits for.
//
// The run: --rooms rooms (250) are opened, their joins not counted; the
// server's memory with them all open against its memory with none (its RSS
// after a full garbage collection, over the connections); its CPU while the
// pages only say HEARTBEAT, for 5 s, against 5 s with no page; guests joining
// one at a time for 3 s (a join's own time); and last, for --seconds (10),
// --in-flight (32) joins at once, each into a room whose longest-seated guest
// leaves to make room: joins a second, the median and 95th percentile of a
// join's time, the server's CPU time a join (and the pages' CPU, to tell
// which side held the rate back). Fails (exit 1) if a join takes longer
// than 10 s, a message arrives other than as sent, or the server refuses a
// page.
//
//   node web/node/signal_bench.mjs [--rooms N] [--seconds S] [--in-flight N]
//     [--modules DIR] [--quick]
//
// --modules: the folder whose node_modules holds peer (web/online after
// `npm ci` there, the default). --quick: 8 rooms and about a second each
// step, to see that it runs.
import { fork } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const serverRole = '--signalling-server'; // the child's first argument

// The child: the signalling server with room for the run's pages, answering
// the parent's questions about itself until it is told to stop.
async function runServer(site, modules, connections) {
  const { serveOnline } = await import('./online_server.mjs');
  const server = await serveOnline({ site, modules, port: 0, perAddress: connections, concurrentLimit: connections });
  const stop = () => process.exit(0);
  process.on('message', (message) => {
    if (message === 'measure') {
      // The CPU time until now, and after the collection (which is the
      // benchmark's, not the server's), from which the next figure counts.
      const cpu = process.cpuUsage();
      globalThis.gc();
      const { rss, heapUsed } = process.memoryUsage();
      process.send({ cpu, since: process.cpuUsage(), rss, heapUsed });
    } else if (message === 'stop') {
      stop();
    }
  });
  process.on('disconnect', stop); // the benchmark is gone
  process.send({ port: server.address().port });
}

if (process.argv[2] === serverRole) {
  await runServer(process.argv[3], process.argv[4], Number(process.argv[5]));
} else {
  await runBenchmark();
}

async function runBenchmark() {
  const { values: options } = parseArgs({
    options: {
      rooms: { type: 'string' },
      seconds: { type: 'string' },
      'in-flight': { type: 'string' },
      modules: { type: 'string', default: fileURLToPath(new URL('../online', import.meta.url)) },
      quick: { type: 'boolean', default: false },
    },
  });
  const { quick } = options;
  const rooms = Number(options.rooms ?? (quick ? 8 : 250));
  const seconds = Number(options.seconds ?? (quick ? 1 : 10));
  const inFlight = Number(options['in-flight'] ?? (quick ? 4 : 32));
  if (!Number.isInteger(rooms) || rooms < 1 || !(seconds > 0) || !Number.isInteger(inFlight) || inFlight < 1 ||
      inFlight > 3 * rooms) {
    console.error('usage: node signal_bench.mjs [--rooms N] [--seconds S] [--in-flight N (at most 3 a room)] ' +
      '[--modules DIR] [--quick]');
    process.exit(2);
  }
  const modules = resolve(options.modules);
  const require = createRequire(join(modules, 'package.json'));
  const WebSocket = createRequire(require.resolve('peer'))('ws'); // the ws the server uses
  const version = (name) => JSON.parse(readFileSync(join(modules, 'node_modules', name, 'package.json'))).version;
  const peerVersion = version('peer');
  const peerjsVersion = version('peerjs'); // what the page's client says it is
  // How long the pages only keep their sockets, and guests join one at a time.
  const quietSeconds = quick ? 1 : 5;
  const aloneSeconds = quick ? 0.5 : 3;
  const heartbeatMs = 5000;
  const candidates = 3; // each side's, a join
  const joinLimitMs = 10000;

  // Every page of the run at once, and the joins in flight (their newcomers'
  // sockets) with room to spare.
  const connections = 4 * rooms + inFlight + 16;
  const site = mkdtempSync(join(tmpdir(), 'larkspin-signal-bench-')); // served empty: no page is fetched
  process.on('exit', () => rmSync(site, { recursive: true, force: true }));
  const child = fork(fileURLToPath(import.meta.url), [serverRole, site, modules, String(connections)], {
    execArgv: ['--expose-gc'], stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
  });
  let stopping = false;
  const replies = [];
  const waiting = [];
  child.on('message', (message) => {
    if (waiting.length > 0) waiting.shift()(message);
    else replies.push(message);
  });
  const childExit = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  childExit.then(({ code, signal }) => {
    if (!stopping) fail(`the signalling server ended (exit ${code}, signal ${signal})`);
  });
  const reply = () => (replies.length > 0 ? Promise.resolve(replies.shift())
    : new Promise((done) => waiting.push(done)));
  // The server's memory after a full collection, its CPU time (ms) before
  // the collection and after it; cpuSince(a, b): from a's collection to b.
  const measure = async () => {
    child.send('measure');
    const { cpu, since, rss, heapUsed } = await reply();
    const total = ({ user, system }) => (user + system) / 1000;
    return { cpu: total(cpu), since: total(since), user: cpu.user / 1000, system: cpu.system / 1000, rss, heapUsed };
  };
  const cpuSince = (from, to) => to.cpu - from.since;
  const { port } = await reply();
  const origin = `http://127.0.0.1:${port}`;

  function fail(why) {
    console.log(`FAILED: ${why}`);
    if (!stopping) child.kill('SIGKILL');
    process.exit(1);
  }

  // What PeerJS sends for a data connection: a description about as long as
  // a browser's for one data channel, and host candidates.
  const fingerprint = [...randomBytes(32)].map((b) => b.toString(16).padStart(2, '0').toUpperCase()).join(':');
  const sdp = ['v=0', `o=- ${BigInt(`0x${randomBytes(7).toString('hex')}`)} 2 IN IP4 127.0.0.1`, 's=-', 't=0 0',
    'a=group:BUNDLE 0', 'a=extmap-allow-mixed', 'a=msid-semantic: WMS',
    'm=application 9 UDP/DTLS/SCTP webrtc-datachannel', 'c=IN IP4 0.0.0.0',
    `a=ice-ufrag:${randomBytes(3).toString('base64')}`, `a=ice-pwd:${randomBytes(18).toString('base64')}`,
    'a=ice-options:trickle', `a=fingerprint:sha-256 ${fingerprint}`, 'a=setup:actpass', 'a=mid:0', 'a=sctp-port:5000',
    'a=max-message-size:262144', ''].join('\r\n');
  const candidateLine = (n) =>
    `candidate:${1000000000 + n} 1 udp 2122260223 192.0.2.${10 + n} ${50000 + n} typ host generation 0 ufrag abcd`;
  // A join's CANDIDATE messages from one side, and whether `message` is the
  // `n`th of them.
  const sendCandidates = (socket, dst, connectionId) => {
    for (let n = 0; n < candidates; n++) {
      send(socket, 'CANDIDATE', dst,
        { candidate: { candidate: candidateLine(n), sdpMid: '0', sdpMLineIndex: 0 }, type: 'data', connectionId });
    }
  };
  const isCandidate = (message, n) =>
    message.type === 'CANDIDATE' && message.payload.candidate?.candidate === candidateLine(n);
  const code = () => randomBytes(10).toString('hex').slice(0, 16);

  // A page: its signalling socket, open once the server said OPEN. `onMessage`
  // gets every message after that.
  function openPage(id, onMessage) {
    const url = `ws://127.0.0.1:${port}/signal/peerjs?key=peerjs&id=${id}&token=${code()}&version=${peerjsVersion}`;
    return new Promise((done) => {
      const socket = new WebSocket(url, { origin, perMessageDeflate: false });
      let opened = false;
      socket.on('unexpected-response', (request, response) => fail(`page ${id} refused (${response.statusCode})`));
      socket.on('error', (error) => fail(`page ${id}: ${error.message}`));
      socket.on('message', (data) => {
        const message = JSON.parse(String(data));
        if (!opened) {
          if (message.type !== 'OPEN') fail(`page ${id} was told ${JSON.stringify(message)}`);
          opened = true;
          // The heartbeats start at a time of their own, as pages do.
          const first = setTimeout(() => {
            socket.heartbeat = setInterval(() => socket.send('{"type":"HEARTBEAT"}'), heartbeatMs);
            socket.send('{"type":"HEARTBEAT"}');
          }, Math.random() * heartbeatMs);
          socket.once('close', () => {
            clearTimeout(first);
            clearInterval(socket.heartbeat);
          });
          done(socket);
        } else {
          onMessage(message);
        }
      });
    });
  }
  const send = (socket, type, dst, payload) => socket.send(JSON.stringify({ type, dst, payload }));

  // A room: its host's page and its guests' sockets, the longest seated
  // first. The host answers every offer, and passes each candidate to the
  // join that waits for it.
  const joins = new Map(); // guest id -> the join waiting
  async function openRoom() {
    const room = { id: code(), guests: [] };
    room.host = await openPage(room.id, (message) => {
      const join = joins.get(message.src);
      if (!join || message.dst !== room.id || message.payload?.connectionId !== join.connectionId) {
        fail(`room ${room.id} was sent ${JSON.stringify(message)}`);
      }
      if (message.type === 'OFFER' && message.payload.sdp?.sdp === sdp && !join.offered) {
        join.offered = true;
        const { connectionId } = join;
        send(room.host, 'ANSWER', message.src, { sdp: { type: 'answer', sdp }, type: 'data', connectionId,
          browser: 'chrome' });
        sendCandidates(room.host, message.src, connectionId);
      } else if (join.offered && isCandidate(message, join.hostHeard)) {
        join.hostHeard++;
        join.check();
      } else {
        fail(`room ${room.id} was sent ${JSON.stringify(message)} out of turn`);
      }
    });
    return room;
  }

  // A guest joins `room`: resolves to the join's time in ms and seats it.
  function joinRoom(room) {
    const id = code();
    const join = { connectionId: `dc_${code()}`, offered: false, hostHeard: 0, answered: false, guestHeard: 0 };
    joins.set(id, join);
    const started = performance.now();
    return new Promise((done) => {
      const timer = setTimeout(() => fail(`a join into room ${room.id} took over ${joinLimitMs / 1000} s`),
        joinLimitMs);
      let socket = null;
      join.check = () => {
        if (!socket || !join.answered || join.guestHeard < candidates || join.hostHeard < candidates) return;
        clearTimeout(timer);
        joins.delete(id);
        room.guests.push(socket);
        done(performance.now() - started);
      };
      openPage(id, (message) => {
        if (message.src !== room.id || message.payload?.connectionId !== join.connectionId) {
          fail(`guest ${id} was sent ${JSON.stringify(message)}`);
        }
        if (message.type === 'ANSWER' && message.payload.sdp?.sdp === sdp && !join.answered) join.answered = true;
        else if (join.answered && isCandidate(message, join.guestHeard)) join.guestHeard++;
        else fail(`guest ${id} was sent ${JSON.stringify(message)} out of turn`);
        join.check();
      }).then((opened) => {
        socket = opened;
        const { connectionId } = join;
        send(socket, 'OFFER', room.id, { sdp: { type: 'offer', sdp }, type: 'data', connectionId, label: connectionId,
          reliable: true, serialization: 'json', metadata: undefined, browser: 'chrome' });
        sendCandidates(socket, room.id, connectionId);
      });
    });
  }

  // Runs `task(i)` for i = 0, 1, ... with `width` at once, until `more(i)` is
  // false; resolves once all have ended.
  async function inParallel(width, more, task) {
    let next = 0;
    const lane = async () => {
      while (more(next)) await task(next++);
    };
    await Promise.all(Array.from({ length: width }, lane));
  }
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const at = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  const ms = (value) => `${value.toFixed(value < 10 ? 2 : 1)} ms`;
  const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
  const mib = (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
  const count = (n) => n.toLocaleString('en-US');
  const closeAll = async (sockets) => {
    await Promise.all(sockets.map((socket) => new Promise((done) => {
      socket.once('close', done);
      socket.close();
    })));
  };

  // Warming up: a few rooms through the server and gone, so that the memory
  // with no page open counts what serving pages leaves behind.
  const warm = [];
  for (let r = 0; r < 4; r++) {
    const room = await openRoom();
    for (let g = 0; g < 3; g++) await joinRoom(room);
    warm.push(room.host, ...room.guests);
  }
  await closeAll(warm);
  await sleep(500);
  const empty = await measure();
  // What the server does with no page (its timers): the quiet figure below
  // is counted above this.
  await sleep(quietSeconds * 1000);
  const emptyQuiet = cpuSince(empty, await measure());

  // Every room opened, `inFlight` rooms at a time, each guest after the last.
  const all = [];
  const filling = performance.now();
  await inParallel(Math.min(inFlight, rooms), (r) => r < rooms, async () => {
    const room = await openRoom();
    for (let g = 0; g < 3; g++) await joinRoom(room);
    all.push(room);
  });
  const filled = (performance.now() - filling) / 1000;
  const sockets = 4 * rooms;
  await sleep(500);
  const full = await measure();

  // The pages only keep their sockets.
  await sleep(quietSeconds * 1000);
  const quiet = await measure();

  // Guests join one at a time, each into the next room, whose longest-seated
  // guest leaves first. Then `inFlight` at once.
  let turn = 0;
  const rejoin = async () => {
    let room = all[turn++ % rooms];
    while (room.guests.length === 0) room = all[turn++ % rooms]; // all its guests are on their way in again
    room.guests.shift().close();
    return joinRoom(room);
  };
  const alone = [];
  const aloneEnd = performance.now() + aloneSeconds * 1000;
  while (performance.now() < aloneEnd) alone.push(await rejoin());
  const before = await measure();
  const loaded = [];
  const pagesBefore = process.cpuUsage();
  const loadStart = performance.now();
  const loadEnd = loadStart + seconds * 1000;
  await inParallel(inFlight, () => performance.now() < loadEnd, async () => loaded.push(await rejoin()));
  const loadSeconds = (performance.now() - loadStart) / 1000;
  const { user: pagesUser, system: pagesSystem } = process.cpuUsage(pagesBefore);
  const after = await measure();

  await closeAll(all.flatMap((room) => [room.host, ...room.guests]));
  stopping = true;
  child.send('stop');
  await childExit;

  if (alone.length === 0 || loaded.length === 0) fail('no join ended in the time given');
  alone.sort((a, b) => a - b);
  loaded.sort((a, b) => a - b);
  const perConnection = (full.rss - empty.rss) / sockets;
  const emptyShare = emptyQuiet / (quietSeconds * 1000);
  const quietShare = (cpuSince(full, quiet) - emptyQuiet) / (quietSeconds * 1000);
  const loadCpu = cpuSince(before, after);
  // What the joins cost beyond keeping the sockets (as measured while quiet).
  const joinCpu = loadCpu - (emptyShare + quietShare) * loadSeconds * 1000;
  const rate = loaded.length / loadSeconds;
  console.log(`one signalling server (peer ${peerVersion}, node ${process.versions.node}) in a child process, ` +
    `its pages in this one, over loopback: ${count(rooms)} rooms of four (${count(sockets)} sockets), ` +
    `${candidates} candidates each way a join`);
  console.log(`  opened ${count(rooms)} rooms (${count(3 * rooms)} joins, ${Math.min(inFlight, rooms)} rooms ` +
    `at a time) in ${filled.toFixed(2)} s`);
  console.log(`  memory: RSS ${mib(empty.rss)} with no page, ${mib(full.rss)} with ${count(sockets)} sockets open: ` +
    `${kib(perConnection)} a connection (JS heap ${kib((full.heapUsed - empty.heapUsed) / sockets)} of it)`);
  console.log(`  keeping ${count(sockets)} sockets (a heartbeat every ${heartbeatMs / 1000} s each) for ` +
    `${quietSeconds} s: ${(100 * quietShare).toFixed(1)} % of a core more than with none ` +
    `(${(100 * emptyShare).toFixed(1)} %), ${(1e6 * quietShare / sockets).toFixed(1)} µs a connection a second`);
  console.log(`  a join alone (one at a time, ${count(alone.length)} joins): median ${ms(at(alone, 0.5))}, ` +
    `95th percentile ${ms(at(alone, 0.95))}`);
  console.log(`  ${inFlight} joins at once for ${loadSeconds.toFixed(1)} s: ${count(loaded.length)} joins, ` +
    `${count(Math.round(rate))} joins a second, median ${ms(at(loaded, 0.5))}, ` +
    `95th percentile ${ms(at(loaded, 0.95))}`);
  const share = (cpuMs) => `${(100 * cpuMs / (loadSeconds * 1000)).toFixed(0)} % of a core`;
  console.log(`  the server's CPU meanwhile: ${(loadCpu / 1000).toFixed(2)} s, ${share(loadCpu)}; ` +
    `${ms(joinCpu / loaded.length)} a join beyond keeping the sockets, ` +
    `${count(Math.round(loaded.length * 1000 / loadCpu))} joins a second for a whole core ` +
    `(the pages' process: ${share((pagesUser + pagesSystem) / 1000)})`);
  console.log(`  the server's CPU time in the whole run: ${(after.cpu / 1000).toFixed(2)} s ` +
    `(user ${(after.user / 1000).toFixed(2)} s, system ${(after.system / 1000).toFixed(2)} s)`);
}
