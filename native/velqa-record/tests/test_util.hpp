// Builders shared by the record tests.
#pragma once

#include "velqa-record/record.hpp"

#include <string>

namespace velqa::record::testing {

inline RecordNode node(std::uint64_t id, std::string uci = "h2e2") {
    RecordNode n;
    n.id = node_id_from_number(id);
    n.move_uci = std::move(uci);
    return n;
}

// A root with a main line of `plies` moves (ids 1..plies).
inline CanonicalRecord chain_record(std::size_t plies) {
    CanonicalRecord rec;
    rec.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    rec.root = node(0, "");
    // Built bottom-up so no deep copy is needed.
    RecordNode tail;
    bool have = false;
    for (std::size_t i = plies; i >= 1; --i) {
        RecordNode n = node(i, i % 2 ? "h2e2" : "h9g7");
        if (have) n.children.push_back(std::move(tail));
        tail = std::move(n);
        have = true;
    }
    if (have) rec.root.children.push_back(std::move(tail));
    return rec;
}

}  // namespace velqa::record::testing
