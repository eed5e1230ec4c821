// RetroPad buttons as pad masks: a pad is a bitmask with bit n set while the
// button with libretro's id n (RETRO_DEVICE_ID_JOYPAD_*) is held. The one
// table of these bits in C++, for the tools, tests, benchmarks and fuzz
// targets; the core itself asks for buttons by id through libretro.
#pragma once

#include <libretro.h>

#include "frontend/toolkit.h"

namespace frontend::retropad {

inline constexpr PadMask b = 1u << RETRO_DEVICE_ID_JOYPAD_B;
inline constexpr PadMask up = 1u << RETRO_DEVICE_ID_JOYPAD_UP;
inline constexpr PadMask down = 1u << RETRO_DEVICE_ID_JOYPAD_DOWN;
inline constexpr PadMask left = 1u << RETRO_DEVICE_ID_JOYPAD_LEFT;
inline constexpr PadMask right = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT;
inline constexpr PadMask a = 1u << RETRO_DEVICE_ID_JOYPAD_A;

// The six buttons larkspin reads, in the order up, down, left, right, A, B.
inline constexpr PadMask buttons[] = {up, down, left, right, a, b};

}  // namespace frontend::retropad
