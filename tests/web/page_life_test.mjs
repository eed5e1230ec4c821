// The page's life in headless chromium, as a player has it: click to play,
// pausing and going on every way, a new match, the page offline after one
// visit and a new version replacing the kept one, a missing WebAssembly file
// and an error in the loop told plainly, and Tab reaching every control.
//   node page_life_test.mjs CASE   (each case a ctest test: tests/web/CMakeLists.txt reads the table)
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { addFingerprints, fakePads, fromMenu, goldenMatch, liveMatch, playGolden, runCase, sleep, startLive, statusOf, withPage } from './harness.mjs';

// Records the page's AudioContexts and GainNodes and counts the messages
// posted on MessagePorts (the sound goes to its worklet that way) in
// window.soundSeen; for evaluateOnNewDocument.
const watchSound = () => {
  const seen = { contexts: [], gains: [], posts: 0 };
  window.soundSeen = seen;
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      seen.contexts.push(this);
    }
  };
  const Gain = window.GainNode;
  window.GainNode = class extends Gain {
    constructor(...args) {
      super(...args);
      seen.gains.push(this);
    }
  };
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (...args) {
    seen.posts++;
    return post.apply(this, args);
  };
};

// Tells the page it is hidden or shown (a headless browser has no tabs to hide behind).
const setHidden = (page, hidden) =>
  page.evaluate((hidden) => {
    Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);

// The page's controls as a player sees them, each as "tag#id label": every
// shown button, input or element made to look like one, that is not disabled.
const shownControls = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('button, input, select, textarea, a[href], .button, [role="button"]'))
      .filter((control) => control.getClientRects().length > 0 && !control.disabled)
      .map((control) => `${control.localName}#${control.id} ${control.getAttribute('aria-label') ?? control.textContent.trim().slice(0, 40)}`),
  );

const focusedControl = (page) =>
  page.evaluate(() => {
    const control = document.activeElement;
    return `${control.localName}#${control.id} ${control.getAttribute('aria-label') ?? control.textContent.trim().slice(0, 40)}`;
  });

// Presses Tab until the focus is on the element `selector` finds; fails when
// a whole round of the page's controls goes by without it.
async function tabTo(page, selector) {
  for (let presses = 0; presses < 40; presses++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((selector) => document.activeElement === document.querySelector(selector), selector)) return;
  }
  throw new Error(`Tab never reaches ${selector}`);
}

// The page once the site's service worker controls it with every file kept:
// the paths kept, by cache name.
async function keptOffline(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { polling: 100 });
  return page.evaluate(async () => {
    const kept = {};
    for (const name of await caches.keys()) {
      kept[name] = (await (await caches.open(name)).keys()).map((request) => new URL(request.url).pathname);
    }
    return kept;
  });
}

const cases = {
  // The page as a player sees it: no test interface, a click starts the
  // match on the audio clock and the picture moves. With LARKSPIN_SCREENSHOT
  // set, a screenshot of the page playing is written there. Hidden, it waits.
  async click_to_play_runs_the_match() {
    const fetched = [];
    const watchFetches = (page) => page.on('request', (request) => fetched.push(new URL(request.url()).pathname));
    const options = { test: false, beforeLoad: watchFetches, viewport: { width: 1100, height: 900 } };
    await withPage(options, async (page) => {
      assert.equal(await page.evaluate(() => window.larkspin), undefined, 'the test interface is there without ?test');
      await page.waitForFunction(() => !document.getElementById('start').disabled);
      assert.equal(await page.$eval('#start', (button) => button.textContent), 'Click to play');
      const picture = () =>
        page.$eval('#screen', (canvas) => {
          const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let sum = 0;
          for (let i = 0; i < pixels.length; i += 7) sum = (sum * 31 + pixels[i]) >>> 0;
          return sum;
        });
      // The match's frame counter, from a savestate the Save button keeps,
      // and the page's clock at the same moment.
      const match = liveMatch(page);
      await match.start();
      const frameAndTime = match.now;
      const frameNow = match.frame;

      const blank = await picture();
      await page.click('#start');
      await page.waitForFunction(() => document.getElementById('start').hidden);
      await page.keyboard.down('ArrowRight');
      await sleep(500);
      const first = { picture: await picture(), ...(await frameAndTime()) };
      await sleep(1500);
      const second = { picture: await picture(), ...(await frameAndTime()) };
      await page.keyboard.up('ArrowRight');
      assert.notEqual(first.picture, blank, 'nothing drawn after the click');
      assert.notEqual(second.picture, first.picture, 'the picture stands still');
      const seconds = (second.time - first.time) / 1000;
      const frames = second.frame - first.frame;
      console.log(`live: ${frames} frames in ${seconds.toFixed(3)} s (${(frames / seconds).toFixed(1)} per second)`);
      // Paced by the sound card: not ahead of 60 per second. The audio clock
      // moves in steps of the device's buffer: 100 ms of slack.
      assert.ok(frames > 0 && frames <= seconds * 60 + 6, `${frames} frames in ${seconds} s`);
      assert.match(await page.$eval('#status', (element) => element.textContent), /^Saved/);
      if (process.env.LARKSPIN_SCREENSHOT) await page.screenshot({ path: process.env.LARKSPIN_SCREENSHOT });

      // While the tab is hidden the match waits; shown again it stays paused
      // until the player goes on. (A headless browser has no tabs to hide
      // behind: the page is told so.)
      await setHidden(page, true);
      await sleep(200);
      const paused = await frameNow();
      await sleep(1000);
      assert.equal(await frameNow(), paused, 'the match went on while hidden');
      await setHidden(page, false);
      await sleep(500);
      assert.equal(await frameNow(), paused, 'the match went on by itself when shown again');
      await page.click('#pause');
      await sleep(1000);
      assert.ok((await frameNow()) > paused, 'the match did not go on when resumed');

      // A player's page never fetches the test interface (the page's other modules, yes).
      assert.ok(fetched.includes('/controls.js'), `the fetches seen: ${fetched.join(' ')}`);
      assert.ok(!fetched.includes('/test-interface.js'), "the player's page fetched the test interface");
    });
  },

  // Pause and resume on the live page, every way: while paused the match
  // stands still to the byte, the sound card is suspended and the worklet
  // gets no samples; resumed, the match goes on from there. New match's
  // question does not pause it; the volume reaches the live sound.
  async pause_and_resume() {
    const beforeLoad = async (page) => {
      await page.evaluateOnNewDocument(fakePads);
      await page.evaluateOnNewDocument(watchSound);
    };
    await withPage({ test: false, beforeLoad }, async (page) => {
      const match = liveMatch(page);
      await match.start();
      await page.evaluate(() => window.fakePads.connect(0, 'Start pad'));
      await startLive(page);
      const pressStart = async () => {
        await page.evaluate(() => window.fakePads.set(0, [9], [0, 0]));
        await sleep(150);
        await page.evaluate(() => window.fakePads.set(0, [], [0, 0]));
        await sleep(150);
      };
      const ways = {
        'the P key': () => page.keyboard.press('KeyP'),
        'the Esc key': () => page.keyboard.press('Escape'),
        'the button': () => page.click('#pause'),
        "a pad's Start": pressStart,
        'the window losing focus': () => page.evaluate(() => window.dispatchEvent(new Event('blur'))),
        'the page hidden, then shown': async () => {
          await setHidden(page, true);
          await sleep(100);
          await setHidden(page, false);
        },
      };
      // How it pauses, how it goes on.
      const table = [
        ['the P key', 'the P key'],
        ['the Esc key', 'the Esc key'],
        ['the button', 'the button'],
        ["a pad's Start", "a pad's Start"],
        ['the window losing focus', 'the P key'],
        ['the page hidden, then shown', 'the button'],
      ];
      const sound = () =>
        page.evaluate(() => ({ state: window.soundSeen.contexts[0].state, posts: window.soundSeen.posts }));
      const pauseButton = () => page.$eval('#pause', (button) => button.textContent);
      for (const [pauseBy, resumeBy] of table) {
        const label = `paused by ${pauseBy}, resumed by ${resumeBy}`;
        await page.waitForFunction(() => window.soundSeen.contexts[0].state === 'running');
        await sleep(300);
        await ways[pauseBy]();
        await page.waitForFunction(() => window.soundSeen.contexts[0].state === 'suspended');
        assert.equal(await pauseButton(), 'Resume', label);
        assert.match(await statusOf(page), /^Paused: /, label);
        assert.deepEqual(await page.$eval('#menu', (menu) => [menu.hidden, menu.querySelector('h2').textContent]), [false, 'Paused'],
          `${label}: the picture does not show the pause`);
        const paused = { ...(await match.now()), ...(await sound()) };
        await sleep(500);
        const later = { ...(await match.now()), ...(await sound()) };
        assert.ok(paused.frame > 0, `${label}: nothing played before the pause`);
        assert.equal(later.frame, paused.frame, `${label}: frames ran while paused`);
        assert.equal(later.state, paused.state, `${label}: the match changed while paused`);
        assert.equal(later.posts, paused.posts, `${label}: sound was sent while paused`);
        await ways[resumeBy]();
        await page.waitForFunction(() => window.soundSeen.contexts[0].state === 'running');
        await sleep(500);
        const resumed = { ...(await match.now()), ...(await sound()) };
        assert.equal(await pauseButton(), 'Pause', label);
        assert.equal(await page.$eval('#menu', (menu) => menu.hidden), true, `${label}: the menu stayed over the picture`);
        assert.ok(resumed.frame > paused.frame, `${label}: the match did not go on`);
        assert.ok(resumed.posts > paused.posts, `${label}: no sound after resuming`);
      }

      // "New match" asks in a dialog, which takes the window's focus for a
      // moment: the new match plays on, not paused by that.
      const questions = [];
      page.on('dialog', (dialog) => {
        questions.push(dialog.message());
        return dialog.accept();
      });
      const old = await match.frame();
      await fromMenu(page, '#new-match');
      await sleep(500);
      assert.equal(questions.length, 1, 'New match did not ask');
      assert.equal(await pauseButton(), 'Pause', 'the question paused the match');
      const renewed = await match.frame();
      assert.ok(renewed > 0 && renewed < old, `frame ${renewed} after New match at frame ${old}`);

      // The volume reaches the live sound: M mutes, the slider sets the gain.
      const gain = () => page.evaluate(() => window.soundSeen.gains.map((node) => node.gain.value));
      assert.deepEqual(await gain(), [1]);
      await page.keyboard.press('KeyM');
      assert.deepEqual(await gain(), [0], 'M did not mute the live sound');
      await page.$eval('#volume', (slider) => {
        slider.value = '25';
        slider.dispatchEvent(new Event('input'));
      });
      assert.deepEqual(await gain(), [0.25], 'the slider did not set the live gain');
    });
  },

  // "New match" restarts: asked first when the match has begun, then the
  // state is the one the page started with and the golden match plays again.
  async new_match_restarts() {
    const golden = goldenMatch();
    await withPage({}, async (page) => {
      await addFingerprints(page);
      let answer = true;
      const questions = [];
      page.on('dialog', (dialog) => {
        questions.push(dialog.message());
        return answer ? dialog.accept() : dialog.dismiss();
      });
      const stateNow = () => page.evaluate(() => window.fingerprint(window.larkspin.saveState()));
      const first = await stateNow();
      // Frames played first, the answer to the question, whether it is asked, whether the match restarts.
      const table = [
        { frames: 0, answer: true, asked: false, restarts: true },
        { frames: 300, answer: false, asked: true, restarts: false },
        { frames: 300, answer: true, asked: true, restarts: true },
      ];
      for (const row of table) {
        const label = JSON.stringify(row);
        await playGolden(page, row.frames);
        const before = await stateNow();
        answer = row.answer;
        questions.length = 0;
        await fromMenu(page, '#new-match');
        assert.equal(questions.length, row.asked ? 1 : 0, `${label}: ${questions.length} questions`);
        if (row.asked) assert.match(questions[0], /^Start a new match\?/, label);
        assert.equal(await stateNow(), row.restarts ? first : before, label);
        if (row.restarts) assert.equal(await statusOf(page), 'A new match.', label);
      }
      const lines = await page.evaluate((pads) => {
        return pads.map((p, i) => {
          window.larkspin.step(1, p);
          return window.fingerprintLine(`frame ${i + 1}`, window.fingerprintNow());
        });
      }, golden.pads.slice(0, 120));
      assert.deepEqual(lines, golden.frames.slice(0, 120), 'the new match is not the golden match from its start');
    });
  },

  // After one visit the page installs as an app and, with the server gone,
  // a reload still plays.
  async plays_offline_after_one_visit() {
    await withPage({ test: false }, async (page, { server, url }) => {
      const [kept, ...others] = Object.values(await keptOffline(page));
      assert.deepEqual(others, [], 'more than one version kept');
      for (const path of ['/', '/main.js', '/larkspin-core.js', '/larkspin-core.wasm', '/sound-worklet.js', '/manifest.webmanifest']) {
        assert.ok(kept.includes(path), `${path} is not kept: ${kept.join(' ')}`);
      }
      assert.ok(!kept.includes('/test-interface.js'), 'the test interface is kept');
      const cdp = await page.createCDPSession();
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, [], 'the page does not install as an app');

      server.close();
      server.closeAllConnections();
      await assert.rejects(fetch(url), 'the server still answers');
      await page.reload({ waitUntil: 'load' });
      const match = liveMatch(page);
      await match.start();
      await startLive(page);
      const first = await match.frame();
      await sleep(500);
      assert.ok((await match.frame()) > first, 'the match does not run offline');
    });
  },

  // A new version of the site (a new sw.js) replaces the kept one: the visit
  // after it shows the new page, and the old version's files are gone.
  async new_version_replaces_the_kept_one() {
    const site = mkdtempSync(join(tmpdir(), 'larkspin-site-'));
    try {
      cpSync(process.env.LARKSPIN_WEB_SITE, site, { recursive: true });
      await withPage({ test: false, site }, async (page) => {
        const [oldName] = Object.keys(await keptOffline(page));
        const index = readFileSync(join(site, 'index.html'), 'utf8');
        writeFileSync(join(site, 'index.html'), index.replace('<title>', '<meta name="larkspin-version" content="2">\n<title>'));
        const worker = readFileSync(join(site, 'sw.js'), 'utf8');
        writeFileSync(join(site, 'sw.js'), worker.replace(/const version = '([0-9a-f]+)'/, "const version = '$1-2'"));
        const newVersion = () => page.$('meta[name="larkspin-version"]');

        await page.reload({ waitUntil: 'load' });
        assert.equal(await newVersion(), null, 'the new version came before its service worker');
        await page.waitForFunction((oldName) => caches.keys().then((names) => names.length === 1 && names[0] !== oldName), { polling: 100 }, oldName);
        await page.reload({ waitUntil: 'load' });
        assert.notEqual(await newVersion(), null, 'the next visit still shows the old version');
        await page.waitForFunction(() => !document.getElementById('start').disabled);
      });
    } finally {
      rmSync(site, { recursive: true, force: true });
    }
  },

  // Without its WebAssembly file the page says in a sentence that the game
  // could not start, and the loader's words go to the console only.
  async missing_webassembly_is_told_plainly() {
    const withoutWasm = async (page) => {
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (request.url().endsWith('.wasm')) request.respond({ status: 404, contentType: 'text/plain', body: 'not found\n' });
        else request.continue();
      });
    };
    await withPage({ test: false, beforeLoad: withoutWasm, expectErrors: true }, async (page, { errors }) => {
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      assert.equal(await statusOf(page), 'The game could not start: its WebAssembly file did not load.');
      assert.equal(await page.$eval('#start', (button) => button.hidden), true, 'the start button is still shown');
      const shown = await page.evaluate(() => document.body.innerText);
      assert.ok(!shown.includes('Loading') && !shown.includes('Aborted'), `the page shows: ${shown}`);
      assert.ok(errors.some((error) => error.includes('WebAssembly file did not load')), `the console: ${errors.join(' | ')}`);
    });
  },

  // An exception inside the frame loop stops the match and the page says so.
  async error_in_the_loop_is_shown() {
    await withPage({ test: false, expectErrors: true }, async (page, { errors }) => {
      const match = liveMatch(page);
      await match.start();
      await startLive(page);
      const before = await match.frame();
      await sleep(300);
      assert.ok((await match.frame()) > before, 'the match does not run');
      // The loop asks for the gamepads every frame: now that fails.
      await page.evaluate(() => {
        navigator.getGamepads = () => {
          throw new Error('the gamepads broke');
        };
      });
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('The game stopped'));
      const said = 'The game stopped on an error (the gamepads broke): reload the page to play again.';
      assert.equal(await statusOf(page), said);
      await page.keyboard.press('KeyP');
      assert.equal(await statusOf(page), said, 'P paused a stopped game');
      assert.ok(errors.some((error) => error.includes('the gamepads broke')), `the console: ${errors.join(' | ')}`);
      const stopped = await match.frame();
      await sleep(500);
      assert.equal(await match.frame(), stopped, 'the match went on after the error');
    });
  },

  // Tab reaches every control the page shows, and Enter or Space works it.
  async keyboard_reaches_and_works_every_control() {
    await withPage({ test: false, viewport: { width: 1100, height: 900 } }, async (page) => {
      const match = liveMatch(page);
      await match.start(); // no downloads
      page.on('dialog', (dialog) => dialog.accept());
      await page.waitForFunction(() => !document.getElementById('start').disabled);

      // Once round the page from its start, and again with the menu open:
      // nothing shown left out.
      const roundThePage = async (when) => {
        await page.evaluate(() => document.activeElement?.blur());
        const reached = [];
        for (let presses = 0; presses < 60; presses++) {
          await page.keyboard.press('Tab');
          const control = await focusedControl(page);
          if (control === reached[0]) break;
          reached.push(control);
        }
        const shown = await shownControls(page);
        assert.ok(shown.length >= 8, `${when}: the controls shown: ${shown.join(', ')}`);
        assert.deepEqual(shown.filter((control) => !reached.includes(control)), [], `${when}: Tab reached only ${reached.join(', ')}`);
      };
      await roundThePage('the menu closed');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('menu').hidden);
      await roundThePage('the menu open');
      await page.keyboard.press('Escape');

      const status = () => statusOf(page);
      const text = (selector) => page.$eval(selector, (element) => element.textContent);
      const attribute = (selector, name) => page.$eval(selector, (element, name) => element.getAttribute(name), name);
      const noise = join(mkdtempSync(join(tmpdir(), 'larkspin-keys-')), 'noise.state');
      writeFileSync(noise, Buffer.alloc(200, 7));
      // Each control, reached by Tab, worked by a key, and what it does then.
      const menuOpen = () => page.$eval('#menu', (menu) => !menu.hidden);
      const table = [
        ['#start', 'Enter', async () => {
          await page.waitForFunction(() => document.getElementById('start').hidden);
          assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the game did not take the focus');
        }],
        // The bar's Pause opens the menu, with the keyboard on Resume.
        ['#pause', 'Enter', async (pressed) => {
          await pressed();
          assert.equal(await text('#pause'), 'Resume');
          assert.ok(await menuOpen(), 'the menu did not open');
          assert.equal(await page.evaluate(() => document.activeElement.id), 'resume');
        }],
        ['#save', 'Space', async () => assert.equal(await status(), 'Saved in this browser.')],
        ['#download', 'Space', async () => assert.equal(await status(), 'Downloaded as larkspin.state.')],
        [
          '#load-file-button',
          'Enter',
          async (pressed) => {
            // The browser's file chooser, caught before the key goes down.
            const cdp = await page.createCDPSession();
            await cdp.send('Page.enable');
            await cdp.send('Page.setInterceptFileChooserDialog', { enabled: true });
            const opened = new Promise((done) => cdp.once('Page.fileChooserOpened', done));
            await pressed();
            const { backendNodeId } = await opened;
            await cdp.send('DOM.setFileInputFiles', { files: [noise], backendNodeId });
            await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Could not load'));
            assert.equal(await status(), 'Could not load noise.state: it is not a savestate of this larkspin. The match goes on as it was.');
          },
        ],
        [
          '#fullscreen',
          'Enter',
          async (pressed) => {
            await pressed();
            await page.waitForFunction(() => document.fullscreenElement !== null);
            await page.evaluate(() => document.exitFullscreen()); // Esc, for a player
          },
        ],
        ['#volume', 'ArrowLeft', async () => assert.equal(await page.$eval('#volume', (slider) => slider.value), '99')],
        // Resume closes the menu and gives the keyboard back to the game.
        ['#resume', 'Enter', async (pressed) => {
          await pressed();
          assert.equal(await text('#pause'), 'Pause');
          assert.ok(!(await menuOpen()), 'the menu stayed open');
          assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
        }],
        [
          '#seats li:first-child button',
          'Space',
          async () => {
            assert.equal(await text('#seats li:first-child button'), 'Add bot');
            assert.equal(await focusedControl(page), 'button# Seat 1: add bot', 'the seat lost the focus');
          },
        ],
        ['#mute', 'Space', async () => assert.equal(await attribute('#mute', 'aria-pressed'), 'true')],
        ['#pause', 'Space', async (pressed) => {
          await pressed();
          assert.ok(await menuOpen(), 'Space did not open the menu');
        }],
        ['#load', 'Enter', async () => {
          assert.equal(await status(), 'Loaded the match saved in this browser.');
          assert.ok(!(await menuOpen()), 'the menu stayed open over the loaded match');
        }],
        ['#pause', 'Enter', async (pressed) => {
          await pressed();
          assert.ok(await menuOpen());
        }],
        ['#new-match', 'Enter', async () => {
          assert.equal(await status(), 'A new match.');
          assert.equal(await text('#pause'), 'Pause', 'the new match did not go on');
        }],
      ];
      // From the picture, the page's first stop, so that Tab never leaves the
      // page (the window's losing focus would pause the match).
      for (const [selector, key, check] of table) {
        await page.focus('#screen');
        await tabTo(page, selector);
        const pressed = () => page.keyboard.press(key);
        if (check.length === 0) await pressed();
        await check(pressed);
      }
      // The arrows on the slider were the slider's: no keyboard took a seat.
      assert.ok(!(await page.$eval('#seats', (panel) => panel.textContent)).includes('Keyboard'), 'the arrows took a seat');
    });
  },
};

await runCase(cases);
