// The web frontend's seat record (web/seat_record.h) beside a savestate, in
// node on the real WebAssembly core: a record a page or file hands back is
// refused, and the match left as it was, when it holds what this player
// never writes (bots' memories no bot could have among them); every record
// a long bot match saves loads again and plays on as if never saved.
//   node seat_record_node_test.mjs CASE   (LARKSPIN_WEB_SITE: see harness.mjs)
import assert from 'node:assert/strict';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { fingerprint } from './fingerprint.mjs';
import { runCase, setting } from './harness.mjs';

const site = setting('LARKSPIN_WEB_SITE');

// Byte offsets in the record: seats at 12, then each seat's bot memory, 20 bytes.
const seatAt = (seat) => 12 + seat;
const memoryAt = (seat, field) => 16 + seat * 20 + { lastX: 0, lastY: 4, still: 8, wander: 12, wanderPad: 16, unused: 18 }[field];

async function botMatch() {
  const core = await loadSiteCore(site);
  for (let seat = 0; seat < 4; seat++) core.setSeat(seat, 'bot');
  return core;
}

const cases = {
  async records_no_bot_could_leave_are_refused() {
    const core = await botMatch();
    core.run(900, [0, 0, 0, 0], false);
    const saved = core.save();
    core.run(60, [0, 0, 0, 0], false);
    const later = fingerprint(core.saveState());
    const cases = [
      ['still_frames at the top of 32 bits', (v) => v.setInt32(memoryAt(3, 'still'), 0x7fffffff, true)],
      ['still_frames 13', (v) => v.setInt32(memoryAt(0, 'still'), 13, true)],
      ['wander_frames 21', (v) => v.setInt32(memoryAt(1, 'wander'), 21, true)],
      ['wander_frames -1', (v) => v.setInt32(memoryAt(2, 'wander'), -1, true)],
      ['wandering up and right at once', (v) => v.setUint16(memoryAt(2, 'wanderPad'), (1 << 4) | (1 << 7), true)],
      ['last_x left of the arena', (v) => v.setInt32(memoryAt(1, 'lastX'), -1, true)],
      ['last_y below the arena', (v) => v.setInt32(memoryAt(0, 'lastY'), 576 * 16, true)],
      ['unused not 0', (v) => v.setUint16(memoryAt(3, 'unused'), 1, true)],
      ['a fifth kind of seat', (v) => v.setUint8(seatAt(2), 3)],
      ['magic', (v) => v.setUint32(0, 0x53574b4d, true)],
    ];
    for (const [what, damage] of cases) {
      const record = saved.record.slice();
      damage(new DataView(record.buffer));
      assert.equal(core.load(saved.state, record), false, `${what}: load took it`);
      assert.equal(core.restore({ ...saved, record }), false, `${what}: restore took it`);
      assert.equal(fingerprint(core.saveState()), later, `${what}: the match changed`);
      assert.deepEqual(core.seats(), ['bot', 'bot', 'bot', 'bot'], `${what}: the seats changed`);
    }
    // The bots' memories saved are taken: the record itself is sound.
    assert.ok(saved.record.slice(16).some((byte) => byte !== 0), 'no bot remembered anything in 900 frames');
    assert.equal(core.load(saved.state, saved.record), true);
    assert.notEqual(fingerprint(core.saveState()), later);
  },

  // Saved and loaded again before every frame of 20,000, the match plays
  // on frame for frame as the one never saved.
  async every_record_a_bot_match_saves_loads_again() {
    const frames = 20000;
    const straight = await botMatch();
    const reloaded = await botMatch();
    for (let f = 1; f <= frames; f++) {
      const { state, record } = reloaded.save();
      assert.equal(reloaded.load(state, record), true, `frame ${f - 1}'s record was refused`);
      straight.run(1, [0, 0, 0, 0], false);
      reloaded.run(1, [0, 0, 0, 0], false);
      assert.equal(fingerprint(reloaded.saveState()), fingerprint(straight.saveState()), `frame ${f} differs`);
    }
  },
};

await runCase(cases);
