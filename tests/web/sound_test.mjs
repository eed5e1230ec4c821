// The page's sound in headless chromium: the AudioWorklet playing the core's
// samples unchanged, the volume and Mute, and a page that is not a secure one
// running silently on the display's clock.
//   node sound_test.mjs CASE   (each case a ctest test: tests/web/CMakeLists.txt reads the table)
import assert from 'node:assert/strict';
import { liveMatch, playGolden, runCase, saveBase, sleep, startLive, statusOf, withPage } from './harness.mjs';

// Plays 12 frames of the match (walking and shooting: sound) through the
// page's AudioWorklet, rendered by an OfflineAudioContext at 48 kHz, at the
// volume `volume` ('full', or 'stored': the page's stored setting). Returns
// the gain played at, the first render offset from which the output is the
// core's samples times the gain with silence around them (-1 when there is
// none), and how many of the samples were not 0.
function renderThroughWorklet(page, { volume }) {
  return page.evaluate(async (volume) => {
    const { createSoundOutput } = await import('./sound.js');
    const { gainOf, storedVolume } = await import('./volume.js');
    const gain = volume === 'stored' ? gainOf(storedVolume()) : 1;
    const frames = 12;
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: 800 * (frames + 6), sampleRate: 48000 });
    const sound = await createSoundOutput(context);
    sound.setGain(gain);
    const sent = [];
    for (let i = 0; i < frames; i++) {
      window.larkspin.step(1, [0x1ff, 0x1ff, 0, 0]);
      sent.push(...window.larkspin.audio());
      sound.push(window.larkspin.audio());
    }
    const rendered = await context.startRendering();
    const [left, right] = [rendered.getChannelData(0), rendered.getChannelData(1)];
    const matchesFrom = (offset) => {
      for (let i = 0; i < sent.length / 2; i++) {
        if (left[offset + i] * 32768 !== sent[2 * i] * gain || right[offset + i] * 32768 !== sent[2 * i + 1] * gain) return false;
      }
      for (let i = offset + sent.length / 2; i < left.length; i++) if (left[i] !== 0 || right[i] !== 0) return false;
      for (let i = 0; i < offset; i++) if (left[i] !== 0 || right[i] !== 0) return false;
      return true;
    };
    // The first messages may reach the audio thread a render quantum or more late.
    let offset = -1;
    for (let o = 0; o <= 800 * 4 && offset < 0; o += 128) if (matchesFrom(o)) offset = o;
    return { gain, offset, nonZero: sent.filter((s) => s !== 0).length, samples: sent.length };
  }, volume);
}

const cases = {
  // The page's AudioWorklet plays the core's samples unchanged, in order
  // (rendered by an OfflineAudioContext at 48 kHz).
  async audio_worklet_plays_the_samples_unchanged() {
    await withPage({}, async (page) => {
      await playGolden(page, 700);
      const result = await renderThroughWorklet(page, { volume: 'full' });
      assert.equal(result.samples, 12 * 1600);
      assert.ok(result.nonZero > 1000, `only ${result.nonZero} samples of sound`);
      assert.ok(result.offset >= 0, 'the rendered sound is not the core\'s samples after silence');
    });
  },

  // The volume slider and Mute (the button or M): the worklet's output is the
  // core's samples times the volume, silent when muted, and the setting
  // outlasts a reload.
  async volume_and_mute() {
    await withPage({}, async (page) => {
      const control = () =>
        page.evaluate(() => ({
          level: Number(document.getElementById('volume').value),
          muted: document.getElementById('mute').getAttribute('aria-pressed') === 'true',
        }));
      const setLevel = (level) =>
        page.$eval(
          '#volume',
          (slider, level) => {
            slider.value = String(level);
            slider.dispatchEvent(new Event('input'));
          },
          level,
        );
      // What is done, then the control and the gain the sound plays at.
      const table = [
        ['nothing (the default)', async () => {}, { level: 100, muted: false }, 1],
        ['M', () => page.keyboard.press('KeyM'), { level: 100, muted: true }, 0],
        ['the slider to 50', () => setLevel(50), { level: 50, muted: false }, 0.5],
        ['M', () => page.keyboard.press('KeyM'), { level: 50, muted: true }, 0],
        ['the Mute button', () => page.click('#mute'), { level: 50, muted: false }, 0.5],
        ['the Mute button', () => page.click('#mute'), { level: 50, muted: true }, 0],
      ];
      await playGolden(page, 700);
      const base = await saveBase(page); // each row's sound is played from here
      for (const [what, act, expected, gain] of table) {
        await act();
        assert.deepEqual(await control(), expected, what);
        await page.evaluate((base) => window.larkspin.loadState(new Uint8Array(base)), base);
        const result = await renderThroughWorklet(page, { volume: 'stored' });
        assert.equal(result.gain, gain, `${what}: the stored volume`);
        assert.ok(result.nonZero > 1000, `${what}: only ${result.nonZero} samples of sound`);
        assert.ok(result.offset >= 0, `${what}: the output is not the samples times ${gain}`);
      }
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
      assert.deepEqual(await control(), table.at(-1)[2], 'the setting did not outlast a reload');
    });
  },

  // A page on a name other than localhost over plain http is not a secure
  // one: no sound, so it runs on the display's clock, not faster than 60
  // frames a second, and says so in one line. It pauses as the page with
  // sound does, and the line is back when it goes on.
  async insecure_page_runs_silently() {
    await withPage({ test: false, host: 'larkspin.test' }, async (page) => {
      assert.equal(await page.evaluate(() => window.isSecureContext), false, 'the page is a secure one');
      const match = liveMatch(page);
      await match.start();
      await startLive(page);
      const noSound =
        "No sound (browsers give sound workers only to secure pages, HTTPS or localhost), so the game runs silently on the display's clock at 60 frames a second.";
      assert.equal(await statusOf(page), noSound);
      await sleep(300);
      await page.keyboard.press('KeyP');
      assert.match(await statusOf(page), /^Paused: /);
      await page.keyboard.press('KeyP');
      assert.equal(await statusOf(page), noSound, 'the line did not come back after the pause');
      await page.keyboard.press('KeyP');
      await sleep(100);
      const paused = await match.now();
      await sleep(400);
      assert.equal((await match.now()).state, paused.state, 'the match changed while paused');
      await page.keyboard.press('KeyP');
      await sleep(300);
      const first = await match.now();
      await sleep(2000);
      const second = await match.now();
      const seconds = (second.time - first.time) / 1000;
      const frames = second.frame - first.frame;
      console.log(`without sound: ${frames} frames in ${seconds.toFixed(3)} s`);
      assert.ok(frames > 0, 'no frames without sound');
      // Each reading is the match as the last display frame left it, and a
      // frame runs from half a frame before its time: on a busy machine the
      // first reading can trail its own clock by two late display frames, the
      // second lead it by half a frame, hence the 4 frames of slack.
      assert.ok(frames <= seconds * 60 + 4, `${frames} frames in ${seconds} s: faster than 60 a second`);
    });
  },
};

await runCase(cases);
