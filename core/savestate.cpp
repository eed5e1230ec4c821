/*
 * Packs a match into a caller's buffer as a fixed header plus the record's raw bytes, and unpacks
 * it again. Both ways copy with memcpy, so the buffer needs no alignment, and both accept one
 * larger than savestate_size and ignore the rest.
 */
#include "core/savestate.h"

#include <cstring>

#include "sim/validate.h"

namespace larkspin {

bool write_savestate(const MatchState& match, void* data, std::size_t size) {
    if (data == nullptr || size < savestate_size) return false;
    const SavestateHeader header = {savestate_magic, savestate_version, sizeof(MatchState)};
    auto* bytes = static_cast<unsigned char*>(data);
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, &match, sizeof match);
    return true;
}

LoadResult read_savestate(MatchState& match, const void* data, std::size_t size) {
    if (data == nullptr || size < savestate_size) return LoadResult::too_small;
    SavestateHeader header;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::memcpy(&header, bytes, sizeof header);
    // body_size catches a record that changed size under the same version. A new layout of the
    // same size passes here, so it needs a new version number.
    if (header.magic != savestate_magic || header.version != savestate_version ||
        header.body_size != sizeof(MatchState)) {
        return LoadResult::not_ours;
    }
    // Checked before it replaces anything: a damaged or foreign body leaves
    // the match as it was.
    MatchState body;
    std::memcpy(&body, bytes + sizeof header, sizeof body);
    if (!match_is_valid(body)) return LoadResult::not_ours;
    match = body;
    return LoadResult::loaded;
}

}  // namespace larkspin
