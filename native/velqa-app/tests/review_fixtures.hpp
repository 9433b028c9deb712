// Shared by the lesson card and lesson review store tests: small hand-made lesson bundles,
// a canonical edition, and a clock that can be told to fail at its N-th reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velqa-app/learn/protected_review.hpp"
#include "velqa-lesson/bundle.hpp"

namespace velqa::app::testing {

inline constexpr std::string_view kBoard = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";

// Builds a bundle node by node; the side to move alternates from the root's.
struct BundleBuilder {
    lesson::LessonBundle b;
    explicit BundleBuilder(bool red_first = true, std::string video = std::string(64, 'a')) {
        b.lesson_key = "bai";
        b.revision = 1;
        b.video_sha256 = std::move(video);
        b.duration_ms = 100'000;
        root("root", red_first);
    }
    void root(const std::string& id, bool red_to_move) {
        b.nodes.push_back({id, std::string(kBoard) + (red_to_move ? " w" : " b"), std::nullopt, std::nullopt, true});
        b.node_index[id] = b.nodes.size() - 1;
        if (!b.initial_node_id) b.initial_node_id = id;
    }
    // A child of `parent`; its FEN flips the side to move.
    void move(const std::string& id, const std::string& parent, const std::string& uci, bool mainline = true) {
        const auto& p = b.nodes[b.node_index.at(parent)];
        const bool red_next = p.fen.ends_with(" b");
        b.nodes.push_back({id, std::string(kBoard) + (red_next ? " w" : " b"), parent, uci, mainline});
        b.node_index[id] = b.nodes.size() - 1;
    }
    // A main line of `plies` moves from the root: nodes m1, m2, ...
    void line(std::size_t plies) {
        std::string at = "root";
        for (std::size_t i = 1; i <= plies; ++i) {
            const std::string id = "m" + std::to_string(i);
            move(id, at, i % 2 ? "h2e2" : "h9g7");
            at = id;
        }
    }
    void show(const std::string& from, const std::string& to, std::uint64_t start, std::uint64_t end) {
        lesson::TimelineEvent e;
        e.event_id = "e" + std::to_string(b.events.size());
        e.kind = lesson::TimelineEventKind::Move;
        e.seq = b.events.size();
        e.t_start_ms = start;
        e.t_end_ms = end;
        e.from_node_id = from;
        e.node_id = to;
        e.uci = b.nodes[b.node_index.at(to)].uci.value_or("");
        b.events.push_back(std::move(e));
    }
};

inline Edition test_edition(std::string video_sha256 = std::string(64, 'a')) {
    Edition e;
    e.product_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4A";
    e.item_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4B";
    e.publication_revision = 3;
    e.release_sha256 = std::string(64, 'c');
    e.video = {"01HZY3K4ZQ7M8N9P0R1S2T3V4C", 1};
    e.bundle = {"01HZY3K4ZQ7M8N9P0R1S2T3V4D", 2};
    e.video_sha256 = std::move(video_sha256);
    return e;
}

inline std::string test_scope() { return *protected_review_owner_id("tarsu-test", "01HZY3K4ZQ7M8N9P0R1S2T3V4W"); }

// Readings count from 1; reading `fail_at` (0: never) answers `failure`, others `ms`.
struct FakeClock {
    std::int64_t ms = 1'700'000'000'000;
    int readings = 0;
    int fail_at = 0;
    ProtectedReviewError failure = ProtectedReviewError::SessionInvalid;
    ReviewClock clock() {
        return [this]() -> std::expected<std::int64_t, ProtectedReviewError> {
            ++readings;
            if (readings == fail_at) return std::unexpected(failure);
            return ms;
        };
    }
};

inline ProtectedReviewContext context_of(FakeClock& clock, const std::string& scope, const Edition& edition) {
    return {scope, edition, clock.clock()};
}

inline std::array<std::uint8_t, 16> nonce_of(std::uint8_t seed) {
    std::array<std::uint8_t, 16> n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(seed + i);
    return n;
}

}  // namespace velqa::app::testing
