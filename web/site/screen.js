// The picture on the page: the core's XRGB8888 frame on a 480 x 320 canvas,
// shown at a whole multiple of its size in device pixels, so every pixel of
// the game stays a crisp square.
import { screenWidth, screenHeight } from './core.js';

export function createScreen(canvas) {
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(screenWidth, screenHeight);
  const rgba = new Uint32Array(image.data.buffer);

  return {
    // `xrgb`: the core's frame as bytes (words 0xXXRRGGBB, little-endian).
    show(xrgb) {
      const words = new Uint32Array(xrgb.buffer, xrgb.byteOffset, screenWidth * screenHeight);
      for (let i = 0; i < words.length; i++) {
        const w = words[i];
        // ImageData bytes are R, G, B, A: as a little-endian word 0xAABBGGRR.
        rgba[i] = 0xff000000 | ((w & 0xff) << 16) | (w & 0xff00) | ((w >>> 16) & 0xff);
      }
      context.putImageData(image, 0, 0);
    },
    // Scales the canvas to the largest whole factor that fits `width` x `height` CSS pixels.
    fit(width, height) {
      const ratio = window.devicePixelRatio || 1;
      const factor = Math.max(1, Math.floor(Math.min((width * ratio) / screenWidth, (height * ratio) / screenHeight)));
      canvas.style.width = `${(screenWidth * factor) / ratio}px`;
      canvas.style.height = `${(screenHeight * factor) / ratio}px`;
      return factor;
    },
  };
}
