// The page's controls in headless chromium: the keyboard's two layouts,
// gamepads and touch taking free seats, keys chosen again and refused when
// in use, typing that never steers, the live page's bots, and vibration on
// the touch player's hits.
//   node input_test.mjs CASE   (each case a ctest test: tests/web/CMakeLists.txt reads the table)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { button } from '../../web/site/retropad.js';
import { addFingerprints, fakePads, fromMenu, goldenMatch, liveMatch, matchIn, playGolden, runCase, saveBase, savestateLayout, setting, startLive, statusOf, withPage } from './harness.mjs';

// RetroPad bits, as the test interface takes them.
const { b: B, up: UP, down: DOWN, left: LEFT, right: RIGHT, a: A } = button;

// From the match saved in `base`: the state after `frames` frames with `pads`
// (or, with pads undefined, with the page's own controls read once).
async function stateAfter(page, base, frames, pads) {
  return page.evaluate(
    async (base, frames, pads) => {
      if (!(await window.larkspin.loadState(new Uint8Array(base)))) throw new Error('the base state was refused');
      window.larkspin.step(frames, pads ?? undefined);
      return window.fingerprint(window.larkspin.saveState());
    },
    base,
    frames,
    pads ?? null,
  );
}

const cases = {
  // Arrows and X/Z play port 1, WASD and F/G port 2: the same match as those pads.
  async keyboard_plays_ports_1_and_2() {
    const table = [
      { keys: ['ArrowRight', 'KeyX'], pads: [RIGHT | A, 0, 0, 0] },
      { keys: ['ArrowUp', 'ArrowLeft', 'KeyZ'], pads: [UP | LEFT | B, 0, 0, 0] },
      { keys: ['KeyD', 'KeyF'], pads: [0, RIGHT | A, 0, 0] },
      { keys: ['KeyW', 'KeyA', 'KeyG'], pads: [0, UP | LEFT | B, 0, 0] },
      { keys: ['ArrowDown', 'KeyS', 'KeyX', 'KeyG'], pads: [DOWN | A, DOWN | B, 0, 0] },
    ];
    await withPage({}, async (page) => {
      await addFingerprints(page);
      await playGolden(page, 600);
      const base = await saveBase(page);
      const idle = await stateAfter(page, base, 40, [0, 0, 0, 0]);
      await page.click('#screen');
      for (const { keys, pads } of table) {
        for (const key of keys) await page.keyboard.down(key);
        const played = await stateAfter(page, base, 40);
        for (const key of keys) await page.keyboard.up(key);
        const expected = await stateAfter(page, base, 40, pads);
        assert.notEqual(expected, idle, `${keys}: these pads change nothing`);
        assert.equal(played, expected, `${keys} did not play as ${pads}`);
        assert.equal(await stateAfter(page, base, 40), idle, `${keys}: still held after release`);
      }
    });
  },

  // The seat rule: a gamepad or a keyboard layout takes the first free seat
  // when it presses a button, plays it, and is listed on it; a pad that
  // leaves frees its seat. A seat no human holds switches between nobody and bot.
  async pads_and_keys_take_free_seats() {
    // Each row: what happens, the keys held, then the pads the core must see
    // and what the seats panel says.
    const table = [
      {
        act: () => {
          window.fakePads.connect(2, 'Alpha pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)');
          window.fakePads.connect(0, 'Beta pad');
          window.fakePads.set(2, [], [0.3, -0.2]); // connected, the stick not past half-way: no seat
        },
        keys: [],
        pads: [0, 0, 0, 0],
        seats: ['Nobody', 'Nobody', 'Nobody', 'Nobody'],
      },
      {
        act: () => window.fakePads.set(0, [1], [0.8, 0.1]), // east, stick right: Beta takes seat 1
        keys: [],
        pads: [RIGHT | A, 0, 0, 0],
        seats: ['Pad: Beta pad', 'Nobody', 'Nobody', 'Nobody'],
      },
      {
        act: () => window.fakePads.set(2, [12, 0], [0, 0]), // d-pad up, south: Alpha takes seat 2
        keys: [],
        pads: [RIGHT | A, UP | B, 0, 0],
        seats: ['Pad: Beta pad', 'Pad: Alpha pad', 'Nobody', 'Nobody'],
      },
      {
        act: () => {},
        keys: ['ArrowDown'], // the arrows take seat 3
        pads: [RIGHT | A, UP | B, DOWN, 0],
        seats: ['Pad: Beta pad', 'Pad: Alpha pad', 'Keyboard: arrows, X/Z', 'Nobody'],
      },
      {
        act: () => window.fakePads.disconnect(2), // seat 2 is free again: W A S D take it
        keys: ['ArrowLeft', 'KeyW', 'KeyG'],
        pads: [RIGHT | A, UP | B, LEFT, 0],
        seats: ['Pad: Beta pad', 'Keyboard: W A S D, F/G', 'Keyboard: arrows, X/Z', 'Nobody'],
      },
      {
        act: () => {
          window.fakePads.connect(2, 'Epsilon pad'); // takes the last free seat
          window.fakePads.set(2, [14], [0, 0]);
        },
        keys: ['KeyD'],
        pads: [RIGHT | A, RIGHT, 0, LEFT],
        seats: ['Pad: Beta pad', 'Keyboard: W A S D, F/G', 'Keyboard: arrows, X/Z', 'Pad: Epsilon pad'],
      },
    ];
    const shownSeats = (page) => page.$$eval('#seats li .who', (items) => items.map((item) => item.textContent));
    await withPage({ beforeLoad: (page) => page.evaluateOnNewDocument(fakePads) }, async (page) => {
      await addFingerprints(page);
      await playGolden(page, 600);
      const base = await saveBase(page);
      await page.click('#screen');
      for (const [row, { act, keys, pads, seats }] of table.entries()) {
        await page.evaluate(act);
        for (const key of keys) await page.keyboard.down(key);
        const played = await stateAfter(page, base, 40);
        for (const key of keys) await page.keyboard.up(key);
        assert.equal(played, await stateAfter(page, base, 40, pads), `row ${row}: the core did not see ${pads}`);
        assert.deepEqual(await shownSeats(page), seats, `row ${row}: the seats panel is wrong`);
        const kinds = seats.map((who) => (who === 'Nobody' ? 'nobody' : 'human'));
        assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), kinds, `row ${row}: the seats' kinds`);
      }

      // A pad that leaves frees its seat; a free seat switches between nobody and bot.
      await page.evaluate(() => window.fakePads.disconnect(0));
      await page.evaluate(() => window.larkspin.step(1));
      assert.deepEqual((await shownSeats(page))[0], 'Nobody');
      await page.click('#seats li:first-child button');
      assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), ['bot', 'human', 'human', 'human']);
      assert.equal((await shownSeats(page))[0], 'Bot');
      await page.click('#seats li:first-child button');
      assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), ['nobody', 'human', 'human', 'human']);
      const colours = await page.$$eval('#seats li .player', (items) => items.map((item) => [item.textContent, getComputedStyle(item).color]));
      assert.deepEqual(colours, [
        ['P1', 'rgb(224, 80, 80)'],
        ['P2', 'rgb(74, 124, 224)'],
        ['P3', 'rgb(232, 184, 48)'],
        ['P4', 'rgb(160, 96, 224)'],
      ]);
    });
  },

  // A keyboard seat's keys are chosen one press per button, kept in the
  // browser's storage, and played.
  async keyboard_seat_keys_rebound() {
    await withPage({}, async (page) => {
      await addFingerprints(page);
      await playGolden(page, 600);
      const base = await saveBase(page);
      // The menu's Keys… needs a keyboard player.
      await fromMenu(page, '#keys');
      assert.match(await statusOf(page), /^Keys…: take a seat with the keyboard first/);
      await page.click('#resume');
      await page.click('#screen');
      await page.keyboard.press('KeyS'); // W A S D take seat 1
      await page.click('#seats li:first-child button'); // "Keys…"
      for (const key of ['KeyI', 'KeyK', 'KeyJ', 'KeyL', 'KeyO', 'KeyU']) await page.keyboard.press(key);
      const label = () => page.$eval('#seats li:first-child .who', (item) => item.textContent);
      assert.equal(await label(), 'Keyboard: I J K L, O/U');
      for (const key of ['KeyL', 'KeyU']) await page.keyboard.down(key);
      const played = await stateAfter(page, base, 40);
      for (const key of ['KeyL', 'KeyU']) await page.keyboard.up(key);
      assert.equal(played, await stateAfter(page, base, 40, [RIGHT | B, 0, 0, 0]), 'the new keys do not play');
      await page.keyboard.down('KeyD');
      assert.equal(await stateAfter(page, base, 40), await stateAfter(page, base, 40, [0, 0, 0, 0]), 'the old key still plays');
      await page.keyboard.up('KeyD');
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('larkspin.keys')));
      assert.deepEqual(stored[1], { up: 'KeyI', down: 'KeyK', left: 'KeyJ', right: 'KeyL', a: 'KeyO', b: 'KeyU' });
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
      await page.evaluate(() => window.larkspin.ready);
      await page.click('#screen');
      await page.keyboard.press('KeyJ');
      assert.equal(await label(), 'Keyboard: I J K L, O/U', 'the keys were not kept');
      // The menu's Keys… rebinds the keyboard player's keys too.
      await fromMenu(page, '#keys');
      for (const key of ['KeyW', 'KeyS', 'KeyA', 'KeyD', 'KeyF', 'KeyG']) await page.keyboard.press(key);
      assert.equal(await label(), 'Keyboard: W A S D, F/G');
    });
  },

  // Choosing keys refuses a key the page or another player uses, each with
  // its sentence; Esc leaves the keys as they were; Reset keys gives back
  // both layouts as they first were.
  async rebinding_refuses_keys_in_use() {
    await withPage({}, async (page) => {
      await page.click('#screen');
      await page.keyboard.press('KeyS'); // W A S D take seat 1
      const label = () => page.$eval('#seats li:first-child .who', (item) => item.textContent);
      const chosen = async (keys) => {
        for (const key of keys) await page.keyboard.press(key);
        return statusOf(page);
      };
      await page.click('#seats li:first-child button'); // "Keys…"
      const refusals = [
        ['KeyP', 'P pauses the game: choose another key for up.'],
        ['KeyM', 'M mutes the sound: choose another key for up.'],
        ['ArrowUp', "↑ is the other keyboard player's up: choose another key for up."],
        ['KeyX', "X is the other keyboard player's a: choose another key for up."],
      ];
      for (const [key, sentence] of refusals) assert.equal(await chosen([key]), sentence, key);
      assert.equal(await chosen(['KeyI']), 'Player 1: press the key for down.');
      assert.equal(await chosen(['KeyI']), "I is already this player's up: choose another key for down.");
      assert.equal(await chosen(['Escape']), "Player 1's keys are unchanged.");
      assert.equal(await label(), 'Keyboard: W A S D, F/G');
      // The arrows player sits down: now their keys are Player 2's.
      await page.keyboard.press('ArrowDown');
      await page.click('#seats li:first-child button');
      assert.equal(await chosen(['ArrowLeft']), "← is Player 2's left: choose another key for up.");
      assert.equal(await chosen(['KeyI', 'KeyK', 'KeyJ', 'KeyL', 'KeyO', 'KeyU']), 'New keys: Keyboard: I J K L, O/U.');
      assert.equal(await label(), 'Keyboard: I J K L, O/U');
      assert.equal(await page.$eval('#reset-keys', (button) => button.hidden), false, 'no Reset keys for new keys');
      await fromMenu(page, '#reset-keys');
      assert.equal(await page.$eval('#reset-keys', (button) => button.hidden), true, 'Reset keys with nothing to reset');
      assert.equal(await label(), 'Keyboard: W A S D, F/G');
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('larkspin.keys')));
      assert.deepEqual(stored[1], { up: 'KeyW', down: 'KeyS', left: 'KeyA', right: 'KeyD', a: 'KeyF', b: 'KeyG' });
    });
  },

  // Typing never steers: a room code full of the page's hotkeys goes into
  // its field whole, and the match neither pauses, nor mutes, nor gets a
  // player from the letters.
  async typing_never_steers() {
    await withPage({ test: false }, async (page) => {
      await liveMatch(page).start();
      await startLive(page);
      // A plain web host offers no online play: the panel is opened here
      // for its field alone, in the menu.
      assert.equal(await page.$eval('#online-open', (button) => button.hidden), true, 'Play online offered without a server');
      await page.click('#pause');
      await page.evaluate(() => {
        document.getElementById('online').hidden = false;
      });
      await page.focus('#online-join-code');
      const code = 'abcpqmxz23456789';
      await page.keyboard.type(code.slice(0, 8));
      await page.keyboard.press('Escape');
      await page.keyboard.type(code.slice(8));
      assert.equal(await page.$eval('#online-join-code', (field) => field.value), code);
      assert.equal(await page.$eval('#menu', (menu) => menu.hidden), false, 'typing closed the menu');
      assert.equal(await page.$eval('#pause', (button) => button.textContent), 'Resume', 'typing went on with the match');
      assert.equal(await page.$eval('#mute', (button) => button.getAttribute('aria-pressed')), 'false', 'typing muted');
      assert.ok(!(await page.$eval('#seats', (panel) => panel.textContent)).includes('Keyboard'), 'typing took a seat');
      await page.click('#resume');
      // Out of the field, the same keys are the page's again.
      await page.click('#screen');
      await page.keyboard.press('KeyM');
      assert.equal(await page.$eval('#mute', (button) => button.getAttribute('aria-pressed')), 'true');
    });
  },

  // The live page with nobody at the controls: every seat is a bot's, and
  // robots 2-4 move within 300 frames.
  async live_page_bots_move() {
    const layout = savestateLayout();
    await withPage({ test: false }, async (page) => {
      await page.waitForFunction(() => !document.getElementById('start').disabled);
      const shown = await page.$$eval('#seats li .who', (items) => items.map((item) => item.textContent));
      assert.deepEqual(shown, ['Bot', 'Bot', 'Bot', 'Bot']);
      const saved = () =>
        page.evaluate(() => {
          document.getElementById('save').click();
          return Array.from(atob(localStorage.getItem('larkspin.savestate')), (c) => c.charCodeAt(0));
        });
      const start = matchIn(Uint8Array.from(await saved()), layout);
      await page.click('#start');
      const firstMoved = [null, null, null, null];
      for (let i = 0; i < 200 && firstMoved.slice(1).includes(null); i++) {
        const now = matchIn(Uint8Array.from(await saved()), layout);
        now.robots.forEach((robot, p) => {
          if (firstMoved[p] === null && (robot.x !== start.robots[p].x || robot.y !== start.robots[p].y)) firstMoved[p] = now.frame;
        });
        await new Promise((done) => setTimeout(done, 50));
      }
      for (const p of [1, 2, 3]) {
        assert.ok(firstMoved[p] !== null && firstMoved[p] <= 300, `robot ${p + 1} first seen moved at frame ${firstMoved[p]}`);
      }
    });
  },

  // The touch controls at a phone's size, upright and on its side: "Walk"
  // walks player 1 in each of the eight directions, "Shoot" fires, both at
  // once do both (two fingers); the picture takes the screen's width or
  // height, the controls beside or below it and never over it. Screenshots
  // of both go next to LARKSPIN_SCREENSHOT's.
  async touch_plays_port_1() {
    const orientations = [
      { name: 'portrait', width: 390, height: 844, picture: { width: 390, height: 260 } },
      { name: 'landscape', width: 844, height: 390, picture: { width: 585, height: 390 } },
    ];
    // The direction's name, where on the d-pad the finger goes (as parts of its
    // radius), the pad it must play.
    const directions = [
      ['right', 1, 0, RIGHT],
      ['down and right', 0.7, 0.7, DOWN | RIGHT],
      ['down', 0, 1, DOWN],
      ['down and left', -0.7, 0.7, DOWN | LEFT],
      ['left', -1, 0, LEFT],
      ['up and left', -0.7, -0.7, UP | LEFT],
      ['up', 0, -1, UP],
      ['up and right', 0.7, -0.7, UP | RIGHT],
    ];
    const layout = savestateLayout();
    for (const { name, width, height, picture } of orientations) {
      await withPage({ viewport: { width, height, isMobile: true, hasTouch: true } }, async (page) => {
        await addFingerprints(page);
        await playGolden(page, 600);
        const base = await saveBase(page);
        const idle = await stateAfter(page, base, 40, [0, 0, 0, 0]);
        const player1 = async () =>
          matchIn(Uint8Array.from(await page.evaluate(() => Array.from(window.larkspin.saveState()))), layout).robots[0];
        const start = matchIn(Uint8Array.from(base), layout).robots[0];

        // The layout: found by their accessible names, the controls are in the
        // window, large enough for thumbs and off the picture, which fills the
        // screen's width (portrait) or height (landscape).
        const walk = await (await page.$('::-p-aria(Walk)')).boundingBox();
        const shoot = await (await page.$('::-p-aria(Shoot)')).boundingBox();
        const screen = await (await page.$('#screen')).boundingBox();
        assert.deepEqual({ width: screen.width, height: screen.height }, picture, `${name}: the picture's size`);
        assert.ok(name === 'portrait' ? screen.x === 0 : screen.y === 0, `${name}: the picture is not at the window's edge`);
        for (const [what, box] of [['Walk', walk], ['Shoot', shoot]]) {
          const label = `${name}: ${what} at ${JSON.stringify(box)}, the picture at ${JSON.stringify(screen)}`;
          assert.ok(box.width >= 80 && box.height >= 80, `${label}: too small for a thumb`);
          assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, `${label}: out of the window`);
          const apart = box.x + box.width <= screen.x || box.x >= screen.x + screen.width ||
            box.y + box.height <= screen.y || box.y >= screen.y + screen.height;
          assert.ok(apart, `${label}: over the picture`);
        }
        assert.ok(walk.x < shoot.x, `${name}: Walk is not on the left`);

        const cdp = await page.createCDPSession();
        const touch = (type, points) =>
          cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
        const centre = (box) => [box.x + box.width / 2, box.y + box.height / 2];
        const onWalk = (dx, dy) => [centre(walk)[0] + dx * 0.4 * walk.width, centre(walk)[1] + dy * 0.4 * walk.height];

        // Each row: what is touched, the pads that must play.
        const table = [
          ...directions.map(([what, dx, dy, pad]) => [`Walk ${what}`, [onWalk(dx, dy)], pad, [dx, dy]]),
          ['Shoot', [centre(shoot)], A, null],
          ['Walk right and Shoot at once', [onWalk(1, 0), centre(shoot)], RIGHT | A, [1, 0]],
          ['Walk up and left and Shoot at once', [onWalk(-0.7, -0.7), centre(shoot)], UP | LEFT | A, [-1, -1]],
        ];
        for (const [what, points, pad, way] of table) {
          const label = `${name}: ${what}`;
          await touch('touchStart', points);
          const played = await stateAfter(page, base, 40);
          const at = await player1();
          if (what.startsWith('Walk right and Shoot') && process.env.LARKSPIN_SCREENSHOT) {
            await page.screenshot({ path: join(dirname(process.env.LARKSPIN_SCREENSHOT), `touch-${name}.png`) });
          }
          await touch('touchEnd', []);
          const expected = await stateAfter(page, base, 40, [pad, 0, 0, 0]);
          assert.notEqual(expected, idle, `${label}: these pads change nothing`);
          assert.equal(played, expected, `${label} did not play as ${pad}`);
          if (way) {
            assert.deepEqual([Math.sign(at.x - start.x), Math.sign(at.y - start.y)], way.map(Math.sign), `${label}: player 1 went from ${start.x},${start.y} to ${at.x},${at.y}`);
          }
          assert.equal(await stateAfter(page, base, 40), idle, `${label}: still held after the finger lifted`);
        }
        assert.deepEqual(await page.$$eval('#seats li .who', (items) => items.map((item) => item.textContent)),
          ['Touch', 'Nobody', 'Nobody', 'Nobody'], `${name}: the touch player is not on seat 1`);
      });
    }
  },

  // Vibration: the touch player's robot (seat 1, golden match) lost two
  // hearts and then a third, its knock-down (larkspin-host --events): a
  // short pulse for each hit and the longer pattern for the knock-down, on
  // the frames shown, from the browser's navigator.vibrate (a fake one
  // here). The Vibration switch stops it and is remembered; where the
  // browser has no navigator.vibrate the switch is not there.
  async vibration_follows_the_touch_players_hits() {
    const { hitPulse, knockDownPattern } = await import('../../web/site/vibration.js');
    const knockedDown = Number(execFileSync(setting('LARKSPIN_HOST'),
      ['--script', `${setting('LARKSPIN_GOLDEN')}.script`, '--frames', '1000', '--events'], { encoding: 'utf8' })
      .match(/^frame (\d+): P1 knocked down/m)[1]);
    const fakeVibrate = () => {
      window.vibrations = [];
      Object.defineProperty(Navigator.prototype, 'vibrate', {
        configurable: true,
        value: (pattern) => window.vibrations.push(pattern) > 0,
      });
    };
    const viewport = { width: 390, height: 844, isMobile: true, hasTouch: true };
    const { pads } = goldenMatch();
    // Plays the golden match from its start (`base`) to the knock-down frame
    // by frame: [frame, pattern] of each vibration.
    const play = (page, base) => page.evaluate(async (pads, base) => {
      if (!(await window.larkspin.loadState(new Uint8Array(base)))) throw new Error('the start was refused');
      window.vibrations.length = 0;
      const felt = [];
      pads.forEach((p, i) => {
        window.larkspin.step(1, p);
        for (const pattern of window.vibrations.splice(0)) felt.push([i + 1, pattern]);
      });
      return felt;
    }, pads.slice(0, knockedDown), base);
    await withPage({ viewport, beforeLoad: (page) => page.evaluateOnNewDocument(fakeVibrate) }, async (page) => {
      const base = await page.evaluate(() => Array.from(window.larkspin.saveState()));
      // The switch is in the menu: offered (not hidden) and on or off.
      const switchState = () => page.$eval('#vibration', (b) => [!b.hidden, b.getAttribute('aria-pressed')]);
      assert.deepEqual(await switchState(), [true, 'true'], 'the switch is not shown, on');
      const shoot = await (await page.$('::-p-aria(Shoot)')).boundingBox();
      await page.touchscreen.tap(shoot.x + shoot.width / 2, shoot.y + shoot.height / 2);
      assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), ['human', 'nobody', 'nobody', 'nobody']);
      const felt = await play(page, base);
      assert.deepEqual(felt.map(([, pattern]) => pattern), [hitPulse, hitPulse, knockDownPattern], JSON.stringify(felt));
      assert.equal(felt.at(-1)[0], knockedDown, 'the knock-down is felt on another frame');
      await fromMenu(page, '#vibration');
      assert.deepEqual(await switchState(), [true, 'false']);
      assert.deepEqual(await play(page, base), [], 'the switch is off, and the phone vibrated');
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
      assert.deepEqual(await switchState(), [true, 'false'], 'the switch came back on after a reload');
    });
    const noVibrate = () => {
      delete Navigator.prototype.vibrate;
    };
    await withPage({ viewport, beforeLoad: (page) => page.evaluateOnNewDocument(noVibrate) }, async (page) => {
      assert.equal(await page.$eval('#vibration', (b) => b.hidden), true, 'a switch that cannot vibrate');
    });
  },
};

await runCase(cases);
