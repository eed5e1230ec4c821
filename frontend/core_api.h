// The 25 entry points of a libretro core, listed once. Everything that names
// them all (CoreLibrary's members, open_core's look-ups, linked_core, the test
// proxy core's forwarders, the allocation test's wrappers) expands this list:
//
//     X(result, name, parameters, arguments)   for   result retro_<name> parameters
//
// e.g. X(bool, serialize, (void* data, size_t size), (data, size)). The
// arguments repeat the parameters' names, so that a forwarder can be written
// as `result name parameters { return target.name arguments; }`.
// core/exports.map lists the same names for the linker; a test holds the two alike.
#pragma once

#include <libretro.h>

#define LIBRETRO_ENTRY_POINTS(X)                                                                          \
    X(unsigned, api_version, (void), ())                                                                  \
    X(void, set_environment, (retro_environment_t callback), (callback))                                  \
    X(void, set_video_refresh, (retro_video_refresh_t callback), (callback))                              \
    X(void, set_audio_sample, (retro_audio_sample_t callback), (callback))                                \
    X(void, set_audio_sample_batch, (retro_audio_sample_batch_t callback), (callback))                    \
    X(void, set_input_poll, (retro_input_poll_t callback), (callback))                                    \
    X(void, set_input_state, (retro_input_state_t callback), (callback))                                  \
    X(void, init, (void), ())                                                                             \
    X(void, deinit, (void), ())                                                                           \
    X(void, get_system_info, (retro_system_info * info), (info))                                          \
    X(void, get_system_av_info, (retro_system_av_info * info), (info))                                    \
    X(void, set_controller_port_device, (unsigned port, unsigned device), (port, device))                 \
    X(void, reset, (void), ())                                                                            \
    X(bool, load_game, (const retro_game_info* game), (game))                                             \
    X(bool, load_game_special, (unsigned type, const retro_game_info* info, size_t count), (type, info, count)) \
    X(void, unload_game, (void), ())                                                                      \
    X(void, run, (void), ())                                                                              \
    X(size_t, serialize_size, (void), ())                                                                 \
    X(bool, serialize, (void* data, size_t size), (data, size))                                           \
    X(bool, unserialize, (const void* data, size_t size), (data, size))                                   \
    X(void, cheat_reset, (void), ())                                                                      \
    X(void, cheat_set, (unsigned index, bool enabled, const char* code), (index, enabled, code))          \
    X(unsigned, get_region, (void), ())                                                                   \
    X(void*, get_memory_data, (unsigned id), (id))                                                        \
    X(size_t, get_memory_size, (unsigned id), (id))

namespace frontend {

// "retro_api_version", ... in the order above.
inline constexpr const char* entry_point_names[] = {
#define FRONTEND_ENTRY_POINT_NAME(result, name, parameters, arguments) "retro_" #name,
    LIBRETRO_ENTRY_POINTS(FRONTEND_ENTRY_POINT_NAME)
#undef FRONTEND_ENTRY_POINT_NAME
};
static_assert(sizeof entry_point_names / sizeof entry_point_names[0] == 25, "a libretro core has 25 entry points");

}  // namespace frontend
