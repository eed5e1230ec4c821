/*
 * Sets up a match by zeroing the record, seeding the generator and running the same start_round
 * that begins every later round. Robots and gems are placed from the arena built just before, and
 * gem cells are drawn from state.rng, so the order of calls affects the result.
 */
#include "sim/round.h"

#include <cstring>

#include "sim/arena.h"

namespace larkspin {

void reset_match(MatchState& state, std::uint32_t seed) {
    std::memset(&state, 0, sizeof state);
    state.rng = seed == 0 ? 1 : seed;
    start_round(state);
}

void start_round(MatchState& state) {
    state.round += 1;
    state.next_round_timer = 0;
    state.winner = -1;
    state.round_over = 0;
    state.gem_timer = gem_timer_period;

    // Has to precede the loops below: put_on_spawn reads spawn_x and spawn_y, and spawn_gem tests
    // the tiles.
    build_arena(state);

    for (Shot& shot : state.shots) shot.active = 0;
    for (Gem& gem : state.gems) gem.active = 0;

    for (int i = 0; i < player_count; ++i) {
        put_on_spawn(state, i);
        Robot& robot = state.robots[i];
        robot.gems = 0;
        robot.blink_timer = 0;
        robot.reload_timer = 0;
    }

    for (int i = 0; i < gems_at_round_start; ++i) spawn_gem(state);
}

void put_on_spawn(MatchState& state, int i) {
    Robot& robot = state.robots[i];
    robot.x = state.spawn_x[i] * sub_pixels_per_pixel;
    robot.y = state.spawn_y[i] * sub_pixels_per_pixel;
    robot.face_x = 0;
    robot.face_y = 1;
    robot.pose = 0;
    robot.hearts = 3;
    robot.down_timer = 0;
    robot.push_x = 0;
    robot.push_y = 0;
}

Gem* free_gem_slot(MatchState& state) {
    for (Gem& gem : state.gems) {
        if (gem.active == 0) return &gem;
    }
    return nullptr;
}

void spawn_gem(MatchState& state) {
    Gem* slot = free_gem_slot(state);
    if (slot == nullptr) return;
    place_gem(state, *slot, [](MatchState& s, std::int32_t& column, std::int32_t& row) {
        // Column first, then row: swapping the draws would give different cells for the same seed.
        column = static_cast<std::int32_t>(next_random(s, arena_columns));
        row = static_cast<std::int32_t>(next_random(s, arena_rows));
    });
}

}  // namespace larkspin
