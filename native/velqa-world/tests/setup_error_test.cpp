/*
 * Pins the Vietnamese messages for setup problems, comparing whole strings so that a changed word
 * or accent fails.
 */
#include "velqa-world/setup_error.hpp"

#include <gtest/gtest.h>

namespace velqa::world {
namespace {

TEST(SetupError, Texts) {
    // Fields left out of a row keep their defaults. TooMany prints side and count but not the
    // piece kind, Misplaced and Stacked print neither side nor piece, and OpponentInCheck names
    // the side that is in check, not the one to move.
    struct Case {
        SetupError error;
        const char* text;
    } cases[] = {
        {{.kind = SetupErrorKind::MissingGeneral, .side = core::Side::Black}, "Thiếu Tướng Đen"},
        {{.kind = SetupErrorKind::MissingGeneral, .side = core::Side::Red}, "Thiếu Tướng Đỏ"},
        {{.kind = SetupErrorKind::TooMany, .side = core::Side::Red, .piece_kind = core::PieceKind::Rook, .count = 3},
         "Đỏ có quá nhiều quân cùng loại (3)"},
        {{.kind = SetupErrorKind::TooMany,
          .side = core::Side::Black,
          .piece_kind = core::PieceKind::Soldier,
          .count = 12},
         "Đen có quá nhiều quân cùng loại (12)"},
        {{.kind = SetupErrorKind::Misplaced, .piece_id = 7}, "Có quân đặt sai vị trí"},
        {{.kind = SetupErrorKind::Stacked, .piece_id = 3}, "Hai quân chồng lên nhau"},
        {{.kind = SetupErrorKind::GeneralsFacing}, "Hai Tướng đối mặt nhau"},
        {{.kind = SetupErrorKind::OpponentInCheck, .side = core::Side::Black},
         "Bên không đến lượt (Đen) đang bị chiếu"},
        {{.kind = SetupErrorKind::OpponentInCheck, .side = core::Side::Red}, "Bên không đến lượt (Đỏ) đang bị chiếu"},
    };
    for (const auto& c : cases) EXPECT_EQ(setup_error_text(c.error), c.text);
}

}  // namespace
}  // namespace velqa::world
