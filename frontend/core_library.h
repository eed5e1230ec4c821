// A libretro core as 25 plain function pointers: loaded from a shared library
// (dlopen, or LoadLibrary on Windows), or filled in from a core linked into
// the program. The frontend always calls the core through these.
#pragma once

#include <libretro.h>

#include <string>

#include "core_api.h"

namespace frontend {

struct CoreLibrary {
    void* handle = nullptr;  // the loaded library; null for a linked-in core
    std::string private_copy;  // a copy of the library to delete once closed; empty when none is left
#define FRONTEND_CORE_MEMBER(result, name, parameters, arguments) result(*name) parameters = nullptr;
    LIBRETRO_ENTRY_POINTS(FRONTEND_CORE_MEMBER)
#undef FRONTEND_CORE_MEMBER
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
#define FRONTEND_LINKED(result, name, parameters, arguments) c.name = retro_##name;
    LIBRETRO_ENTRY_POINTS(FRONTEND_LINKED)
#undef FRONTEND_LINKED
    return c;
}

}  // namespace frontend
