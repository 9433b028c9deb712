// Readable gtest output for the rules' small records.
#pragma once

#include <ostream>

#include "velqa-core/rules.hpp"

namespace velqa::core {

// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the records. The int casts make byte-sized coordinates print as numbers; a stream
// would show them as characters.
inline void PrintTo(const Square& s, std::ostream* os) { *os << "(" << int(s.file) << "," << int(s.rank) << ")"; }

inline void PrintTo(const Move& m, std::ostream* os) {
    *os << "Move{to " << int(m.to_file) << "," << int(m.to_rank) << " id " << int(m.piece_id) << "}";
}

inline void PrintTo(const Piece& p, std::ostream* os) {
    *os << "Piece{" << (p.side == Side::Red ? "red" : "black") << " kind " << int(p.kind) << " id " << int(p.id)
        << " at " << int(p.file) << "," << int(p.rank) << "}";
}

}  // namespace velqa::core
