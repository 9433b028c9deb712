// Record-pack fixtures of the collection viewer's tests: a session whose every answer the
// test sets (and that can turn invalid after a number of questions), and long legal games.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velqa-app/learn/pack_session.hpp"

namespace velqa::screens::testing {

inline constexpr const char* kPackStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

struct FakePackSession final : app::PackSession {
    std::string id = "pack-1";
    bool valid = true;
    // When set, is_valid turns false once it has been asked this many times.
    mutable std::optional<int> valid_answers;
    std::uint8_t state_byte = app::kPackOpen;
    std::optional<std::string> status;
    std::optional<app::PackSummary> summary_value;
    std::vector<app::PackGameEntry> page;
    std::optional<std::uint64_t> next;
    std::optional<app::PackGameView> game;
    std::optional<app::ContentWatermark> mark;

    bool is_valid() const override {
        if (!valid) return false;
        if (!valid_answers) return true;
        if (*valid_answers <= 0) return false;
        --*valid_answers;
        return true;
    }
    std::string_view item_id() const override { return id; }
    std::uint8_t state() const override { return state_byte; }
    std::optional<std::string> status_text() const override { return status; }
    std::optional<app::PackSummary> summary() const override { return summary_value; }
    std::span<const app::PackGameEntry> games_page() const override { return page; }
    std::optional<std::uint64_t> next_page() const override { return next; }
    const app::PackGameView* open_game() const override { return game ? &*game : nullptr; }
    std::optional<app::ContentWatermark> watermark() const override { return mark; }
};

inline app::PackGameId game_id(std::uint8_t n) {
    app::PackGameId id{};
    id[15] = n;
    return id;
}

// The root and n - 1 legal moves: both left horses shuttling out and back. Ids 100, 101, ...
inline app::PackGameView shuttle_game(std::size_t n) {
    static const char* kCycle[4] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    app::PackGameView g;
    g.start_fen = kPackStartFen;
    g.game_id = game_id(9);
    g.title = "Ván dài";
    for (std::size_t i = 0; i < n; ++i) {
        app::PackNode node;
        node.id = 100 + i;
        if (i > 0) {
            node.parent = 100 + i - 1;
            node.move_text = kCycle[(i - 1) % 4];
        }
        g.nodes.push_back(std::move(node));
    }
    return g;
}

}  // namespace velqa::screens::testing
