// Loading a libretro core with dlopen: the 25 entry points as plain function
// pointers. The host never links the core in; it always goes through these.
#pragma once

#include <libretro.h>

#include <string>

namespace host {

struct CoreLibrary {
    void* handle = nullptr;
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

void close_core(CoreLibrary& core);

// The core built alongside this host.
std::string default_core_path();

}  // namespace host
