// A simulated network of pages for rooms in node, ticked 60 times a
// simulated second: each page gets a transport as transport.js offers one
// (connect, drop, sendInputs, sendControl, roundTrip, path, close, links,
// and the on... events). Pads go as on the unordered channel: `delay` ± `jitter`
// milliseconds one way (so later ones may overtake), `loss` of them lost
// and `duplicate` of them delivered twice; the room's messages arrive in
// order and never lost, as on the reliable channel, as JSON, as PeerJS sends
// them; a few that come before the link is open on the receiving side wait
// for it, as transport.js keeps them. A page stopped reads nothing until
// started again.
// `rand`: a seeded random function, so that a run repeats.

const msPerTick = 1000 / 60;
const earlyKept = 4;

export function pagesNetwork({ rand, delay = 40, jitter = 10, loss = 0.01, duplicate = 0 }) {
  let now = 0;
  let order = 0;
  const queue = [];
  const pages = new Map(); // id -> transport
  const stopped = new Set();
  const lastControl = new Map(); // 'from>to' -> when its last message arrives
  const later = (to, at, deliver) => queue.push({ to, at, order: order++, deliver });
  return {
    lost: 0,
    // A page `id`; `connectDelay`: extra milliseconds before a connection it
    // offers opens on its own side; `opens`: false for one whose offers never
    // open (an offer and then no route: the other side sees it connecting, no
    // more); `controlDelay`: extra milliseconds the room's messages take to
    // reach it (so that pads overtake them).
    open(id, { connectDelay = 0, opens = true, controlDelay = 0 } = {}) {
      const net = this;
      const transport = {
        id,
        links: new Map(),
        onConnecting() {}, onOpen() {}, onClose() {}, onControl() {}, onInputs() {},
        // A connection is connecting on both sides for a round trip, then
        // open on the side offered it and, a trip later, on the other.
        connect(other) {
          if (!pages.has(other) || transport.links.has(other)) return;
          transport.links.set(other, { open: false, early: [] });
          transport.onConnecting(other);
          later(other, now + delay, () => {
            const them = pages.get(other);
            if (!them || !transport.links.has(other) || them.links.has(id)) return;
            them.links.set(id, { open: false, early: [] });
            them.onConnecting(id);
          });
          if (!opens) return;
          later(other, now + delay, () => {
            const them = pages.get(other);
            if (!them?.links.has(id) || !transport.links.has(other)) return;
            them.links.get(id).open = true;
            them.onOpen(id);
            them.flush(id);
            later(id, now + delay + connectDelay, () => {
              if (!transport.links.has(other) || !them.links.has(id)) return;
              transport.links.get(other).open = true;
              transport.onOpen(other);
              transport.flush(other);
            });
          });
        },
        drop(other) {
          if (!transport.links.delete(other)) return;
          transport.onClose(other);
          later(other, now + delay, () => {
            const them = pages.get(other);
            if (them?.links.delete(id)) them.onClose(id);
          });
        },
        sendInputs(to, bytes) {
          if (!transport.links.get(to)?.open) return;
          if (rand() < loss) {
            net.lost++;
            return;
          }
          const copy = bytes.slice();
          for (let n = rand() < duplicate ? 2 : 1; n > 0; n--) {
            later(to, now + delay + (rand() * 2 - 1) * jitter,
              () => pages.get(to)?.links.get(id)?.open && pages.get(to).onInputs(id, copy));
          }
        },
        sendControl(to, data) {
          if (!transport.links.get(to)?.open) return;
          const text = JSON.stringify(data);
          const key = `${id}>${to}`;
          const at = Math.max(now + delay + (pages.get(to)?.controlDelay ?? 0) + (rand() * 2 - 1) * jitter,
            lastControl.get(key) ?? 0);
          lastControl.set(key, at);
          later(to, at, () => {
            const link = pages.get(to)?.links.get(id);
            if (link?.open) pages.get(to).onControl(id, JSON.parse(text));
            else if (link && link.early.length < earlyKept) link.early.push(text);
          });
        },
        // As WebRTC measures a link open on this side: its round trip (ms)
        // as the network is set, and its path, straight from page to page.
        roundTrip: async (other) => (transport.links.get(other)?.open ? 2 * delay : null),
        path: async (other) => (transport.links.get(other)?.open ? 'direct' : null),
        // The messages that came from `other` before the link opened here.
        flush(other) {
          const link = transport.links.get(other);
          for (const text of link?.early.splice(0) ?? []) if (transport.links.get(other) === link) transport.onControl(other, JSON.parse(text));
        },
        close() {
          pages.delete(id);
          for (const other of transport.links.keys()) {
            later(other, now + delay, () => {
              const them = pages.get(other);
              if (them?.links.delete(id)) them.onClose(id);
            });
          }
          transport.links.clear();
        },
      };
      transport.controlDelay = controlDelay;
      pages.set(id, transport);
      return transport;
    },
    // Whether a page holds `id`, as the signalling server would refuse it to another.
    holds: (id) => pages.has(id),
    stop: (id) => stopped.add(id),
    start: (id) => stopped.delete(id),
    // One tick: what is due reaches the pages that run, in order of arrival.
    tick() {
      now += msPerTick;
      const due = queue.filter((m) => m.at <= now && !stopped.has(m.to)).sort((a, b) => a.at - b.at || a.order - b.order);
      for (const m of due) queue.splice(queue.indexOf(m), 1);
      for (const m of due) m.deliver();
    },
  };
}
