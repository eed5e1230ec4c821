// The picture on the page: the core's XRGB8888 frame on a 480 x 320 canvas,
// and its size on the page. On a desktop it is shown at a whole multiple of
// its size in device pixels, so every pixel of the game stays a crisp square;
// on a touch screen it takes the space the screen has beside (landscape) or
// above (portrait) the touch controls, and so does a window too small for
// the picture at its own size.
import { screenWidth, screenHeight } from './core.js';

// `viewOf()`: the port whose quarter of the picture "my view" shows enlarged,
// or null for the whole picture (each player's view is a quarter: P1 top
// left, P2 top right, P3 bottom left, P4 bottom right).
export function createScreen(canvas, viewOf = () => null) {
  const context = canvas.getContext('2d', { alpha: false });
  let image = null; // the ImageData over the last picture shown: made once for the core's one view
  let room = null; // the last fit's arguments, for a picture that changes size

  const screen = {
    // `rgba`: the core's picture as the canvas takes it (core.js's picture()).
    show(rgba) {
      if (image?.data !== rgba) image = new ImageData(rgba, screenWidth, screenHeight);
      const port = viewOf();
      const width = port === null ? screenWidth : screenWidth / 2;
      const height = port === null ? screenHeight : screenHeight / 2;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        if (room) screen.fit(...room);
      }
      if (port === null) {
        context.putImageData(image, 0, 0);
      } else {
        const x = (port % 2) * width;
        const y = Math.floor(port / 2) * height;
        context.putImageData(image, -x, -y, x, y, width, height);
      }
    },
    // Scales the canvas to fit `width` x `height` CSS pixels: by the largest
    // whole factor in device pixels, or with `fractional` (or when not even
    // the picture's own size fits) exactly to the space. Returns the scale.
    fit(width, height, { fractional = false } = {}) {
      room = [width, height, { fractional }];
      const ratio = window.devicePixelRatio || 1;
      const exact = Math.max(0, Math.min((width * ratio) / canvas.width, (height * ratio) / canvas.height));
      const factor = fractional || exact < 1 ? exact : Math.floor(exact);
      canvas.style.width = `${(canvas.width * factor) / ratio}px`;
      canvas.style.height = `${(canvas.height * factor) / ratio}px`;
      return factor;
    },
  };
  return screen;
}

// The touch controls' room: a column beside the picture in landscape, a row
// below it in portrait (CSS pixels; style.css sizes the controls to fit).
export const touchSide = 128;
export const touchRow = 144;

// The element in fullscreen, with or without the browser's prefix.
export const fullscreenElement = () => document.fullscreenElement ?? document.webkitFullscreenElement ?? null;

// Keeps the picture fitted to the page: on resizes, on fullscreen, and
// whenever the page's other parts (the help, the buttons, the seats, the
// status) change size. `stage` holds the picture (and the touch controls),
// `main` the whole page; `touch()` says whether the touch layout is on.
// The layout shows on the root element as the classes `touch`, `landscape`
// and `portrait`.
export function keepFitted(screen, stage, main, touch) {
  const root = document.documentElement;
  function fit() {
    const onTouch = touch();
    const landscape = root.clientWidth > root.clientHeight;
    root.classList.toggle('touch', onTouch);
    root.classList.toggle('landscape', onTouch && landscape);
    root.classList.toggle('portrait', onTouch && !landscape);
    // The window without its scroll bars.
    const width = root.clientWidth;
    const height = root.clientHeight;
    stage.style.height = onTouch && landscape ? `${height}px` : '';
    if (onTouch && landscape) {
      screen.fit(width - 2 * touchSide, height, { fractional: true });
    } else if (onTouch) {
      screen.fit(width, height - touchRow, { fractional: true });
    } else if (fullscreenElement() === stage) {
      screen.fit(width, height);
    } else {
      // What the page shows besides the picture: the help lines, the buttons, the status.
      const style = getComputedStyle(main);
      const padding = (side) => parseFloat(style[`padding${side}`]) || 0;
      const rest = main.offsetHeight - stage.offsetHeight - padding('Top') - padding('Bottom');
      screen.fit(main.clientWidth - padding('Left') - padding('Right'), height - rest - padding('Top') - padding('Bottom'));
    }
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  document.addEventListener('webkitfullscreenchange', fit);
  // The parts around the picture do not depend on its size: no loop.
  const observer = new ResizeObserver(() => fit());
  for (const part of main.children) if (part !== stage) observer.observe(part);
  fit();
  return fit;
}
