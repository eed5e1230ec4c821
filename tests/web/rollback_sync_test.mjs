// Online play's sync test in node, on the real WebAssembly core: a rollback
// match that every frame goes back its whole window and runs it again must
// leave every frame run again with the same pads as its first run left it,
// over a long match of bots and players; and a core whose saves leave out
// something of the match (the bots' memories) must be caught.
//   node rollback_sync_test.mjs CASE   (LARKSPIN_WEB_SITE: see harness.mjs)
import assert from 'node:assert/strict';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { syncMatch } from '../../web/node/sync_match.mjs';
import { fingerprint } from './fingerprint.mjs';
import { random, runCase, setting } from './harness.mjs';

const site = setting('LARKSPIN_WEB_SITE');
const { RollbackMatch } = await import(`${site}/online/rollback.js`);

// Where the web frontend's seat record keeps the bots' memories (web/seat_record.h).
const memoriesAt = 16;

const cases = {
  // 20,000 frames each run again up to ten times, compared; the frames it
  // settles are the ones the same match settles without the sync test.
  async every_frame_run_again_matches_its_first_run() {
    const frames = 20000;
    const seed = 20261218;
    const checked = syncMatch({ RollbackMatch, core: await loadSiteCore(site), fingerprint, rand: random(seed),
      options: { keep: frames } });
    checked.play(frames);
    const { stats } = checked.match;
    console.log(`${frames} frames: ${stats.framesRunAgain} run again, ${stats.framesCompared} compared with their ` +
      `first run; ${stats.rollbacks} rollbacks`);
    // Each frame is run again `window` times; those after a pad that came
    // late and unlike the guess start afresh instead of being compared.
    assert.ok(stats.framesCompared > frames * 5, `only ${stats.framesCompared} frames compared`);
    assert.ok(stats.framesRunAgain - stats.framesCompared > frames / 20, 'no pad came late and unlike the guess');

    const plain = syncMatch({ RollbackMatch, core: await loadSiteCore(site), fingerprint, rand: random(seed),
      options: { keep: frames, syncTest: false } });
    plain.play(frames);
    const settled = new Map(plain.match.confirmedPrints());
    const prints = checked.match.confirmedPrints();
    assert.ok(prints.length >= frames - 2 * checked.match.window, `${prints.length} frames settled`);
    const apart = prints.find(([f, print]) => settled.get(f) !== print);
    assert.equal(apart, undefined, `frame ${apart?.[0]} settles unlike the match without the sync test`);
  },

  // A core whose saves leave out the bots' memories once 3,000 frames have
  // run: going back then puts the match back (the seats and the frames run
  // too) but the bots remember what they did in the frames undone. The sync
  // test must say at which frame. A bot's memory mostly follows from the
  // match as it stands, and differs only while it aims, is down, stuck or
  // wanders; three bots show it within a few hundred frames.
  async a_save_without_the_bots_memories_is_caught() {
    const core = await loadSiteCore(site);
    let forgetting = false;
    const forgetful = {
      ...core,
      restore(saved) {
        if (!forgetting) return core.restore(saved);
        const record = saved.record.slice();
        record.set(core.save().record.subarray(memoriesAt), memoriesAt);
        return core.restore({ ...saved, record });
      },
    };
    const { match, play } = syncMatch({ RollbackMatch, core: forgetful, fingerprint, rand: random(7),
      owners: ['remote', 'bot', 'bot', 'bot'] });
    play(3000);
    forgetting = true;
    assert.throws(() => play(20000), (error) => {
      const caught = /^sync test: frame (\d+) /.exec(error.message);
      assert.ok(caught, `not the sync test's error: ${error.message}`);
      const frame = Number(caught[1]);
      console.log(`caught at frame ${frame} (frame ${match.frame} run): ${error.message}`);
      assert.ok(frame > 3000 - match.window && frame > match.printed && frame <= match.frame,
        `frame ${frame} is not one the match was running again`);
      return true;
    });
  },
};

await runCase(cases);
