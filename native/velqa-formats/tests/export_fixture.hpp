// Records built in code for the writers' tests.
#pragma once

#include "velqa-formats/parser.hpp"
#include "velqa-record/record.hpp"

#include <optional>
#include <string>
#include <vector>

namespace exportfx {

inline velqa::record::RecordNode mv(std::string uci, std::vector<velqa::record::RecordNode> children = {},
                                    std::optional<std::string> comment = std::nullopt) {
    velqa::record::RecordNode n;
    n.move_uci = std::move(uci);
    n.children = std::move(children);
    n.comment_external = std::move(comment);
    return n;
}

inline velqa::record::CanonicalRecord game(std::vector<velqa::record::RecordNode> moves = {},
                                           std::string fen = std::string(velqa::formats::kStartFen)) {
    velqa::record::CanonicalRecord r;
    r.start_fen = std::move(fen);
    r.root.children = std::move(moves);
    return r;
}

// A main line of `plies` moves going back and forth (the writers do not check legality).
inline velqa::record::CanonicalRecord long_line(std::size_t plies) {
    velqa::record::RecordNode leaf;
    std::vector<velqa::record::RecordNode> below;
    for (std::size_t i = plies; i-- > 0;) {
        const char* m[] = {"h2e2", "h9g7", "e2h2", "g7h9"};
        velqa::record::RecordNode n = mv(m[i % 4], std::move(below));
        below.clear();
        below.push_back(std::move(n));
    }
    return game(std::move(below));
}

}  // namespace exportfx
