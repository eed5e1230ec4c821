// The 25 libretro entry points and the frame cycle. This is the only file the
// frontend talks to; it owns the order of a frame.
#include <libretro.h>

#include <cstring>

#include "core/context.h"
#include "core/log.h"
#include "core/read_inputs.h"
#include "core/savestate.h"
#include "gfx/picture_sheet.h"
#include "gfx/views.h"
#include "sim/round.h"
#include "sim/step.h"
#include "sound/mixer.h"

namespace larkspin {

// Static storage starts zeroed, so the callbacks are null until the frontend sets them and
// log_printf stays null without a log interface.
CoreContext core;

namespace {

const retro_controller_description retropad = {"RetroPad", RETRO_DEVICE_JOYPAD};

// One entry for each of the four ports, then the zeroed entry that ends the list for the frontend.
const retro_controller_info controller_info[player_count + 1] = {
    {&retropad, 1}, {&retropad, 1}, {&retropad, 1}, {&retropad, 1}, {nullptr, 0},
};

#define LARKSPIN_PORT_BUTTONS(port)                                             \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},            \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},        \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},        \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},      \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Shoot"},          \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Shoot"}

// Six buttons on four ports make 24 entries; the 25th, with its null description, ends the list.
const retro_input_descriptor input_descriptors[player_count * 6 + 1] = {
    LARKSPIN_PORT_BUTTONS(0), LARKSPIN_PORT_BUTTONS(1), LARKSPIN_PORT_BUTTONS(2),
    LARKSPIN_PORT_BUTTONS(3), {0, 0, 0, 0, nullptr},
};
#undef LARKSPIN_PORT_BUTTONS

// Handed to read_inputs as its button source. It needs input_state to be set, and input_poll to
// have run in this frame for fresh answers.
bool pressed(unsigned port, unsigned button) {
    return core.input_state(port, RETRO_DEVICE_JOYPAD, 0, button) != 0;
}

}  // namespace
}  // namespace larkspin

using namespace larkspin;

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

// libretro calls this before retro_init, so logging is in place by the time the pictures are
// built.
RETRO_API void retro_set_environment(retro_environment_t cb) {
    core.environment = cb;
    bool no_game = true;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(controller_info));
    retro_log_callback logging = {nullptr};
    if (cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging)) core.log_printf = logging.log;
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { core.video_refresh = cb; }
// The single-sample callback is dropped because retro_run sends its sound in batches.
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { core.audio_sample_batch = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { core.input_poll = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { core.input_state = cb; }

// retro_init can't return a failure, so the result is kept in pictures_ok and retro_load_game
// refuses on it.
RETRO_API void retro_init(void) {
    core.pictures_ok = build_pictures(core.sheet);
    if (!core.pictures_ok) log_message(RETRO_LOG_ERROR, "the pictures are malformed (see stderr)");
}

RETRO_API void retro_deinit(void) {}

RETRO_API void retro_get_system_info(retro_system_info* info) {
    info->library_name = "larkspin";
    info->library_version = LARKSPIN_VERSION;  // the project's version, set by the build
    info->valid_extensions = "";
    info->need_fullpath = false;
    info->block_extract = false;
}

// These rates mean 48000 / 60 = 800 stereo frames of sound per retro_run. The maximum size equals
// the base size because video_refresh is always given the same dimensions.
RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    info->geometry.base_width = screen_width;
    info->geometry.base_height = screen_height;
    info->geometry.max_width = screen_width;
    info->geometry.max_height = screen_height;
    info->geometry.aspect_ratio = 1.5f;
    info->timing.fps = 60.0;
    info->timing.sample_rate = 48000.0;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset(void) { reset_match(core.match, match_seed); }

// The game info is ignored, as the core runs without content.
RETRO_API bool retro_load_game(const retro_game_info*) {
    if (!core.pictures_ok) return false;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    // libretro's default format has 16-bit pixels, while the framebuffer holds 32-bit words, so a
    // refusal must stop the load.
    if (!core.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        log_message(RETRO_LOG_ERROR, "the frontend doesn't take XRGB8888");
        return false;
    }
    core.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(input_descriptors));
    reset_match(core.match, match_seed);
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }
RETRO_API void retro_unload_game(void) {}

// The order matters. Polling comes first so that pressed sees this frame's buttons, and the step
// comes before picture and sound so that both show its result. mix_audio advances the voices
// inside core.match, so a savestate taken between frames also holds how far the sound has come.
RETRO_API void retro_run(void) {
    core.input_poll();
    PlayerInput inputs[player_count];
    read_inputs(pressed, inputs);
    step_match(core.match, inputs);
    render_views(core.match, core.sheet, core.framebuffer);
    // The last argument is the pitch in bytes, not pixels: 480 words of 4 bytes make 1920.
    core.video_refresh(core.framebuffer, screen_width, screen_height, screen_width * sizeof(std::uint32_t));
    mix_audio(core.match.sound, core.audio_buffer);
    core.audio_sample_batch(core.audio_buffer, frames_per_mix);
}

// A constant, so a buffer sized once fits throughout the session.
RETRO_API size_t retro_serialize_size(void) { return savestate_size; }

RETRO_API bool retro_serialize(void* data, size_t size) { return write_savestate(core.match, data, size); }

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    // A foreign state is logged, while a short buffer is refused silently; the frontend gets false
    // for both.
    switch (read_savestate(core.match, data, size)) {
        case LoadResult::loaded:
            return true;
        case LoadResult::not_ours:
            log_message(RETRO_LOG_WARN, "not a savestate of this larkspin");
            return false;
        case LoadResult::too_small:
            break;
    }
    return false;
}

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}
// Goes with the 60 frames per second reported above.
RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }
// Null and size 0 together tell the frontend that no memory is exposed; the match travels through
// savestates alone.
RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }
