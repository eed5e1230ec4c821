#include "sim/validate.h"

#include "sim/round.h"
#include "sim/step.h"
#include "sound/mixer.h"

namespace larkspin {
namespace {

constexpr std::int32_t arena_sub_width = arena_width * sub_pixels_per_pixel;  // sub-pixels
constexpr std::int32_t arena_sub_height = arena_height * sub_pixels_per_pixel;
// A shot fired in a step that a win cut short is saved before its first
// flight, up to 96 sub-pixels beyond a robot at the arena's edge.
constexpr std::int32_t shot_margin = 128;
// A robot with 19 gems can take every one of the 40 slots in its winning scan.
constexpr std::int32_t most_gems_carried = gems_to_win - 1 + gem_slots;
constexpr std::int32_t largest_push = 32;   // half the straight shot speed
constexpr std::int32_t largest_shot_speed = 64;

bool within(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

bool robot_is_sound(const Robot& r) {
    return within(r.x, 0, arena_sub_width - 1) && within(r.y, 0, arena_sub_height - 1) &&
           within(r.face_x, -1, 1) && within(r.face_y, -1, 1) && (r.face_x != 0 || r.face_y != 0) &&
           r.pose <= 3 && within(r.hearts, 0, 3) && within(r.gems, 0, most_gems_carried) &&
           within(r.blink_timer, 0, respawn_blink_steps) && within(r.down_timer, 0, down_steps) &&
           within(r.reload_timer, 0, reload_steps) && within(r.push_x, -largest_push, largest_push) &&
           within(r.push_y, -largest_push, largest_push) && r.walk_frames >= 0;
}

bool shot_is_sound(const Shot& s) {
    if (s.active == 0) return true;  // a free slot is never read
    return s.active == 1 && s.owner < player_count && within(s.vx, -largest_shot_speed, largest_shot_speed) &&
           within(s.vy, -largest_shot_speed, largest_shot_speed) && within(s.life, 1, shot_life_steps) &&
           within(s.x, -shot_margin, arena_sub_width - 1 + shot_margin) &&
           within(s.y, -shot_margin, arena_sub_height - 1 + shot_margin);
}

bool gem_is_sound(const Gem& g) {
    if (g.active == 0) return true;
    return g.active == 1 && within(g.x, 0, arena_width - 1) && within(g.y, 0, arena_height - 1) &&
           g.x % tile_size == tile_size / 2 && g.y % tile_size == tile_size / 2;
}

}  // namespace

bool match_is_valid(const MatchState& s) {
    if (s.rng == 0 || s.round_over > 1) return false;
    if (s.round_over == 1) {
        if (!within(s.winner, 0, player_count - 1) || !within(s.next_round_timer, 1, round_over_steps)) return false;
    } else if (s.winner != -1 || s.next_round_timer != 0) {
        return false;
    }
    if (!within(s.gem_timer, 1, gem_timer_period)) return false;
    for (std::uint8_t tile : s.tiles) {
        if (tile > Water) return false;
    }
    for (int i = 0; i < player_count; ++i) {
        if (!within(s.spawn_x[i], 0, arena_width - 1) || !within(s.spawn_y[i], 0, arena_height - 1)) return false;
        if (!robot_is_sound(s.robots[i])) return false;
    }
    for (const Shot& shot : s.shots) {
        if (!shot_is_sound(shot)) return false;
    }
    for (const Gem& gem : s.gems) {
        if (!gem_is_sound(gem)) return false;
    }
    return voice_bank_is_valid(s.sound);
}

}  // namespace larkspin
