/*
 * Turns a shared library into a filled CoreLibrary by looking up each libretro entry point by
 * name, with the platform's loader hidden behind a few small helpers. open_core loads, resolves
 * into a local table and hands it over only once complete. open_fresh_core runs the same path on a
 * temporary copy of the library. close_core undoes either one and leaves the CoreLibrary empty, so
 * closing it again does nothing.
 */
#include "core_library.h"

#include <cstdint>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <filesystem>

namespace frontend {
namespace {

namespace fs = std::filesystem;

// The platform's shared libraries: open, look up, close.
#ifdef _WIN32

constexpr const char* library_suffix = ".dll";
// Windows keeps a loaded library's file open: a private copy can only be
// deleted once the core is closed.
constexpr bool copy_deletable_while_loaded = false;

void* load_library(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryW(fs::path(path).make_preferred().c_str());
    if (module == nullptr) {
        // Read straight after the failed load, before another system call can replace the code.
        const DWORD code = GetLastError();
        char reason[256] = "";
        // Without inserts ignored, a system message holding %1 would look for arguments that are
        // not passed. When no text is found, reason stays empty and the number is shown instead.
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, reason,
                       sizeof reason, nullptr);
        error = "cannot load " + path + ": " + (reason[0] != '\0' ? reason : "error " + std::to_string(code));
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    }
    return module;
}

void* find_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void unload_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

unsigned long process_id() { return GetCurrentProcessId(); }

#else

constexpr const char* library_suffix = ".so";
// The mapping stays valid after the file is gone.
constexpr bool copy_deletable_while_loaded = true;

void* load_library(const std::string& path, std::string& error) {
    // RTLD_NOW makes a missing dependency symbol fail here rather than in the middle of a run.
    // RTLD_LOCAL keeps this core's retro_ names from satisfying look-ups of libraries loaded
    // later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : ("cannot open " + path);
    }
    return handle;
}

void* find_symbol(void* handle, const char* name) { return dlsym(handle, name); }

void unload_library(void* handle) { dlclose(handle); }

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

#endif

// Fn is deduced from the member being filled, so each pointer is cast to its own signature. The
// look-up knows only the name: a core built with other parameters would still resolve.
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& out, std::string& error) {
    void* symbol = find_symbol(handle, name);
    if (symbol == nullptr) {
        error = std::string("the core lacks ") + name;
        return false;
    }
    out = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

bool open_core(const std::string& path, CoreLibrary& core, std::string& error) {
    // Forgets whatever core held, without unloading it, so an open library must go through
    // close_core first. After a failure the caller sees null pointers.
    core = CoreLibrary{};
    void* handle = load_library(path, error);
    if (handle == nullptr) return false;
    CoreLibrary c;
    c.handle = handle;
#define FRONTEND_RESOLVE(result, name, parameters, arguments) &&resolve(handle, "retro_" #name, c.name, error)
    // Expands to true && resolve(...) && resolve(...) and so on, which stops at the first missing
    // name. A core without retro_run therefore gives "the core lacks retro_run".
    const bool ok = true LIBRETRO_ENTRY_POINTS(FRONTEND_RESOLVE);
#undef FRONTEND_RESOLVE
    if (!ok) {
        unload_library(handle);
        return false;
    }
    core = c;
    return true;
}

bool open_fresh_core(const std::string& path, CoreLibrary& core, std::string& error) {
    // Named for the process, for this copy of the frontend's own code (one
    // process may hold several, each counting from one: RetroArch loading a
    // core built on this frontend twice) and for the count.
    static int copies = 0;
    const auto code = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&copies));
    const fs::path copy = fs::temp_directory_path() / ("libretro-core-" + std::to_string(process_id()) + "-" +
                                                       std::to_string(code) + "-" + std::to_string(++copies) +
                                                       library_suffix);
    std::error_code ec;
    // The loader hands back the existing mapping when the same file is opened twice; a file of its
    // own gets a new mapping with its own static data.
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + path + ": " + ec.message();
        return false;
    }
    const bool ok = open_core(copy.string(), core, error);
    if (ok && !copy_deletable_while_loaded) {
        core.private_copy = copy.string();
    } else {
        // Reached after a failed open, or where the mapping outlives its file. The result in ec is
        // ignored, as a leftover copy does not change whether the core opened.
        fs::remove(copy, ec);
    }
    return ok;
}

void close_core(CoreLibrary& core) {
    // Unloading comes before the deletion below, because Windows refuses to delete a library that
    // is still loaded.
    if (core.handle != nullptr) unload_library(core.handle);
    if (!core.private_copy.empty()) {
        std::error_code ec;
        fs::remove(core.private_copy, ec);
    }
    core = CoreLibrary{};
}

}  // namespace frontend
