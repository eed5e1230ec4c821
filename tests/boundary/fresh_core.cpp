/*
 * Puts a recorder between a private core and the frontend by swapping the core's set_environment
 * entry for a wrapper. When the frontend attaches, the wrapper keeps its callback and gives the
 * core the recorder, which notes each command and then forwards it, answers it with its own logger
 * or refuses it. The links between these steps are file-scope pointers that the next attach
 * overwrites.
 */
#include "fresh_core.h"

#include <cstdarg>
#include <cstddef>

namespace larkspin::testing {
namespace {

// libretro callbacks carry no context argument, so the recorder finds its target here. The
// Negotiation is borrowed and has to outlive the core's last call.
Negotiation* recording = nullptr;
retro_environment_t frontend_environment = nullptr;
void (*core_set_environment)(retro_environment_t) = nullptr;

void recorded_log(retro_log_level level, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const std::size_t length = frontend::format_log_line(line, sizeof line, level, format, args);
    va_end(args);
    if (recording != nullptr) recording->log_lines.emplace_back(line, length);
}

// Notes what the core says, then answers as the frontend does, with the
// recorder's logger and the refusals the test asked for.
bool recorded_environment(unsigned cmd, void* data) {
    Negotiation& n = *recording;
    n.calls.push_back(cmd);
    switch (cmd) {
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
            n.support_no_game = *static_cast<const bool*>(data);
            break;
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
            // Cleared first, so a second negotiation replaces the list, while calls keeps growing.
            n.controller_info.clear();
            for (auto* info = static_cast<const retro_controller_info*>(data); info->types != nullptr; ++info) {
                n.controller_info.push_back(*info);
            }
            break;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            n.input_descriptors.clear();
            for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description != nullptr; ++d) {
                n.input_descriptors.push_back(*d);
            }
            break;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            // Answered here and not forwarded, since the core must get the recording logger, or
            // none.
            return frontend::answer_environment(cmd, data, {n.offer_log ? recorded_log : nullptr});
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            n.pixel_format = *static_cast<const retro_pixel_format*>(data);
            // Returns before the forward, so the frontend never learns of a refused format.
            if (!n.accept_xrgb8888) return false;
            break;
        default:
            break;
    }
    return frontend_environment(cmd, data);
}

// Stands in for the core's retro_set_environment: keeps the frontend's
// callback and hands the core the recorder instead.
void set_recorded_environment(retro_environment_t callback) {
    frontend_environment = callback;
    core_set_environment(recorded_environment);
}

}  // namespace

bool attach_recorded(frontend::Frontend& frontend, const std::string& path, Negotiation& negotiation,
                     std::string& error) {
    frontend::CoreLibrary core;
    if (!frontend::open_fresh_core(path, core, error)) return false;
    // All three assignments come before attach, which makes the core negotiate at once. The core's
    // own entry is saved before it is replaced, or the wrapper would call itself.
    recording = &negotiation;
    core_set_environment = core.set_environment;
    core.set_environment = set_recorded_environment;
    frontend::attach(frontend, core);
    return true;
}

// Passes the frontend's callback, not the recorder, which would otherwise forward to itself.
void renegotiate(frontend::Frontend& frontend) { frontend.core.set_environment(frontend_environment); }

}  // namespace larkspin::testing
