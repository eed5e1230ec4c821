// RetroPad buttons as the core reads them: a pad is a bitmask, bit i for
// libretro's RETRO_DEVICE_ID_JOYPAD id i. The one table of these bits in
// JavaScript, for the page's controls, the test interface and the tests.
export const button = Object.freeze({ b: 1 << 0, up: 1 << 4, down: 1 << 5, left: 1 << 6, right: 1 << 7, a: 1 << 8 });
