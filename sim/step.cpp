/*
 * Moves robots and shots, settles hits and gem pickups, and runs the timers that respawn robots,
 * add gems and start rounds. Timers in the record carry control between steps: a hit sets
 * blink_timer, the last heart also sets down_timer through knock_down, and update_robot counts
 * both down in later steps. Random draws change state.rng, so the order in which robots, shots and
 * cells are handled is part of the result.
 */
#include "sim/step.h"

#include <climits>
#include <cstdlib>

#include "sim/round.h"
#include "sound/mixer.h"

namespace larkspin {
namespace {

constexpr std::int32_t walk_speed = 20;           // sub-pixels per step, one axis
constexpr std::int32_t diagonal_walk_speed = 14;  // sub-pixels per step on each axis
constexpr std::int32_t collision_step = 16;       // sub-pixels: largest single move tested
// The box is 160 sub-pixels (10 pixels) wide, less than a tile, so no tile can fit between two
// corners and move_axis needs to test only those.
constexpr std::int32_t box_low = 80;              // collision box: centre - 80 ..
constexpr std::int32_t box_high = 79;             //                centre + 79
constexpr std::int32_t shot_speed = 64;
constexpr std::int32_t diagonal_shot_speed = 45;
constexpr std::int32_t shot_start_offset = 96;
constexpr std::int32_t pickup_reach = 159;
constexpr std::int32_t hit_reach = 111;
constexpr std::int32_t scatter_spread = 3;        // tiles either way from the robot's tile
constexpr int gems_for_timer_spawn = 23;          // at most this many lying about

// Counters that only grow stop at the largest value instead of overflowing.
std::int32_t count_up(std::int32_t value) { return value < INT32_MAX ? value + 1 : value; }

std::int32_t clamp_step(std::int32_t amount) {
    return amount < -collision_step ? -collision_step : (amount > collision_step ? collision_step : amount);
}

// Back on the spawn point, protected for a while; gems, reload and walk
// count carry over.
void respawn(MatchState& state, int i) {
    // put_on_spawn leaves blink_timer alone, so the protection is set here, replacing what was
    // left from the final hit.
    put_on_spawn(state, i);
    state.robots[i].blink_timer = respawn_blink_steps;
}

// Facing, pose, speed and walk count from the held directions; returns the speed.
std::int32_t steer(Robot& robot, std::int32_t dx, std::int32_t dy) {
    if (dx == 0 && dy == 0) {
        robot.walk_frames = 0;
        return 0;
    }
    robot.face_x = dx;
    robot.face_y = dy;
    if (dx != 0) {
        robot.pose = dx < 0 ? 2 : 3;  // on a diagonal the horizontal direction decides
    } else {
        robot.pose = dy > 0 ? 0 : 1;
    }
    robot.walk_frames = count_up(robot.walk_frames);
    // 14 on both axes is a length of about 19.8, so walking diagonally is hardly slower than the
    // straight 20.
    return (dx != 0 && dy != 0) ? diagonal_walk_speed : walk_speed;
}

void fire(MatchState& state, int i) {
    Robot& robot = state.robots[i];
    for (Shot& shot : state.shots) {
        if (shot.active != 0) continue;
        const std::int32_t speed = (robot.face_x != 0 && robot.face_y != 0) ? diagonal_shot_speed : shot_speed;
        shot.active = 1;
        shot.owner = static_cast<std::uint8_t>(i);
        shot.vx = robot.face_x * speed;
        shot.vy = robot.face_y * speed;
        // 96 lies beyond the collision box's 80, so the shot starts outside its shooter's box.
        shot.x = robot.x + robot.face_x * shot_start_offset;
        shot.y = robot.y + robot.face_y * shot_start_offset;
        shot.life = shot_life_steps;
        robot.reload_timer = reload_steps;
        start_effect(state.sound, Fire, i);
        return;
    }
    // Every slot is in flight: no shot, no reload, no sound.
}

void collect_gems(MatchState& state, int i) {
    Robot& robot = state.robots[i];
    for (Gem& gem : state.gems) {
        if (gem.active == 0) continue;
        const std::int32_t dx = gem.x * sub_pixels_per_pixel - robot.x;
        const std::int32_t dy = gem.y * sub_pixels_per_pixel - robot.y;
        if (std::abs(dx) > pickup_reach || std::abs(dy) > pickup_reach) continue;
        gem.active = 0;
        robot.gems = count_up(robot.gems);
        start_effect(state.sound, Pickup, i);
        // The scan goes on after the winning gem, so gems can pass 20; the round_over test keeps
        // the win and its fanfare from being set twice.
        if (robot.gems >= gems_to_win && state.round_over == 0) {
            state.winner = i;
            state.round_over = 1;
            state.next_round_timer = round_over_steps;
            start_effect(state.sound, Fanfare, -1);
        }
    }
}

void update_robot(MatchState& state, int i, const PlayerInput& input) {
    Robot& robot = state.robots[i];
    if (robot_knocked_down(robot)) {
        robot.down_timer -= 1;
        if (robot.down_timer == 0) respawn(state, i);
        return;  // the step is spent down or respawning
    }

    // Both timers drop before the fire test below, so a reload of 18 set in step n reaches 0 in
    // step n + 18, and a held button fires then.
    if (robot.blink_timer > 0) robot.blink_timer -= 1;
    if (robot.reload_timer > 0) robot.reload_timer -= 1;

    // Opposite buttons cancel to 0, which steer treats as no direction held on that axis.
    const std::int32_t dx = static_cast<std::int32_t>(input.right != 0) - static_cast<std::int32_t>(input.left != 0);
    const std::int32_t dy = static_cast<std::int32_t>(input.down != 0) - static_cast<std::int32_t>(input.up != 0);
    const std::int32_t speed = steer(robot, dx, dy);

    // One axis at a time, so a robot blocked on x can still slide along y; the second call already
    // sees the new x.
    move_axis(state.tiles, robot, dx * speed + robot.push_x, true);
    move_axis(state.tiles, robot, dy * speed + robot.push_y, false);
    // Multiplying first keeps the precision, and truncation toward zero makes the push die out:
    // 32, 24, 18, 13, 9, 6, 4, 3, 2, 1, 0.
    robot.push_x = robot.push_x * 3 / 4;
    robot.push_y = robot.push_y * 3 / 4;

    if (input.fire != 0 && robot.reload_timer == 0) fire(state, i);
    collect_gems(state, i);
}

// Drops half of a robot's gems (rounded down) around its tile, then takes it
// out of play.
void knock_down(MatchState& state, int v) {
    Robot& robot = state.robots[v];
    // With 7 gems, 3 are dropped and 4 kept; a single gem is never dropped.
    const std::int32_t dropped = robot.gems / 2;
    robot.gems -= dropped;
    const std::int32_t column = robot.x / tile_sub_pixels;
    const std::int32_t row = robot.y / tile_sub_pixels;

    for (std::int32_t n = 0; n < dropped; ++n) {
        Gem* slot = free_gem_slot(state);
        if (slot == nullptr) break;  // every slot taken: this gem and the rest are lost, no draws made
        place_gem(state, *slot, [&](MatchState& s, std::int32_t& c, std::int32_t& r) {
            // A draw of 0..6 minus 3 gives -3..+3. Cells outside the arena need no check here,
            // since tile_at reports them as Tree and place_gem draws again.
            c = column + static_cast<std::int32_t>(next_random(s, 2 * scatter_spread + 1)) - scatter_spread;
            r = row + static_cast<std::int32_t>(next_random(s, 2 * scatter_spread + 1)) - scatter_spread;
        });
    }

    // From here robot_in_play is false, so later shots in the same pass skip this robot.
    robot.down_timer = down_steps;
    robot.push_x = 0;
    robot.push_y = 0;
    start_effect(state.sound, KnockDown, v);
}

void hit(MatchState& state, Shot& shot, int v) {
    Robot& robot = state.robots[v];
    shot.active = 0;
    robot.hearts -= 1;
    // Also shields the robot from the remaining shots of this step, so it loses at most one heart
    // per step.
    robot.blink_timer = hit_blink_steps;
    // Half the shot's velocity: 32 for a straight shot, 22 per axis for a diagonal one. knock_down
    // clears it again if this was the last heart.
    robot.push_x = shot.vx / 2;
    robot.push_y = shot.vy / 2;
    start_effect(state.sound, Hit, v);
    if (robot.hearts <= 0) knock_down(state, v);
}

void update_shots(MatchState& state) {
    for (Shot& shot : state.shots) {
        if (shot.active == 0) continue;
        shot.x += shot.vx;
        shot.y += shot.vy;
        shot.life -= 1;
        // Expiry is tested before hits, so with a life of 50 the 50th move can no longer hit
        // anyone.
        if (shot.life <= 0 ||
            tile_at(state.tiles, shot.x / sub_pixels_per_pixel, shot.y / sub_pixels_per_pixel) == Tree) {
            shot.active = 0;  // expired, or stopped by a tree (water lets it fly on)
            continue;
        }
        for (int v = 0; v < player_count; ++v) {
            if (v == shot.owner) continue;
            const Robot& robot = state.robots[v];
            // A downed or blinking robot does not stop the shot, which may still hit another
            // robot.
            if (!robot_in_play(robot) || robot.blink_timer > 0) continue;
            if (std::abs(shot.x - robot.x) > hit_reach || std::abs(shot.y - robot.y) > hit_reach) continue;
            hit(state, shot, v);
            // One shot hits one robot; if two are in reach, the lower index takes it.
            break;
        }
    }
}

void run_gem_timer(MatchState& state) {
    const std::int32_t t = state.gem_timer - 1;
    if (t > 0) {
        state.gem_timer = t;
        return;
    }
    // Restarts even when too many gems are lying about, so the next check comes a full period
    // later.
    state.gem_timer = gem_timer_period;
    int lying = 0;
    for (const Gem& gem : state.gems) lying += gem.active != 0;
    if (lying <= gems_for_timer_spawn) spawn_gem(state);
}

void run_countdown(MatchState& state) {
    state.next_round_timer -= 1;
    // start_round zeroes the timer and clears round_over, so the following step is the new round's
    // first played one.
    if (state.next_round_timer <= 0) start_round(state);
}

}  // namespace

void move_axis(const std::uint8_t (&tiles)[arena_cells], Robot& robot, std::int32_t amount, bool horizontal) {
    std::int32_t& moving = horizontal ? robot.x : robot.y;
    const std::int32_t other = horizontal ? robot.y : robot.x;
    // The other axis does not change during the move, so its two box edges are worked out once,
    // outside the loop.
    const std::int32_t other_low = (other - box_low) / sub_pixels_per_pixel;
    const std::int32_t other_high = (other + box_high) / sub_pixels_per_pixel;

    while (amount != 0) {
        // An amount of 52 (walking 20 plus push 32) goes as 16, 16, 16 and 4. Testing a pixel at a
        // time keeps a fast move from skipping past a blocked tile.
        const std::int32_t step = clamp_step(amount);
        const std::int32_t trial = moving + step;
        const std::int32_t low = (trial - box_low) / sub_pixels_per_pixel;
        const std::int32_t high = (trial + box_high) / sub_pixels_per_pixel;
        const std::int32_t xs[2] = {horizontal ? low : other_low, horizontal ? high : other_high};
        const std::int32_t ys[2] = {horizontal ? other_low : low, horizontal ? other_high : high};
        const bool free = is_walkable(tile_at(tiles, xs[0], ys[0])) && is_walkable(tile_at(tiles, xs[1], ys[0])) &&
                          is_walkable(tile_at(tiles, xs[0], ys[1])) && is_walkable(tile_at(tiles, xs[1], ys[1]));
        if (!free) return;  // the rest of the move is dropped
        moving = trial;
        amount -= step;
    }
}

void step_match(MatchState& state, const PlayerInput (&inputs)[player_count]) {
    state.frame += 1;
    if (state.round_over == 1) {
        run_countdown(state);
        return;
    }
    for (int i = 0; i < player_count; ++i) {
        update_robot(state, i, inputs[i]);
        // Later robots, the shots and the gem timer stay as they are until start_round resets
        // them.
        if (state.round_over != 0) return;  // a winning pickup ends the step
    }
    // Runs after all robots, so a new shot makes its first move in the step that fired it and hits
    // are tested against the robots' new positions.
    update_shots(state);
    run_gem_timer(state);
}

}  // namespace larkspin
