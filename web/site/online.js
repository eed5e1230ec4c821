// "Play online" on the page: create a room and send its link, or open a
// link and join; the room (online/room.js, host.js, guest.js) then plays the match with
// rollback, and this module shows it: the room's code and link, and why a
// room ended. Who sits where, with each remote player's round trip, path and
// rollbacks (online/meter.js measures them), goes to the seat model
// (seat-model.js), whose room panel shows it. While a room is
// open the page's own seats give way to the room's, and Pause, New match,
// loading and watching are off (nobody stops a shared match alone).
import { toBase64 } from './base64.js';
import { fingerprint } from './fingerprint.js';
import { hostRoom } from './online/host.js';
import { joinRoom } from './online/guest.js';
import { isRoomCode, newRoomCode, onlineSettings, Transport } from './online/transport.js';
import { LinkMeter } from './online/meter.js';
import { maxDelay } from './online/rollback.js';
import { checkName, maxNameLength } from './online/messages.js';
import { roomNews, roomSeats } from './seat-model.js';

const measureEvery = 1000; // ms between measurements of the room's links
// Frames a page's own presses wait on Auto until its links are measured
// (a second into the room); the player may set 0 to maxDelay instead.
const autoFirstDelay = 2;
const tokenKey = (code) => `larkspin-room-${code}`;
const nameKey = 'larkspin.name';
const newsKept = 5; // the room's latest comings and goings listed in its panel

// The player's name as the browser keeps it, or null.
function storedName() {
  try {
    return checkName(localStorage.getItem(nameKey));
  } catch {
    return null;
  }
}

// The room's link as a QR code on `canvas`, drawn by the online server's
// QR code module (qrcode-generator) four pixels a module inside a quiet zone
// of four modules; the canvas stays hidden where the module does not load.
async function showQrCode(canvas, link) {
  canvas.hidden = true;
  try {
    const { default: qrcode } = await import(new URL('vendor/qrcode.mjs', document.baseURI).href);
    const code = qrcode(0, 'M');
    code.addData(link);
    code.make();
    const modules = code.getModuleCount();
    const scale = 4;
    const margin = 4;
    canvas.width = canvas.height = (modules + 2 * margin) * scale;
    const context = canvas.getContext('2d');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#000';
    for (let row = 0; row < modules; row++) {
      for (let column = 0; column < modules; column++) {
        if (code.isDark(row, column)) context.fillRect((column + margin) * scale, (row + margin) * scale, scale, scale);
      }
    }
    canvas.hidden = false;
  } catch (error) {
    console.warn('no QR code of the link', error);
  }
}

// `seats`: the seat model, which follows the room's table while a room is
// open. `elements`: { panel, open, create, joinForm, joinCode, room, code,
// link, copy, share, qr, name, news, leave, report, delay, offline } (`offline`: the buttons a room
// turns off). `startLoop()` makes sure the live loop runs (a room needs it,
// even under test). `onChange(open)` hears whether a room is open.
// `onSettledEvents(events)` hears the events of each settled frame of the
// room's match that had any (core.js's events()), once each.
export function createOnline(core, { seats, say, elements, startLoop = () => {}, onChange = () => {},
  onSettledEvents = () => {} }) {
  let room = null;
  let timer = null;
  let ticks = 0;
  let earlier = null; // the match some frames ago, for perturb()
  let report = null; // the last time this page fell out of step, for a bug report
  let meter = new LinkMeter(); // the open room's

  function show() {
    const open = room !== null && !room.ended;
    onChange(open);
    elements.room.hidden = !open;
    elements.create.hidden = open;
    elements.joinForm.hidden = open;
    for (const button of elements.offline) button.disabled = open;
    if (!open) return;
    elements.panel.hidden = false;
    elements.open.setAttribute('aria-expanded', 'true');
    const link = `${location.origin}${location.pathname}#room=${room.code}`;
    elements.code.textContent = room.code;
    if (elements.link.href !== link) showQrCode(elements.qr, link);
    elements.link.href = link;
    elements.link.textContent = link;
    elements.share.hidden = !navigator.share;
  }

  // The seat model takes the room's table as it stands, and the players
  // hear who came and went since the last one: in the status line (a live
  // region) and in the room panel's list of the latest.
  let lastTable = null;
  function follow() {
    if (room === null || room.ended) return;
    const table = roomSeats(room, meter.rtt, { paths: meter.paths, rollbacks: meter.rollbacks });
    const news = roomNews(lastTable, table);
    lastTable = table;
    seats.followRoom(table);
    if (news.length === 0) return;
    for (const sentence of news) {
      const item = document.createElement('li');
      item.textContent = sentence;
      elements.news.prepend(item);
    }
    while (elements.news.children.length > newsKept) elements.news.lastElementChild.remove();
    elements.news.hidden = false;
    say(news.join(' '));
  }

  // A room that ended or failed leaves the address: a reload does not try it again.
  function forgetLink() {
    if (new URLSearchParams(location.hash.slice(1)).has('room')) history.replaceState(null, '', location.pathname + location.search);
  }

  function ended(reason) {
    forgetLink();
    clearInterval(timer);
    timer = null;
    seats.leaveRoom(room?.seat ?? null);
    say(`${reason} The match goes on here with bots; Download replay keeps it.`);
    room = null;
    show();
  }

  // The room's news reaches the page; a room this page hosts in place of
  // the host it lost takes over from the room it was in.
  function hear(newRoom) {
    room = newRoom;
    room.onSettledEvents = (events) => onSettledEvents(events);
    room.onChange = () => {
      if (room?.next) {
        hear(room.next);
        return;
      }
      if (room?.ended) {
        ended(room.ended);
        return;
      }
      follow();
      show();
    };
    room.onReport = (found) => {
      report = found;
      elements.report.hidden = false;
      say(`Out of step with the host at frame ${found.frame}: this page took the host's match again. ` +
        '"Download report" keeps both matches and the replay for a bug report.');
    };
    room.onChange();
  }

  function opened(newRoom) {
    lastTable = null;
    elements.news.replaceChildren();
    elements.news.hidden = true;
    // The signalling server's troubles are told: the room plays on over the
    // links it has, but nobody new reaches it. (An offer to a page that has
    // left meanwhile is no trouble.)
    const transport = newRoom.transport;
    transport.onError = (error) => {
      if (room?.transport !== transport || error?.type === 'peer-unavailable') return;
      console.warn(error);
      say(`The signalling server is out of reach (${error?.message ?? error}): the room plays on, but nobody new can join it.`);
    };
    meter = new LinkMeter({ auto: chosenDelay() === 'auto' });
    hear(newRoom);
    // (A room that ends while its links are measured takes nothing of it.)
    timer = setInterval(async () => {
      const measured = room;
      if (!measured || measured.ended) return;
      await meter.measure(measured);
      if (room === measured) follow();
    }, measureEvery);
    startLoop();
    show();
  }

  // A page that may host after the room's host registers the room's code
  // with the room's secret.
  const claimCode = (code, secret) => Transport.open({ id: code, token: secret });

  // The input delay the player chose: 'auto', or 0 to maxDelay frames.
  function chosenDelay() {
    const frames = Number(elements.delay.value);
    return elements.delay.value !== '' && Number.isInteger(frames) && frames >= 0 && frames <= maxDelay ? frames : 'auto';
  }

  // The input delay a room starts with.
  function delay() {
    const chosen = chosenDelay();
    return chosen === 'auto' ? autoFirstDelay : chosen;
  }

  async function create() {
    if (room) throw new Error('this page is in a room already');
    // The room's secret goes with its code at the signalling server: only
    // pages the host told it may register the code.
    const secret = newRoomCode();
    const transport = await Transport.open({ id: newRoomCode(), token: secret });
    opened(hostRoom({ transport, core, fingerprint, seat: 0, delay: delay(), name: storedName(), secret }));
    keepToken(room.code, room.token);
    say(`Room open: send the link to up to three friends (more may watch).`);
    return room.code;
  }

  async function join(code) {
    if (room) throw new Error('this page is in a room already');
    if (!isRoomCode(code)) throw new Error(`"${code}" is not a room's code`);
    const transport = await Transport.open();
    let token;
    try {
      token = localStorage.getItem(tokenKey(code)) ?? undefined;
    } catch {
      token = undefined;
    }
    let joined;
    try {
      joined = await joinRoom({ transport, core, fingerprint, hostId: code, token, delay: delay(), name: storedName(),
        claimCode });
    } catch (error) {
      transport.close();
      forgetLink();
      throw error;
    }
    keepToken(code, joined.token);
    opened(joined);
    const seat = joined.seat;
    say(seat === null ? 'You watch this room: its four seats are taken.' : `You play P${seat + 1} in this room.`);
    return seat;
  }

  // The token that gives this browser its seat back in the room of `code`.
  function keepToken(code, token) {
    try {
      localStorage.setItem(tokenKey(code), token);
    } catch {
      // no storage here: a reload joins as a newcomer
    }
  }

  // A room that is closed, or a wrong link, is told in its own words.
  const fail = (what) => (error) => {
    console.warn(error);
    say(error.told ? error.message : `${what}: ${error.message}.`);
  };

  // "Play online" only where the server offers it (a plain web host does not).
  onlineSettings().then(() => {
    elements.open.hidden = false;
  }, () => {});
  elements.open.addEventListener('click', () => {
    elements.panel.hidden = !elements.panel.hidden;
    elements.open.setAttribute('aria-expanded', String(!elements.panel.hidden));
  });
  elements.create.addEventListener('click', () => create().catch(fail('No room could be opened')));
  elements.joinForm.addEventListener('submit', (event) => {
    event.preventDefault();
    join(elements.joinCode.value.trim()).catch(fail('The room could not be joined'));
  });
  // The report: the frame, both fingerprints, this page's settled match and
  // the host's (savestate and seat record, base64) and the replay (a BSV
  // movie, base64), as one JSON file.
  const reportFile = () => {
    const saved = (s) => ({ frame: s.frame, state: toBase64(s.state), record: toBase64(s.record) });
    return JSON.stringify({ kind: 'larkspin desync report', frame: report.frame, fingerprint: report.fingerprint,
      hostFingerprint: report.hostFingerprint, page: saved(report.page), host: saved(report.host),
      replay: toBase64(core.replay()) }, null, 1);
  };
  elements.report.addEventListener('click', () => {
    if (!report) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([reportFile()], { type: 'application/json' }));
    link.download = 'larkspin-desync.json';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });
  // Where the page may not write to the clipboard (a plain-http address
  // other than localhost) the link's text is selected for the player to copy.
  elements.copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(elements.link.href);
      say('The link is copied.');
    } catch {
      const range = document.createRange();
      range.selectNodeContents(elements.link);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      say('The link is selected: copy it (Ctrl+C, or ⌘C on a Mac) and send it.');
    }
  });
  // The delay may change in a room too: the match moves to it a frame at a time.
  elements.delay.addEventListener('change', () => {
    const chosen = chosenDelay();
    meter.auto = chosen === 'auto';
    if (chosen !== 'auto' && room && !room.ended) room.setDelay(chosen);
  });
  // The player's name: kept in the browser, told to the room's pages.
  elements.name.value = storedName() ?? '';
  elements.name.addEventListener('change', () => {
    const typed = elements.name.value;
    const name = typed.trim() === '' ? null : checkName(typed);
    if (typed.trim() !== '' && name === null) {
      say(`A name is at most ${maxNameLength} characters, without control or direction characters.`);
      elements.name.value = storedName() ?? '';
      return;
    }
    try {
      if (name === null) localStorage.removeItem(nameKey);
      else localStorage.setItem(nameKey, name);
    } catch {
      // no storage: the name lasts while the page is open
    }
    elements.name.value = name ?? '';
    room?.setName(name);
    follow();
  });
  // The system's share sheet, where there is one.
  elements.share.addEventListener('click', () => {
    navigator.share({ title: 'A larkspin room', url: elements.link.href }).catch(() => {});
  });
  elements.leave.addEventListener('click', () => {
    if (!room) return;
    room.leave();
    ended('You left the room.');
  });
  show();

  return {
    get active() {
      return room !== null && !room.ended;
    },
    // The live loop's frame in a room: `pads` as the page's controls read
    // them (every device here plays this page's seat). The room's sound is
    // always given, a frame run or not: true.
    tick(pads, picture) {
      const mine = pads.reduce((all, pad) => all | pad, 0);
      const own = [0, 0, 0, 0];
      if (room.seat !== null) own[room.seat] = mine;
      room.tick(own, picture);
      if (++ticks % 120 === 60) earlier = core.save();
      // (A room that ends within its tick has told the page already.)
      if (room?.ended) ended(room.ended);
      return true;
    },
    // A room's code from the page's address (#room=CODE), if any.
    linkedRoom() {
      const code = new URLSearchParams(location.hash.slice(1)).get('room');
      return code && isRoomCode(code) ? code : null;
    },
    create,
    join,
    // Joins the room of the page's address, saying on the page why not.
    joinLinked() {
      const code = this.linkedRoom();
      if (code) join(code).catch(fail('The room could not be joined'));
    },
    seats: () => seats.roomSeats(),
    hosts: () => (room ? room.isHost : null),
    bytes: () => (room ? room.transport.bytes() : null),
    confirmed: () => (room ? room.match.confirmedPrints() : []),
    // With this page's input delay now, and seat by seat the path to the
    // page playing it and the rollbacks its pads caused a second (null
    // where no other page plays it, or not measured yet).
    stats: () => (room ? { ...room.stats(), delay: room.match?.delay ?? room.delay, paths: meter.pathsOf(room),
      rollbacksPerSecond: [...meter.rollbacks] } : null),
    // The desync report "Download report" gives (parsed), or null.
    report: () => (report ? JSON.parse(reportFile()) : null),
    // Puts the match of some frames ago in place of this page's unsettled
    // frames, so that a test sees the desync caught and mended.
    perturb() {
      if (!room || !earlier) throw new Error('no room, or no earlier frame kept yet');
      return room.match.perturb(earlier);
    },
    get room() {
      return room;
    },
  };
}
