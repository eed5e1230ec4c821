// The fixed rings online play keeps its frames in (online/ring.js), and a
// rollback match that keeps its states in one: in node, the match on the
// real WebAssembly core.
//   node rollback_ring_test.mjs CASE   (LARKSPIN_WEB_SITE: see harness.mjs)
import assert from 'node:assert/strict';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { syncMatch } from '../../web/node/sync_match.mjs';
import { fingerprint } from './fingerprint.mjs';
import { random, runCase, setting } from './harness.mjs';

const site = setting('LARKSPIN_WEB_SITE');
const { FrameRing } = await import(`${site}/online/ring.js`);
const { RollbackMatch } = await import(`${site}/online/rollback.js`);

// The frames a ring of `size` holds after `steps`, each (ring) => void.
function heldAfter(size, steps, upTo = 40) {
  const ring = new FrameRing(size, (slot) => ({ slot }));
  steps.forEach((step) => step(ring));
  return Array.from({ length: upTo }, (_, f) => f).filter((f) => ring.has(f));
}

const cases = {
  frame_ring_holds_each_frame_until_written_over_or_dropped() {
    const set = (...frames) => (ring) => frames.forEach((f) => ring.set(f, `v${f}`));
    const cases = [
      ['nothing', [], []],
      ['frames set', [set(0, 3, 7)], [0, 3, 7]],
      ['a later frame takes an earlier one\'s slot', [set(2, 3, 10)], [3, 10]],
      ['one run of frames longer than the ring', [set(...Array.from({ length: 20 }, (_, f) => f))], [12, 13, 14, 15, 16, 17, 18, 19]],
      ['deleted', [set(4, 5, 6), (r) => r.delete(5), (r) => r.delete(13)], [4, 6]],
      ['dropped below', [set(4, 5, 6, 7), (r) => r.dropBelow(6)], [6, 7]],
      ['dropped below twice, the second time further than the ring', [set(4, 5), (r) => r.dropBelow(5), set(9, 10), (r) => r.dropBelow(30)], []],
      ['dropped below, then an earlier frame set and dropped', [set(10, 11), (r) => r.dropBelow(11), set(4), (r) => r.dropBelow(5)], [11]],
      ['dropped from', [set(4, 5, 6, 7), (r) => r.dropFrom(6)], [4, 5]],
      ['cleared', [set(1, 2), (r) => r.clear(), set(5)], [5]],
    ];
    for (const [what, steps, held] of cases) assert.deepEqual(heldAfter(8, steps), held, what);

    const ring = new FrameRing(4, (slot) => ({ slot }));
    assert.equal(ring.get(2), undefined, 'an empty slot gives nothing');
    assert.equal(ring.get(-1), undefined, 'no frame before 0');
    const slot2 = ring.claim(2);
    assert.deepEqual(slot2, { slot: 2 }, 'a claim gives the slot\'s value to write over');
    assert.equal(ring.get(2), slot2);
    assert.equal(ring.claim(6, 3), slot2, 'frame 2 is not kept from 3 on: 6 takes its slot and value');
    assert.equal(ring.get(2), undefined, 'frame 2 read as gone, not as frame 6');
    assert.throws(() => ring.claim(10, 6), /frame 10 would write over frame 6/);
    assert.equal(ring.get(6), slot2, 'a refused claim leaves the slot');
    assert.equal(ring.claim(6, 6), slot2, 'a frame claims its own slot again');
    assert.throws(() => new FrameRing(0), RangeError);
  },

  // Past its first frames a rollback match saves into states it kept
  // before: a save() made anew is garbage to come. Neither a reload from a
  // snapshot nor the sync test's rollbacks change that.
  async a_match_saves_into_the_states_it_keeps() {
    for (const syncTest of [false, true]) {
      const core = await loadSiteCore(site);
      let made = 0;
      const counting = { ...core, save: (into) => { const saved = core.save(into); if (saved !== into) made++; return saved; } };
      const { match, play } = syncMatch({ RollbackMatch, core: counting, fingerprint, rand: random(3), options: { syncTest } });
      play(200);
      assert.equal(made, match.window + 2, `${syncTest ? 'sync test: ' : ''}saves made in the first frames`);
      assert.ok(match.loadSnapshot({ ...match.snapshot(), owners: ['local', 'remote', 'bot', 'bot'] }));
      play(3000);
      assert.equal(made, match.window + 2, `${syncTest ? 'sync test: ' : ''}saves made later`);
      assert.ok(match.stats.rollbacks > 100, `${match.stats.rollbacks} rollbacks`);
    }
  },
};

await runCase(cases);
