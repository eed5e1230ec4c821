// A libretro core as 25 plain function pointers: loaded from a shared library
// (dlopen, or LoadLibrary on Windows), or filled in from a core linked into
// the program. The frontend always calls the core through these.
#pragma once

#include <libretro.h>

#include <string>

namespace frontend {

struct CoreLibrary {
    void* handle = nullptr;  // the loaded library; null for a linked-in core
    std::string private_copy;  // a copy of the library to delete once closed; empty when none is left
    unsigned (*api_version)() = nullptr;
    void (*set_environment)(retro_environment_t) = nullptr;
    void (*set_video_refresh)(retro_video_refresh_t) = nullptr;
    void (*set_audio_sample)(retro_audio_sample_t) = nullptr;
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t) = nullptr;
    void (*set_input_poll)(retro_input_poll_t) = nullptr;
    void (*set_input_state)(retro_input_state_t) = nullptr;
    void (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*get_system_info)(retro_system_info*) = nullptr;
    void (*get_system_av_info)(retro_system_av_info*) = nullptr;
    void (*set_controller_port_device)(unsigned, unsigned) = nullptr;
    void (*reset)() = nullptr;
    bool (*load_game)(const retro_game_info*) = nullptr;
    bool (*load_game_special)(unsigned, const retro_game_info*, size_t) = nullptr;
    void (*unload_game)() = nullptr;
    void (*run)() = nullptr;
    size_t (*serialize_size)() = nullptr;
    bool (*serialize)(void*, size_t) = nullptr;
    bool (*unserialize)(const void*, size_t) = nullptr;
    void (*cheat_reset)() = nullptr;
    void (*cheat_set)(unsigned, bool, const char*) = nullptr;
    unsigned (*get_region)() = nullptr;
    void* (*get_memory_data)(unsigned) = nullptr;
    size_t (*get_memory_size)(unsigned) = nullptr;
};

// Opens the core at path and resolves all 25 entry points. On failure returns
// false with the reason in error and leaves nothing open.
bool open_core(const std::string& path, CoreLibrary& core, std::string& error);

// Opens a private copy of the core, so that its static state starts from
// zero even when the same library is already loaded in this process.
bool open_fresh_core(const std::string& path, CoreLibrary& core, std::string& error);

// Closes a loaded core (a linked-in one has nothing to close).
void close_core(CoreLibrary& core);

// The entry points of a core linked into this program.
inline CoreLibrary linked_core() {
    CoreLibrary c;
    c.api_version = retro_api_version;
    c.set_environment = retro_set_environment;
    c.set_video_refresh = retro_set_video_refresh;
    c.set_audio_sample = retro_set_audio_sample;
    c.set_audio_sample_batch = retro_set_audio_sample_batch;
    c.set_input_poll = retro_set_input_poll;
    c.set_input_state = retro_set_input_state;
    c.init = retro_init;
    c.deinit = retro_deinit;
    c.get_system_info = retro_get_system_info;
    c.get_system_av_info = retro_get_system_av_info;
    c.set_controller_port_device = retro_set_controller_port_device;
    c.reset = retro_reset;
    c.load_game = retro_load_game;
    c.load_game_special = retro_load_game_special;
    c.unload_game = retro_unload_game;
    c.run = retro_run;
    c.serialize_size = retro_serialize_size;
    c.serialize = retro_serialize;
    c.unserialize = retro_unserialize;
    c.cheat_reset = retro_cheat_reset;
    c.cheat_set = retro_cheat_set;
    c.get_region = retro_get_region;
    c.get_memory_data = retro_get_memory_data;
    c.get_memory_size = retro_get_memory_size;
    return c;
}

}  // namespace frontend
