// A small builder for hand-made match situations: an open meadow (grass with
// the tree border) or one drawn from rows of characters, robots placed where
// a test wants them, and the inputs of one step.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "sim/match_state.h"
#include "sim/step.h"

namespace larkspin::testing {

// Characters of a drawn meadow: '.' grass, '=' path, '*' flowers, 'T' tree, '~' water.
inline std::uint8_t kind_of(char c) {
    switch (c) {
        case '=': return Path;
        case '*': return Flowers;
        case 'T': return Tree;
        case '~': return Water;
        default: return Grass;
    }
}

struct Scenario {
    MatchState m{};

    // Open meadow; robots parked far apart in the four corners, out of each
    // other's way; no gems, no shots, gem timer far from firing.
    Scenario() {
        m.rng = 1;
        m.round = 1;
        m.winner = -1;
        m.gem_timer = 40;
        for (int r = 0; r < arena_rows; ++r) {
            for (int c = 0; c < arena_columns; ++c) {
                const bool border = r == 0 || r == arena_rows - 1 || c == 0 || c == arena_columns - 1;
                m.tiles[r * arena_columns + c] = border ? Tree : Grass;
            }
        }
        const std::int32_t spawn[4][2] = {{40, 40}, {728, 40}, {40, 536}, {728, 536}};
        for (int i = 0; i < player_count; ++i) {
            m.spawn_x[i] = spawn[i][0];
            m.spawn_y[i] = spawn[i][1];
            place(i, spawn[i][0] * 16, spawn[i][1] * 16);
        }
    }

    // Draws rows of tiles with their top-left cell at (column, row).
    Scenario& draw(int column, int row, std::initializer_list<const char*> rows) {
        for (const char* line : rows) {
            for (int c = 0; line[c] != '\0'; ++c) m.tiles[row * arena_columns + column + c] = kind_of(line[c]);
            ++row;
        }
        return *this;
    }

    Robot& place(int i, std::int32_t x, std::int32_t y) {
        Robot& r = m.robots[i];
        r = Robot{};
        r.x = x;
        r.y = y;
        r.face_y = 1;
        r.hearts = 3;
        return r;
    }

    Gem& gem(int slot, std::int32_t x, std::int32_t y) {
        m.gems[slot] = Gem{1, {0, 0, 0}, x, y};
        return m.gems[slot];
    }

    Shot& shot(int slot, int owner, std::int32_t x, std::int32_t y, std::int32_t vx, std::int32_t vy) {
        m.shots[slot] = Shot{1, static_cast<std::uint8_t>(owner), {0, 0}, x, y, vx, vy, 50};
        return m.shots[slot];
    }

    // One step with pad text per player: letters U D L R F, "" for nothing.
    Scenario& step(const char* p0 = "", const char* p1 = "", const char* p2 = "", const char* p3 = "") {
        PlayerInput inputs[player_count] = {};
        const char* pads[player_count] = {p0, p1, p2, p3};
        for (int i = 0; i < player_count; ++i) {
            for (const char* c = pads[i]; *c; ++c) {
                if (*c == 'U') inputs[i].up = 1;
                if (*c == 'D') inputs[i].down = 1;
                if (*c == 'L') inputs[i].left = 1;
                if (*c == 'R') inputs[i].right = 1;
                if (*c == 'F') inputs[i].fire = 1;
            }
        }
        step_match(m, inputs);
        return *this;
    }

    Scenario& steps(int n, const char* p0 = "") {
        for (int i = 0; i < n; ++i) step(p0);
        return *this;
    }

    int active_gems() const {
        int n = 0;
        for (const Gem& g : m.gems) n += g.active;
        return n;
    }

    // Effects started so far, in voice order (voices fill from 0 while idle ones remain).
    std::string effects() const {
        std::string s;
        for (const Voice& v : m.sound.voices) {
            if (v.active) s += static_cast<char>('0' + v.effect);
        }
        return s;
    }
};

}  // namespace larkspin::testing
