/*
 * Chooses the pad a bot holds for one frame from the match record and a small memory. bot_pad
 * tries its options in a fixed order: nothing while knocked down or after the round, then a shot
 * from aim, then a wander already begun, then a step towards the nearest gem found by a
 * breadth-first search. Lack of headway on that last option starts the next wander. There is no
 * randomness, so equal matches and memories give equal pads.
 */
#include "bots/bot.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

#include "frontend/retropad.h"

namespace bots {
namespace {

using larkspin::arena_cells;
using larkspin::arena_columns;
using larkspin::arena_rows;
using larkspin::MatchState;
using larkspin::Robot;
using larkspin::sub_pixels_per_pixel;
using larkspin::tile_size;
using larkspin::tile_sub_pixels;

using frontend::retropad::down;
using frontend::retropad::left;
using frontend::retropad::right;
using frontend::retropad::up;
constexpr PadMask shoot = frontend::retropad::a;
constexpr PadMask wander_ways[4] = {up, right, down, left};

bool within(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

int sign(int v) { return (v > 0) - (v < 0); }

// y grows downwards, so a negative dy is up. A delta has one sign, so opposite directions are
// never held together.
PadMask direction_pad(int dx, int dy) {
    PadMask pad = 0;
    if (dx < 0) pad |= left;
    if (dx > 0) pad |= right;
    if (dy < 0) pad |= up;
    if (dy > 0) pad |= down;
    return pad;
}

// The cell a gem lies on (gems lie on tile centres, in pixels).
int gem_cell(const larkspin::Gem& g) { return (g.y / tile_size) * arena_columns + g.x / tile_size; }

// No tree between two pixel points (shots fly over water).
bool clear_line(const MatchState& m, int x0, int y0, int x1, int y1) {
    // Samples lie less than 4 pixels apart on the longer axis, both ends included: 190 pixels give
    // 190 / 4 + 1 = 48 steps.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) / 4 + 1;
    for (int i = 0; i <= steps; ++i) {
        const int x = x0 + (x1 - x0) * i / steps;
        const int y = y0 + (y1 - y0) * i / steps;
        if (larkspin::tile_at(m.tiles, x, y) == larkspin::Tree) return false;
    }
    return true;
}

// A direction to shoot in at some robot in line, or 0.
PadMask aim(const MatchState& m, int player) {
    const Robot& me = m.robots[player];
    const int x = me.x / sub_pixels_per_pixel, y = me.y / sub_pixels_per_pixel;
    // Robots are tried in player order and the first in line is taken, even if a later one is
    // nearer.
    for (int q = 0; q < larkspin::player_count; ++q) {
        const Robot& other = m.robots[q];
        if (q == player || larkspin::robot_knocked_down(other) || other.blink_timer > 0) continue;
        const int dx = other.x / sub_pixels_per_pixel - x, dy = other.y / sub_pixels_per_pixel - y;
        const bool straight_x = std::abs(dy) <= 5 && std::abs(dx) <= 190;
        const bool straight_y = std::abs(dx) <= 5 && std::abs(dy) <= 190;
        // 135 pixels on both axes is about 191 along the diagonal, so the reach nearly equals the
        // straight 190.
        const bool diagonal = std::abs(std::abs(dx) - std::abs(dy)) <= 5 && std::abs(dx) <= 135;
        if (!(straight_x || straight_y || diagonal) || !clear_line(m, x, y, x + dx, y + dy)) continue;
        if (straight_x) return direction_pad(sign(dx), 0);
        if (straight_y) return direction_pad(0, sign(dy));
        return direction_pad(sign(dx), sign(dy));
    }
    return 0;
}

// The next cell on a shortest walk to the nearest gem, or -1. The search
// keeps its cells on the stack: a bot allocates nothing.
int next_cell_to_gem(const MatchState& m, int start) {
    std::array<bool, arena_cells> gem_here{};
    bool any = false;
    for (const larkspin::Gem& g : m.gems) {
        if (!g.active) continue;
        gem_here[gem_cell(g)] = true;
        any = true;
    }
    if (!any) return -1;
    if (gem_here[start]) return start;

    std::array<int, arena_cells> parent;
    // -2 marks a cell not yet reached and -1 the start; other values name the cell it was reached
    // from.
    parent.fill(-2);
    std::array<int, arena_cells> queue;  // every cell enters at most once
    int queued = 0;
    queue[queued++] = start;
    parent[start] = -1;
    for (int head = 0; head < queued; ++head) {
        const int cell = queue[head];
        const int c = cell % arena_columns, r = cell / arena_columns;
        // The order right, left, down, up settles ties between equally short walks, so changing it
        // changes how bots play.
        const int next[4][2] = {{c + 1, r}, {c - 1, r}, {c, r + 1}, {c, r - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] >= arena_columns || n[1] < 0 || n[1] >= arena_rows) continue;
            const int to = n[1] * arena_columns + n[0];
            if (parent[to] != -2 || !larkspin::is_walkable(m.tiles[to])) continue;
            parent[to] = cell;
            // Breadth-first order reaches cells by rising distance, so the first gem met is a
            // nearest one and the search can stop.
            if (gem_here[to]) {
                // Follows the parents back to the cell just after the start. With start 3 and a
                // gem in 5 reached through 4, step goes from 5 to 4 and stops, as parent[4] is 3.
                // A gem next to the start is returned itself.
                int step = to;
                while (parent[step] != start) step = parent[step];
                return step;
            }
            queue[queued++] = to;
        }
    }
    return -1;
}

PadMask walk_to(const Robot& me, int cell) {
    // The cell's centre, in sub-pixels.
    const int tx = ((cell % arena_columns) * tile_size + tile_size / 2) * sub_pixels_per_pixel;
    const int ty = ((cell / arena_columns) * tile_size + tile_size / 2) * sub_pixels_per_pixel;
    // Both axes are judged separately, so a bot can move on while drifting back to the middle of
    // its lane. An offset of 12 sub-pixels is left alone; 13 is corrected.
    const int dx = tx - me.x, dy = ty - me.y;
    // Keep near the middle of the lane so the box clears the corners.
    return direction_pad(std::abs(dx) > 12 ? sign(dx) : 0, std::abs(dy) > 12 ? sign(dy) : 0);
}

}  // namespace

PadMask bot_pad(const MatchState& m, int player, BotMemory& memory) {
    const Robot& me = m.robots[player];
    if (m.round_over || larkspin::robot_knocked_down(me)) {
        memory.still_frames = 0;
        return 0;
    }

    // Shooting returns before the memory is touched, so a wander is only paused and the last
    // position stays as it was.
    if (const PadMask target = aim(m, player)) return target | shoot;

    if (memory.wander_frames > 0) {
        --memory.wander_frames;
        return memory.wander_pad;
    }

    const int start = (me.y / tile_sub_pixels) * arena_columns + me.x / tile_sub_pixels;
    const int next = (start >= 0 && start < arena_cells) ? next_cell_to_gem(m, start) : -1;
    PadMask pad = 0;
    // The search answers with the start itself when a gem shares the bot's cell; the bot then
    // heads for the gem's exact point, with no slack.
    if (next == start) {
        for (const larkspin::Gem& g : m.gems) {  // the gem lies in this cell
            if (g.active && gem_cell(g) == start) {
                pad = direction_pad(sign(g.x * sub_pixels_per_pixel - me.x), sign(g.y * sub_pixels_per_pixel - me.y));
                break;
            }
        }
    } else if (next >= 0) {
        pad = walk_to(me, next);
    }

    // Compares with the position when a way was last chosen, not with the previous frame: frames
    // spent shooting or wandering don't update it.
    const bool moved = me.x != memory.last_x || me.y != memory.last_y;
    memory.last_x = me.x;
    memory.last_y = me.y;
    // Capped before counting: a memory from outside that valid() would
    // refuse still cannot overflow here. A bot's own count is never above the cap.
    memory.still_frames = (pad != 0 && !moved) ? std::min(memory.still_frames, most_still_frames) + 1 : 0;
    // No way at all, as when no gem can be reached, starts a wander at once. Otherwise 12 still
    // frames are borne and the 13th starts it.
    if (pad == 0 || memory.still_frames > most_still_frames) {
        // The way changes every 7 frames and differs between the four players: frame 700 and
        // player 2 give (100 + 2) % 4 = 2, down.
        memory.wander_pad = wander_ways[(m.frame / 7 + static_cast<unsigned>(player)) % 4];
        memory.wander_frames = wander_steps;
        memory.still_frames = 0;
        return memory.wander_pad;
    }
    return pad;
}

bool valid(const BotMemory& memory) {
    constexpr std::int32_t arena_sub_width = larkspin::arena_width * sub_pixels_per_pixel;
    constexpr std::int32_t arena_sub_height = larkspin::arena_height * sub_pixels_per_pixel;
    const PadMask* const ways_end = std::end(wander_ways);
    // wander_pad keeps its last way after a wander ends, so a way with wander_frames at 0 is
    // valid; a wander without a way is not.
    const bool a_way = std::find(std::begin(wander_ways), ways_end, memory.wander_pad) != ways_end;
    const bool wandering = memory.wander_frames > 0;
    return within(memory.last_x, 0, arena_sub_width - 1) && within(memory.last_y, 0, arena_sub_height - 1) &&
           within(memory.still_frames, 0, most_still_frames) && within(memory.wander_frames, 0, wander_steps) &&
           (a_way || memory.wander_pad == 0) && memory.unused == 0 &&
           (!wandering || (memory.still_frames == 0 && a_way));
}

}  // namespace bots
