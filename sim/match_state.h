// The match record: everything that changes while a match is played, in one
// fixed-size, pointer-free record. A savestate is this record copied byte for
// byte, so the layout below is a file format: every size and offset is
// asserted, padding included, and every multi-byte field is little-endian.
//
// Units: a tile is 16 x 16 pixels; the arena is 48 x 36 tiles (768 x 576
// pixels). Robot and shot positions and velocities are in sixteenths of a
// pixel (sub-pixels); gem positions and spawn points are whole pixels; time is
// counted in steps (frames) at 60 per second. The constants below name each
// conversion (tile_size, sub_pixels_per_pixel, tile_sub_pixels).
//
// Also here: the helpers every simulation module shares, and the two tests of
// a robot's down_timer that the step, the views and the bots ask.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "sound/voices.h"

static_assert(std::endian::native == std::endian::little,
              "the match record is copied as-is into little-endian savestates");

namespace larkspin {

inline constexpr int arena_columns = 48;
inline constexpr int arena_rows = 36;
inline constexpr int tile_size = 16;                                    // pixels per tile, either way
inline constexpr int sub_pixels_per_pixel = 16;                         // robot and shot positions
inline constexpr int tile_sub_pixels = tile_size * sub_pixels_per_pixel;  // 256 sub-pixels per tile
inline constexpr int arena_width = arena_columns * tile_size;           // 768 pixels
inline constexpr int arena_height = arena_rows * tile_size;             // 576 pixels
inline constexpr int arena_cells = arena_columns * arena_rows;          // 1728
inline constexpr int player_count = 4;
inline constexpr int shot_slots = 32;
inline constexpr int gem_slots = 40;

enum TileKind : std::uint8_t {
    Grass = 0,    // walkable
    Path = 1,     // walkable
    Flowers = 2,  // walkable
    Tree = 3,     // blocks robots and shots; also everything outside the arena
    Water = 4,    // blocks robots, not shots
};

struct Robot {
    std::int32_t x, y;            // centre, sub-pixels
    std::int32_t face_x, face_y;  // facing, each -1/0/+1, never both 0; (0, +1) at spawn
    std::uint8_t pose;            // 0 front, 1 back, 2 left, 3 right
    std::uint8_t pad0[3];         // zero
    std::int32_t hearts;          // hits left, 0..3
    std::int32_t gems;            // gems carried; 20 or more wins the round
    std::int32_t blink_timer;     // steps of protection left, 0..90
    std::int32_t down_timer;      // steps until a knocked-down robot respawns, 0..120
    std::int32_t reload_timer;    // steps until the robot may fire again, 0..18
    std::int32_t push_x, push_y;  // knock-back velocity, sub-pixels per step
    std::int32_t walk_frames;     // consecutive steps in play with a direction held
};

struct Shot {
    std::uint8_t active;      // 1 while the shot flies
    std::uint8_t owner;       // player who fired it, 0..3
    std::uint8_t pad0[2];     // zero
    std::int32_t x, y;        // centre, sub-pixels
    std::int32_t vx, vy;      // sub-pixels per step: +-64 straight, +-45 per axis diagonal
    std::int32_t life;        // steps left, 50 at launch
};

struct Gem {
    std::uint8_t active;      // 1 while the gem lies in the arena
    std::uint8_t pad0[3];     // zero
    std::int32_t x, y;        // pixels, always a tile centre (tile * tile_size + tile_size / 2)
};

struct MatchState {
    std::uint32_t rng;               // xorshift32 state; never 0
    std::uint32_t frame;             // steps since the last reset; wraps
    std::uint32_t round;             // rounds started since the last reset
    std::uint8_t round_over;         // 1 from a win until the next round starts
    std::uint8_t pad0[3];            // zero
    std::int32_t next_round_timer;   // steps until the next round; 300 at a win, else 0
    std::int32_t winner;             // 0..3 while round_over, -1 during play
    std::int32_t gem_timer;          // steps until the next gem-timer tick, 1..40
    std::uint8_t tiles[arena_cells]; // TileKind per cell, row by row
    std::int32_t spawn_x[player_count];  // pixels
    std::int32_t spawn_y[player_count];  // pixels
    Robot robots[player_count];      // robot i plays on controller port i
    Shot shots[shot_slots];
    Gem gems[gem_slots];
    VoiceBank sound;                 // voices and voice cursor
};

static_assert(sizeof(Robot) == 52);
static_assert(offsetof(Robot, x) == 0);
static_assert(offsetof(Robot, y) == 4);
static_assert(offsetof(Robot, face_x) == 8);
static_assert(offsetof(Robot, face_y) == 12);
static_assert(offsetof(Robot, pose) == 16);
static_assert(offsetof(Robot, pad0) == 17);
static_assert(offsetof(Robot, hearts) == 20);
static_assert(offsetof(Robot, gems) == 24);
static_assert(offsetof(Robot, blink_timer) == 28);
static_assert(offsetof(Robot, down_timer) == 32);
static_assert(offsetof(Robot, reload_timer) == 36);
static_assert(offsetof(Robot, push_x) == 40);
static_assert(offsetof(Robot, push_y) == 44);
static_assert(offsetof(Robot, walk_frames) == 48);

static_assert(sizeof(Shot) == 24);
static_assert(offsetof(Shot, active) == 0);
static_assert(offsetof(Shot, owner) == 1);
static_assert(offsetof(Shot, pad0) == 2);
static_assert(offsetof(Shot, x) == 4);
static_assert(offsetof(Shot, y) == 8);
static_assert(offsetof(Shot, vx) == 12);
static_assert(offsetof(Shot, vy) == 16);
static_assert(offsetof(Shot, life) == 20);

static_assert(sizeof(Gem) == 12);
static_assert(offsetof(Gem, active) == 0);
static_assert(offsetof(Gem, pad0) == 1);
static_assert(offsetof(Gem, x) == 4);
static_assert(offsetof(Gem, y) == 8);

static_assert(sizeof(MatchState) == 3344);
static_assert(offsetof(MatchState, rng) == 0);
static_assert(offsetof(MatchState, frame) == 4);
static_assert(offsetof(MatchState, round) == 8);
static_assert(offsetof(MatchState, round_over) == 12);
static_assert(offsetof(MatchState, pad0) == 13);
static_assert(offsetof(MatchState, next_round_timer) == 16);
static_assert(offsetof(MatchState, winner) == 20);
static_assert(offsetof(MatchState, gem_timer) == 24);
static_assert(offsetof(MatchState, tiles) == 28);
static_assert(offsetof(MatchState, spawn_x) == 1756);
static_assert(offsetof(MatchState, spawn_y) == 1772);
static_assert(offsetof(MatchState, robots) == 1788);
static_assert(offsetof(MatchState, shots) == 1996);
static_assert(offsetof(MatchState, gems) == 2764);
static_assert(offsetof(MatchState, sound) == 3244);
static_assert(offsetof(MatchState, sound) + offsetof(VoiceBank, voice_cursor) == 3340);

// Advances the match's xorshift32 generator and returns the new value modulo
// `modulus` (0 when the modulus is 0; the draw is consumed either way).
std::uint32_t next_random(MatchState& state, std::uint32_t modulus);

// TileKind at pixel (x, y); Tree anywhere outside the arena.
TileKind tile_at(const std::uint8_t (&tiles)[arena_cells], std::int32_t x, std::int32_t y);

// True for kinds a robot may stand on: everything but Tree and Water.
bool is_walkable(std::uint8_t kind);

// The two tests differ only for a negative down_timer, which no step makes
// and no valid savestate holds; each rule keeps its own.

// True while the robot is on the meadow: down_timer is exactly 0. Only such a
// robot can be hit, is drawn, and spares its view the down banner.
constexpr bool robot_in_play(const Robot& robot) { return robot.down_timer == 0; }

// True while a knocked-down robot counts down to its respawn: down_timer
// above 0. Such a robot spends its step counting and ignores its input.
constexpr bool robot_knocked_down(const Robot& robot) { return robot.down_timer > 0; }

}  // namespace larkspin
