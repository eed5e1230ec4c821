// The readers of every file from outside, alone: no frame is played, so each
// input costs microseconds and the fuzzer tries many more of them than the
// targets that play. Built once per reader (PARSE_TARGET, fuzz/CMakeLists.txt):
//   savestate  the core's unserialize on the bytes as they are
//   script     an input script's parser on the bytes as text
//   movie      a BSV movie's reader, then its answers played frame by frame
//              against a stand-in core that asks every button of four pads
//   container  a .state file's unwrapping (RASTATE, rzip with zlib)
// A refusal must give a reason; nothing may crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "formats/bsv_reader.h"
#include "formats/input_script.h"
#include "formats/limits.h"
#include "formats/state_container.h"

namespace {

[[maybe_unused]] void must_say_why(bool accepted, const std::string& error) {
    if (!accepted && error.empty()) {
        std::fprintf(stderr, "refused without a reason\n");
        std::abort();
    }
}

#if PARSE_TARGET == 1
void parse(const std::uint8_t* data, size_t size) {
    frontend::Frontend& f = fuzz::started_frontend();
    frontend::load_state(f, std::vector<std::uint8_t>(data, data + size));
}
#elif PARSE_TARGET == 2
void parse(const std::uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    formats::InputScript script;
    std::string error;
    const bool accepted = formats::parse_script(in, script, error);
    must_say_why(accepted, error);
    if (!accepted && error.compare(0, 5, "line ") != 0) {
        std::fprintf(stderr, "a refusal names no line: '%s'\n", error.c_str());
        std::abort();
    }
}
#elif PARSE_TARGET == 3
// A frame of the stand-in core: all 16 buttons of each of the four pads.
std::vector<frontend::InputQuery> asked(frontend::pad_count * 16);

void parse(const std::uint8_t* data, size_t size) {
    formats::BsvMovie movie;
    std::string error;
    bool accepted = formats::read_bsv({data, size}, movie, error);
    must_say_why(accepted, error);
    if (!accepted) return;
    formats::MoviePlay play{movie};
    std::size_t frames = 0;
    while (accepted && !play.done()) {
        accepted = play.step(
            [](frontend::AnswerStream& stream) {
                for (std::size_t i = 0; i < asked.size(); ++i) {
                    asked[i] = {static_cast<unsigned>(i / 16), 1, 0, static_cast<unsigned>(i % 16),
                                frontend::next_answer(stream)};
                }
                return std::span<const frontend::InputQuery>(asked);
            },
            [&](const frontend::PadMask (&)[frontend::pad_count]) { return ++frames > 0; }, error);
    }
    must_say_why(accepted, error);
}
#elif PARSE_TARGET == 4
void parse(const std::uint8_t* data, size_t size) {
    std::vector<std::uint8_t> state;
    std::string error;
    const bool accepted = formats::unwrap_state({data, size}, formats::max_savestate_bytes, state, error);
    must_say_why(accepted, error);
    if (accepted && state.size() > formats::max_savestate_bytes) {
        std::fprintf(stderr, "a state of %zu bytes passed the limit\n", state.size());
        std::abort();
    }
}
#else
#error "PARSE_TARGET names no reader"
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    parse(data, size);
    return 0;
}
