// How the four RetroPads become the players' inputs: up, down, left, right,
// and fire for A or B. Five queries per port, six when A is not held (B is
// asked only then), ports in order. One of the core layer's public headers:
// the frame cycle asks the frontend through it, and tools that feed the match
// step directly (the step benchmark) take the same rule from here rather
// than a copy of it. It needs only libretro.h and the step's PlayerInput.
#pragma once

#include <libretro.h>

#include <cstring>

#include "sim/step.h"

namespace larkspin {

// pressed(port, button) answers whether a RetroPad button is held.
template <typename Pressed>
void read_inputs(Pressed&& pressed, PlayerInput (&inputs)[player_count]) {
    std::memset(inputs, 0, sizeof inputs);
    for (unsigned port = 0; port < player_count; ++port) {
        PlayerInput& in = inputs[port];
        in.up = pressed(port, RETRO_DEVICE_ID_JOYPAD_UP);
        in.down = pressed(port, RETRO_DEVICE_ID_JOYPAD_DOWN);
        in.left = pressed(port, RETRO_DEVICE_ID_JOYPAD_LEFT);
        in.right = pressed(port, RETRO_DEVICE_ID_JOYPAD_RIGHT);
        in.fire = pressed(port, RETRO_DEVICE_ID_JOYPAD_A) || pressed(port, RETRO_DEVICE_ID_JOYPAD_B);
    }
}

}  // namespace larkspin
