// Game records for the record-layer tests: a small record with variations, comments, marks
// and diagnostics, and a long main line with side lines for the bulk paths.
#pragma once

#include "velqa-record/flat.hpp"
#include "velqa-record/record.hpp"

#include <fmt/format.h>

#include <string>

namespace velqa::tsb::testing {

inline record::RecordNode node(std::uint64_t n, std::string uci) {
    record::RecordNode x;
    x.id = record::node_id_from_number(n);
    x.move_uci = std::move(uci);
    return x;
}

// Root, main line h2e2 h9g7 with a side line b0c2 at the first move; comments in Vietnamese
// with characters that need escaping, marks, NAGs, an evaluation and a clock.
inline record::CanonicalRecord sample_record() {
    record::CanonicalRecord r;
    r.meta.title = "Ván \"mẫu\"\tthử";
    r.meta.red = "Đỏ";
    r.meta.black = "Đen/Black";
    r.meta.event = "Giải \\ 2024";
    r.meta.date = "2024-05-01";
    r.meta.result = record::GameResult::Red;
    r.meta.tags = {"khai cuộc", "pháo đầu"};
    r.meta.source_metadata["tsb.copy"] = "1";
    r.meta.round = "3";
    r.meta.user_stars = 4;
    r.meta.import_at = -5;
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    r.root = node(1, "");
    r.root.comment_external = std::string("Mở đầu\n\x01");
    record::RecordNode a = node(2, "h2e2");
    a.move_san = "C2.5";
    a.comment_mine = "Pháo đầu";
    a.nags = {1, 14};
    a.marks = {record::Mark{record::MarkKind::Arrow, "h2", std::string("e2"), 0xFF0000FFu},
               record::Mark{record::MarkKind::Circle, "e6", std::nullopt, 7}};
    a.eval_cache = record::EvalCache{-35, 18};
    a.eval_engine = "tarsu";
    a.clock_ms = 61'000;
    a.ext["validation.blocked"] = "0";
    record::RecordNode a2 = node(3, "h9g7");
    a.children.push_back(a2);
    record::RecordNode b = node(4, "b0c2");
    b.comment_external = "Biến";
    r.root.children = {a, b};
    return r;
}

inline record::FlatRecord sample_flat() {
    record::FlatRecord f = record::flatten_record_tree(sample_record());
    f.nodes[2].diagnostics.push_back({"warn", "nước lạ", 2, 40});
    f.diagnostics.push_back({"note", "từ tệp", std::nullopt, 0});
    return f;
}

// A main line of `plies` moves, each with a one-move side line, cycling through legal-looking
// texts (the record layer does not check moves).
inline record::FlatRecord long_flat(std::size_t plies, std::uint64_t salt = 0) {
    record::CanonicalRecord r;
    r.meta.title = fmt::format("Ván dài {}", salt);
    r.meta.red = "A";
    r.meta.black = "B";
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    r.root = node(0, "");
    std::uint64_t id = 1;
    record::RecordNode* at = &r.root;
    for (std::size_t i = 0; i < plies; ++i) {
        record::RecordNode main = node(id++, i % 2 == 0 ? "h2e2" : "h9g7");
        main.comment_mine = fmt::format("nước {}", i);
        record::RecordNode side = node(id++, "b0c2");
        at->children.push_back(std::move(main));
        at->children.push_back(std::move(side));
        at = &at->children.front();
    }
    return record::flatten_record_tree(std::move(r));
}

}  // namespace velqa::tsb::testing
