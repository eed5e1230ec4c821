// The picture on the page: the core's XRGB8888 frame on a 480 x 320 canvas,
// and its size on the page. On a desktop it is shown at a whole multiple of
// its size in device pixels, so every pixel of the game stays a crisp square;
// on a touch screen it takes the space the screen has beside (landscape) or
// above (portrait) the touch controls, and so does a window too small for
// the picture at its own size.
import { quarterOf, screenWidth, screenHeight } from './core.js';

// `viewOf()`: the port whose quarter of the picture "my view" shows enlarged,
// or null for the whole picture (each player's view is a quarter: P1 top
// left, P2 top right, P3 bottom left, P4 bottom right).
export function createScreen(canvas, viewOf = () => null) {
  const context = canvas.getContext('2d', { alpha: false });
  let image = null; // the ImageData over the last picture shown: made once for the core's one view
  let room = null; // the last fit's arguments, for a picture that changes size
  // The factor, in device pixels, at which the picture just fits `width` x `height` CSS pixels.
  const exactScale = (width, height) => {
    const ratio = window.devicePixelRatio || 1;
    return Math.max(0, Math.min((width * ratio) / canvas.width, (height * ratio) / canvas.height));
  };

  const screen = {
    // `rgba`: the core's picture as the canvas takes it (core.js's picture()).
    show(rgba) {
      if (image?.data !== rgba) image = new ImageData(rgba, screenWidth, screenHeight);
      const port = viewOf();
      const view = port === null ? { x: 0, y: 0, width: screenWidth, height: screenHeight } : quarterOf(port);
      const { width, height } = view;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        if (room) screen.fit(...room);
      }
      context.putImageData(image, -view.x, -view.y, view.x, view.y, width, height);
    },
    // Scales the canvas to fit `width` x `height` CSS pixels: by the largest
    // whole factor in device pixels, or with `fractional` (or when not even
    // the picture's own size fits) exactly to the space. Returns the scale.
    fit(width, height, { fractional = false } = {}) {
      room = [width, height, { fractional }];
      const ratio = window.devicePixelRatio || 1;
      const exact = exactScale(width, height);
      const factor = fractional || exact < 1 ? exact : Math.floor(exact);
      canvas.style.width = `${(canvas.width * factor) / ratio}px`;
      canvas.style.height = `${(canvas.height * factor) / ratio}px`;
      return factor;
    },
    // The largest whole scale at which the picture fits `width` x `height`
    // CSS pixels (0 when not even its own size does), as fit() would take it.
    wholeScale: (width, height) => Math.floor(exactScale(width, height)),
  };
  return screen;
}

// The touch controls' room: a column beside the picture in landscape, a row
// below it in portrait (CSS pixels; style.css sizes the controls to fit).
export const touchSide = 128;
export const touchRow = 144;

// The element in fullscreen, with or without the browser's prefix.
export const fullscreenElement = () => document.fullscreenElement ?? document.webkitFullscreenElement ?? null;

// Keeps the picture fitted to the window: on resizes (the on-screen
// keyboard's too), on fullscreen, and whenever the bar changes size. On a
// desktop the picture takes the largest whole scale at which it and the bar
// fit the window, the bar below it or beside it, whichever lets the picture
// grow (below when both do as well). On a touch screen the picture takes the
// room the touch controls leave it, fractionally; in landscape the bar goes
// into the menu (`menu`), so that nothing needed to play is off the screen.
// `touch()` says whether the touch layout is on. The layout shows on the
// root element as the classes `touch`, `landscape`, `portrait`, `bar-below`
// and `bar-beside`, and as data-layout and data-scale (for the tests).
export function keepFitted(screen, { stage, main, bar, menu }, touch) {
  const root = document.documentElement;
  const home = { parent: bar.parentNode, next: bar.nextSibling }; // where the bar goes back to
  const setLayout = (layout) => {
    root.classList.toggle('bar-below', layout === 'below');
    root.classList.toggle('bar-beside', layout === 'beside');
    root.dataset.layout = layout;
  };
  // The window without its scroll bars, the on-screen keyboard and the
  // safe-area insets (main's padding).
  function room() {
    const style = getComputedStyle(main);
    const padding = (side) => parseFloat(style[`padding${side}`]) || 0;
    const height = Math.min(root.clientHeight, window.visualViewport?.height ?? Infinity);
    return [root.clientWidth - padding('Left') - padding('Right'), height - padding('Top') - padding('Bottom')];
  }
  const gap = () => parseFloat(getComputedStyle(main).rowGap) || 0;

  function fit() {
    const onTouch = touch();
    const landscape = root.clientWidth > root.clientHeight;
    root.classList.toggle('touch', onTouch);
    root.classList.toggle('landscape', onTouch && landscape);
    root.classList.toggle('portrait', onTouch && !landscape);
    const barInMenu = onTouch && landscape;
    if (barInMenu && bar.parentNode !== menu) menu.prepend(bar);
    if (!barInMenu && bar.parentNode !== home.parent) home.parent.insertBefore(bar, home.next);
    const [width, height] = room();
    stage.style.height = onTouch && landscape ? `${height}px` : '';
    let scale;
    if (onTouch) {
      setLayout(landscape ? 'touch-landscape' : 'touch-portrait');
      if (landscape) scale = screen.fit(width - 2 * touchSide, height, { fractional: true });
      else scale = screen.fit(width, height - touchRow - gap() - bar.offsetHeight, { fractional: true });
    } else if (fullscreenElement() === stage) {
      scale = screen.fit(width, height);
    } else {
      // The bar below, then beside: the room each leaves the picture.
      const rooms = ['below', 'beside'].map((layout) => {
        setLayout(layout);
        const box = bar.getBoundingClientRect();
        return { layout, room: layout === 'below' ? [width, height - box.height - gap()] : [width - box.width - gap(), height] };
      });
      const best = rooms.reduce((a, b) => (screen.wholeScale(...b.room) > screen.wholeScale(...a.room) ? b : a));
      setLayout(best.layout);
      scale = screen.fit(...best.room);
    }
    root.dataset.scale = String(scale);
  }
  window.addEventListener('resize', fit);
  window.visualViewport?.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  document.addEventListener('webkitfullscreenchange', fit);
  // The bar does not depend on the picture's size: no loop.
  new ResizeObserver(() => fit()).observe(bar);
  fit();
  return fit;
}
