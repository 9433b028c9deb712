// Problems of a position built on the set-up board, as the board world's
// validator reports them, with the Vietnamese text shown for each. The text
// does not depend on the position; the piece id and kind let the set-up screen
// mark the piece concerned.
#pragma once

#include <cstdint>
#include <string>

#include "velqa-core/rules.hpp"

namespace velqa::world {

enum class SetupErrorKind : std::uint8_t {
    MissingGeneral,   // side
    TooMany,          // piece_kind, side, count
    Misplaced,        // piece_id
    Stacked,          // piece_id: stands on a square taken by an earlier piece
    GeneralsFacing,   // no payload
    OpponentInCheck,  // side: the side not to move
};

// One problem; only the fields its kind names carry meaning.
struct SetupError {
    SetupErrorKind kind = SetupErrorKind::GeneralsFacing;
    core::Side side = core::Side::Red;
    core::PieceKind piece_kind = core::PieceKind::General;
    std::uint8_t piece_id = 0;
    std::uint64_t count = 0;

    friend bool operator==(const SetupError&, const SetupError&) = default;
};

// "Đỏ" or "Đen".
std::string side_name(core::Side side);

// The display text, e.g. "Thiếu Tướng Đen".
std::string setup_error_text(const SetupError& error);

}  // namespace velqa::world
