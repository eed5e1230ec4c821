// What the page shows in headless chromium: the core's frame on the canvas
// at a whole scale, the picture fitting every screen with its controls in the
// window, long pad names, the player's own view, fullscreen where offered,
// and what a screen reader hears of the match.
//   node screen_test.mjs CASE   (each case a ctest test: tests/web/CMakeLists.txt reads the table)
import assert from 'node:assert/strict';
import { accessibilityProblems, fakePads, fromMenu, playGolden, runCase, sleep, statusOf, withPage } from './harness.mjs';

// The core's picture, in pixels.
const width = 480;
const height = 320;

const cases = {
  // The canvas holds the core's frame; on the page it is scaled by a whole
  // factor with crisp pixels.
  async canvas_shows_the_frame_scaled() {
    await withPage({ viewport: { width: 1100, height: 900 } }, async (page) => {
      await playGolden(page, 900);
      const drawn = await page.evaluate(() => {
        const frame = window.larkspin.frame();
        const canvas = document.getElementById('screen');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let wrong = 0;
        const colours = new Set();
        for (let i = 0; i < frame.length / 4; i++) {
          const [b, g, r] = frame.subarray(i * 4, i * 4 + 3);
          colours.add((r << 16) | (g << 8) | b);
          if (pixels[i * 4] !== r || pixels[i * 4 + 1] !== g || pixels[i * 4 + 2] !== b || pixels[i * 4 + 3] !== 255) wrong++;
        }
        return { wrong, colours: colours.size, size: [canvas.clientWidth, canvas.clientHeight] };
      });
      assert.ok(drawn.colours > 20, `a frame of only ${drawn.colours} colours`);
      assert.equal(drawn.wrong, 0, 'canvas pixels differ from the frame');
      assert.deepEqual(drawn.size, [width * 2, height * 2], 'not scaled by 2 in a 1100 x 900 window');

      // What the browser shows: every game pixel a 2 x 2 square of its colour.
      const shot = await (await page.$('#screen')).screenshot({ encoding: 'base64' });
      const wrongOnScreen = await page.evaluate(async (png, width) => {
        // Decoded here, not fetched: the page's policy lets it connect only to its own site.
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        const shown = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        const frame = window.larkspin.frame();
        let wrong = 0;
        for (let y = 0; y < bitmap.height; y++) {
          for (let x = 0; x < bitmap.width; x++) {
            const at = (y * bitmap.width + x) * 4;
            const from = ((y >> 1) * width + (x >> 1)) * 4;
            if (shown[at] !== frame[from + 2] || shown[at + 1] !== frame[from + 1] || shown[at + 2] !== frame[from]) wrong++;
          }
        }
        return { wrong, size: [bitmap.width, bitmap.height] };
      }, shot, width);
      assert.deepEqual(wrongOnScreen, { wrong: 0, size: [width * 2, height * 2] });

      // The page fits the picture when the window's resize reaches it: wait
      // for that (a busy machine may take a while), then look.
      await page.setViewport({ width: 700, height: 600, deviceScaleFactor: 1 });
      await page.waitForFunction(([w, h]) => {
        const canvas = document.getElementById('screen');
        return canvas.clientWidth === w && canvas.clientHeight === h;
      }, { polling: 50, timeout: 5000 }, [width, height]).catch(() => {});
      const small = await page.$eval('#screen', (canvas) => [canvas.clientWidth, canvas.clientHeight]);
      assert.deepEqual(small, [width, height], 'not at its own size in a 700 x 600 window');
    });
  },

  // The theatre: on every screen the picture is as large as it fits beside
  // or above the bar, and nothing needed to play lies outside the window.
  // Desktops get the largest whole scale with the bar below or beside,
  // whichever is larger; phones the room the touch controls leave, with
  // every control at least 44 px square, "Tap to play", no keyboard help and
  // the menu a tap away on the picture. axe-core finds nothing serious,
  // playing or paused. The screenshots go beside the test's others.
  async every_screen_fits_the_game() {
    const screens = [
      // name, window, touch, the scale and the bar's place expected
      ['laptop', 1280, 800, false, 2, 'below'],
      ['laptop-wide', 1366, 768, false, 2, null],
      ['laptop-short', 1366, 657, false, 2, 'beside'],
      ['desktop', 1920, 1080, false, 3, 'below'],
      ['phone-upright', 390, 844, true, 390 / 480, 'touch-portrait'],
      ['phone-on-its-side', 844, 390, true, 390 / 320, 'touch-landscape'],
    ];
    const shots = process.env.LARKSPIN_SCREENSHOT;
    const problems = [];
    for (const [name, width, height, touch, scale, place] of screens) {
      await withPage({ test: false, viewport: { width, height, isMobile: touch, hasTouch: touch } }, async (page) => {
        const label = `${name} (${width} x ${height})`;
        await page.waitForFunction(() => !document.getElementById('start').disabled);
        const shown = (selector) => page.$eval(selector, (element) => element.checkVisibility());
        assert.equal(await page.$eval('#start', (button) => button.textContent), touch ? 'Tap to play' : 'Click to play', label);
        assert.equal(await shown('.keys-only'), !touch, `${label}: the keyboard's help`);
        if (touch) await page.tap('#start');
        else await page.click('#start');
        await page.waitForFunction(() => document.getElementById('start').hidden);
        await sleep(500);

        const layout = await page.evaluate(() => {
          const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
          const root = document.documentElement;
          return {
            place: root.dataset.layout, scale: Number(root.dataset.scale), picture: box('screen'), bar: box('bar'),
            gap: parseFloat(getComputedStyle(document.querySelector('main')).rowGap) || 0,
            scrolls: root.scrollHeight > innerHeight || root.scrollWidth > innerWidth,
          };
        });
        if (place) assert.equal(layout.place, place, `${label}: the bar's place`);
        assert.ok(Math.abs(layout.scale - scale) < 1e-9, `${label}: the picture at ${layout.scale}x, not ${scale}x`);
        assert.equal(layout.scrolls, false, `${label}: the page scrolls`);
        const inWindow = ({ x, y, width: w, height: h }) => x >= 0 && y >= 0 && x + w <= width + 0.5 && y + h <= height + 0.5;
        assert.ok(inWindow(layout.picture), `${label}: the picture ${JSON.stringify(layout.picture)} is not all in the window`);
        if (!touch) {
          // The largest whole scale the bar leaves room for, measured from the
          // bar as laid out: one more would not fit.
          const room = layout.place === 'below'
            ? [width, height - layout.bar.height - layout.gap]
            : [width - layout.bar.width - layout.gap, height];
          assert.equal(Math.floor(Math.min(room[0] / 480, room[1] / 320)), layout.scale, `${label}: the bar leaves room for another scale`);
          assert.ok(inWindow(layout.bar), `${label}: the bar ${JSON.stringify(layout.bar)} is not all in the window`);
        }
        // Every control shown is in the window; on a phone, large enough for a finger.
        const controls = () => page.evaluate(() =>
          Array.from(document.querySelectorAll('button, input, select, a[href], [role="button"]'))
            .filter((control) => control.checkVisibility())
            .map((control) => ({ id: control.id || control.textContent.trim(), ...control.getBoundingClientRect().toJSON() })));
        const checkControls = async (when) => {
          for (const control of await controls()) {
            assert.ok(inWindow(control), `${label}, ${when}: ${control.id} at ${JSON.stringify(control)} is outside the window`);
            if (touch) {
              assert.ok(control.width >= 44 && control.height >= 44,
                `${label}, ${when}: ${control.id} is ${control.width} x ${control.height}, too small for a finger`);
            }
          }
        };
        await checkControls('playing');
        if (shots) await page.screenshot({ path: shots.replace(/\.png$/, `-${name}.png`) });
        problems.push(...(await accessibilityProblems(page)).map((problem) => `${label}, playing: ${problem}`));

        // The menu over the picture: from the Menu button on a phone, the bar's Pause elsewhere.
        if (touch) await page.tap('#menu-button');
        else await page.click('#pause');
        await page.waitForFunction(() => !document.getElementById('menu').hidden);
        assert.equal(await page.$eval('#menu-title', (title) => title.textContent), 'Paused', label);
        const menu = await page.$eval('#menu', (element) => element.getBoundingClientRect().toJSON());
        assert.ok(menu.x >= layout.picture.x - 0.5 && menu.right <= layout.picture.right + 0.5 || touch, `${label}: the menu is not over the picture`);
        if (shots) await page.screenshot({ path: shots.replace(/\.png$/, `-${name}-menu.png`) });
        if (touch) {
          // What the menu holds is reached by scrolling the menu, never the page.
          for (const control of await controls()) {
            assert.ok(control.width >= 44 && control.height >= 44, `${label}, the menu: ${control.id} is ${control.width} x ${control.height}`);
          }
        } else {
          await checkControls('the menu open');
        }
        problems.push(...(await accessibilityProblems(page)).map((problem) => `${label}, paused: ${problem}`));
        if (touch) await page.tap('#resume');
        else await page.click('#resume');
        assert.equal(await shown('#menu'), false, `${label}: Resume left the menu open`);
      });
    }
    assert.deepEqual(problems, []);
  },

  // Four pads with long names on their seats: nothing leaves the window
  // sideways, and on a desktop the whole page stays in it, the picture refitted
  // (a smaller whole factor) when the seats take more room.
  async layout_holds_long_pad_names() {
    const names = [
      'Northwind Wireless Controller for Windows and Android Gen II',
      'Kestrel Arcade Fightstick Tournament Edition Dual Mode Black',
      'Generic USB Joystick With Twin Analogue Sticks And Vibration',
      'Harbour Labs Retro Gamepad Bluetooth Low Energy Rev. 4 Blue!',
    ];
    assert.ok(names.every((padName) => padName.length === 60));
    const table = [
      { viewport: { width: 1280, height: 800 }, desktop: true, scales: null },
      // The long names make the bar taller (below) or take its width
      // (beside): the picture keeps its 2x either way.
      { viewport: { width: 1280, height: 870 }, desktop: true, scales: [2, 2] },
      { viewport: { width: 390, height: 844, isMobile: true, hasTouch: true }, desktop: false, scales: null },
    ];
    for (const { viewport, desktop, scales } of table) {
      const label = `${viewport.width} x ${viewport.height}`;
      await withPage({ viewport, beforeLoad: (page) => page.evaluateOnNewDocument(fakePads) }, async (page) => {
        const afterLayout = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        const scale = () => page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().width / canvas.width);
        await afterLayout();
        const before = await scale();
        await page.evaluate((names) => {
          names.forEach((padName, index) => {
            window.fakePads.connect(index, padName);
            window.fakePads.set(index, [0], [0, 0]);
          });
          window.larkspin.step(1);
        }, names);
        await afterLayout();
        assert.deepEqual(await page.$$eval('#seats li .who', (items) => items.map((item) => item.textContent)),
          names.map((padName) => `Pad: ${padName}`), label);
        const after = await scale();
        if (scales) assert.deepEqual([before, after], scales, `${label}: the picture's scale before and after`);
        const out = await page.evaluate((desktop) => {
          const { clientWidth, clientHeight } = document.documentElement;
          const outside = [];
          for (const element of document.querySelectorAll('main, main *')) {
            const box = element.getBoundingClientRect();
            if (box.width === 0 && box.height === 0) continue;
            if (box.left < 0 || box.right > clientWidth || (desktop && (box.top < 0 || box.bottom > clientHeight))) {
              outside.push(`${element.tagName}#${element.id}.${element.className} at ${box.left},${box.top} to ${box.right},${box.bottom}`);
            }
          }
          const { scrollWidth } = document.documentElement;
          if (scrollWidth > clientWidth) outside.push(`the page is ${scrollWidth} px wide in ${clientWidth}`);
          return outside;
        }, desktop);
        assert.deepEqual(out, [], `${label}: out of the window`);
        const touchControls = await page.$$eval('.touch-control', (controls) => controls.map((control) => control.getClientRects().length > 0));
        assert.deepEqual(touchControls, [!desktop, !desktop], `${label}: the touch controls shown only on the touch screen`);
        if (desktop) assert.ok(Number.isInteger(after), `${label}: scaled by ${after}`);
      });
    }
  },

  // "My view": the quarter of the picture of the touch player, or of the one
  // human, enlarged to the picture's room; with two humans and no touch
  // player, the whole picture.
  async my_view_shows_ones_quarter() {
    const table = [
      // Seats held before, how the player takes a seat, the port it takes, the
      // picture's size on the page in my view (a whole factor on a desktop:
      // 4 for the quarter; 1 for the whole picture once a second keyboard
      // player's seat has made the bar taller) and without. A touch player
      // alone among the page's devices gets their view by themselves.
      { viewport: { width: 844, height: 390, isMobile: true, hasTouch: true }, held: [0], take: 'touch', port: 1, mine: [585, 390], whole: [585, 390] },
      { viewport: { width: 1000, height: 760 }, held: [0, 1], take: 'KeyD', port: 2, mine: [960, 640], whole: [480, 320] },
    ];
    // The canvas against the last frame's quarter of `port` (or the whole for null).
    const canvasShows = (page, port) =>
      page.evaluate((port) => {
        const canvas = document.getElementById('screen');
        const [width, height] = port === null ? [480, 320] : [240, 160];
        if (canvas.width !== width || canvas.height !== height) return `the canvas is ${canvas.width} x ${canvas.height}`;
        const shown = canvas.getContext('2d').getImageData(0, 0, width, height).data;
        const frame = new DataView(window.larkspin.frame().buffer);
        const [x0, y0] = port === null ? [0, 0] : [(port % 2) * width, Math.floor(port / 2) * height];
        for (let y = 0; y < height; y++) {
          for (let x = 0; x < width; x++) {
            const word = frame.getUint32(((y0 + y) * 480 + x0 + x) * 4, true);
            const at = (y * width + x) * 4;
            if (shown[at] !== ((word >>> 16) & 0xff) || shown[at + 1] !== ((word >>> 8) & 0xff) || shown[at + 2] !== (word & 0xff)) {
              return `pixel ${x},${y} differs`;
            }
          }
        }
        return 'the same';
      }, port);
    for (const { viewport, held, take, port, mine, whole } of table) {
      const label = `${viewport.width} x ${viewport.height}, ${take}`;
      await withPage({ viewport }, async (page) => {
        await playGolden(page, 600);
        await page.evaluate((held) => held.forEach((p) => window.larkspin.setSeat(p, 'human')), held);
        if (take === 'touch') {
          const shoot = await (await page.$('::-p-aria(Shoot)')).boundingBox();
          await page.touchscreen.tap(shoot.x + shoot.width / 2, shoot.y + shoot.height / 2);
        } else {
          await page.click('#screen');
          await page.keyboard.press(take);
          await fromMenu(page, '#my-view');
        }
        await page.evaluate(() => window.larkspin.step(1, [0, 0, 0, 0]));
        assert.equal(await canvasShows(page, port), 'the same', `${label}: my view`);
        const size = await page.$eval('#screen', (canvas) => [canvas.getBoundingClientRect().width, canvas.getBoundingClientRect().height]);
        assert.deepEqual(size, mine, `${label}: my view's size on the page`);
        if (take !== 'touch') {
          await page.keyboard.press('ArrowUp'); // a second human: no one's view to show
          await page.evaluate(() => window.larkspin.step(1, [0, 0, 0, 0]));
          assert.equal(await canvasShows(page, null), 'the same', `${label}: two humans`);
        }
        await fromMenu(page, '#my-view');
        await page.evaluate(() => window.larkspin.step(1, [0, 0, 0, 0]));
        assert.equal(await canvasShows(page, null), 'the same', `${label}: my view off`);
        assert.deepEqual(await page.$eval('#screen', (canvas) => [canvas.getBoundingClientRect().width, canvas.getBoundingClientRect().height]),
          whole, `${label}: the whole picture's size on the page`);
      });
    }
  },

  // The Fullscreen button where the browser offers fullscreen, prefixed or
  // not; without it the button is hidden and nothing throws.
  async fullscreen_only_where_offered() {
    const table = [
      { what: 'the standard API', remove: [], shown: true },
      { what: 'only the prefixed API', remove: ['requestFullscreen'], shown: true },
      { what: 'no API', remove: ['requestFullscreen', 'webkitRequestFullscreen', 'webkitRequestFullScreen'], shown: false },
    ];
    for (const { what, remove, shown } of table) {
      const beforeLoad = (page) =>
        page.evaluateOnNewDocument((remove) => {
          for (const name of remove) delete Element.prototype[name];
        }, remove);
      await withPage({ beforeLoad }, async (page) => {
        // In the menu, with the other items.
        assert.equal(await page.$eval('#fullscreen', (button) => !button.hidden), shown, `${what}: the button shown`);
        if (!shown) {
          await page.evaluate(() => document.getElementById('fullscreen').click());
          return;
        }
        await fromMenu(page, '#fullscreen');
        await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        const [screen, window] = await page.evaluate(() => [
          document.getElementById('screen').getBoundingClientRect().toJSON(),
          [window.innerWidth, window.innerHeight],
        ]);
        assert.ok(screen.width <= window[0] && screen.height <= window[1], `${what}: the picture is larger than the screen`);
        assert.ok(screen.width * 2 > window[0] || screen.height * 2 > window[1], `${what}: the picture does not fill the screen`);
        assert.equal(await statusOf(page), '', `${what}: the page said something`);
      });
    }
  },

  // A screen reader hears the match: the live region tells the round's
  // winner and the player's own gems and hearts, never twice within a
  // second, and the picture's label follows.
  async a_screen_reader_hears_the_match() {
    await withPage({}, async (page) => {
      // The arrows' player takes P1; bots play the rest.
      await page.click('#screen');
      await page.keyboard.press('KeyX');
      await page.evaluate(() => {
        for (const port of [1, 2, 3]) window.larkspin.setSeat(port, 'bot');
        window.told = [];
        new MutationObserver(() => window.told.push([performance.now(), document.getElementById('announce').textContent]))
          .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
      });
      assert.equal(await page.$eval('#announce', (region) => region.getAttribute('aria-live')), 'polite');
      // Frames in steps of a tenth of a second, as a player would see them go by, to the first round's end.
      let summary = null;
      for (let step = 0; step < 400 && !summary?.roundOver; step++) {
        summary = await page.evaluate(() => {
          window.larkspin.step(60, [0, 0, 0, 0]);
          return window.larkspin.summary();
        });
        await sleep(100);
      }
      assert.ok(summary.roundOver, 'no round was won');
      await sleep(1100);
      await page.evaluate(() => window.larkspin.step(1, [0, 0, 0, 0]));
      const told = await page.evaluate(() => window.told);
      const texts = told.map(([, text]) => text);
      assert.ok(texts.includes(`P${summary.winner + 1} wins round 1.`) ||
        texts.at(-1).startsWith(`P${summary.winner + 1} wins round 1.`), `the win was not told: ${JSON.stringify(texts)}`);
      assert.ok(texts.some((text) => /You, P1: \d+ gems?, \d+ hearts?\./.test(text)), `P1's gems and hearts were not told: ${JSON.stringify(texts)}`);
      told.slice(1).forEach(([at], i) => assert.ok(at - told[i][0] >= 999, `told twice within ${at - told[i][0]} ms`));
      assert.match(await page.$eval('#screen', (canvas) => canvas.getAttribute('aria-label')), /^The match, round 1: P1 \d+ gems \d+ hearts, /);
    });
  },
};

await runCase(cases);
