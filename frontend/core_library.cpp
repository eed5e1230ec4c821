#include "core_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace frontend {
namespace {

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& out, std::string& error) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        error = std::string("the core lacks ") + name;
        return false;
    }
    out = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

bool open_core(const std::string& path, CoreLibrary& core, std::string& error) {
    core = CoreLibrary{};
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : ("cannot open " + path);
        return false;
    }
    CoreLibrary c;
    c.handle = handle;
    const bool ok = resolve(handle, "retro_api_version", c.api_version, error) &&
                    resolve(handle, "retro_set_environment", c.set_environment, error) &&
                    resolve(handle, "retro_set_video_refresh", c.set_video_refresh, error) &&
                    resolve(handle, "retro_set_audio_sample", c.set_audio_sample, error) &&
                    resolve(handle, "retro_set_audio_sample_batch", c.set_audio_sample_batch, error) &&
                    resolve(handle, "retro_set_input_poll", c.set_input_poll, error) &&
                    resolve(handle, "retro_set_input_state", c.set_input_state, error) &&
                    resolve(handle, "retro_init", c.init, error) &&
                    resolve(handle, "retro_deinit", c.deinit, error) &&
                    resolve(handle, "retro_get_system_info", c.get_system_info, error) &&
                    resolve(handle, "retro_get_system_av_info", c.get_system_av_info, error) &&
                    resolve(handle, "retro_set_controller_port_device", c.set_controller_port_device, error) &&
                    resolve(handle, "retro_reset", c.reset, error) &&
                    resolve(handle, "retro_load_game", c.load_game, error) &&
                    resolve(handle, "retro_load_game_special", c.load_game_special, error) &&
                    resolve(handle, "retro_unload_game", c.unload_game, error) &&
                    resolve(handle, "retro_run", c.run, error) &&
                    resolve(handle, "retro_serialize_size", c.serialize_size, error) &&
                    resolve(handle, "retro_serialize", c.serialize, error) &&
                    resolve(handle, "retro_unserialize", c.unserialize, error) &&
                    resolve(handle, "retro_cheat_reset", c.cheat_reset, error) &&
                    resolve(handle, "retro_cheat_set", c.cheat_set, error) &&
                    resolve(handle, "retro_get_region", c.get_region, error) &&
                    resolve(handle, "retro_get_memory_data", c.get_memory_data, error) &&
                    resolve(handle, "retro_get_memory_size", c.get_memory_size, error);
    if (!ok) {
        dlclose(handle);
        return false;
    }
    core = c;
    return true;
}

bool open_fresh_core(const std::string& path, CoreLibrary& core, std::string& error) {
    namespace fs = std::filesystem;
    static int copies = 0;
    const fs::path copy = fs::temp_directory_path() /
                          ("larkspin-core-" + std::to_string(getpid()) + "-" + std::to_string(++copies) + ".so");
    std::error_code ec;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + path + ": " + ec.message();
        return false;
    }
    const bool ok = open_core(copy.string(), core, error);
    fs::remove(copy, ec);  // the mapping stays valid after the file is gone
    return ok;
}

void close_core(CoreLibrary& core) {
    if (core.handle != nullptr) dlclose(core.handle);
    core = CoreLibrary{};
}

}  // namespace frontend
