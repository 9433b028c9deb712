/*
 * Builds the Vietnamese line for one set-up problem from its kind. Misplaced, Stacked and
 * GeneralsFacing give fixed text; the others add the name of error.side, and TooMany the count as
 * well.
 */
#include "velqa-world/setup_error.hpp"

namespace velqa::world {

std::string side_name(core::Side side) { return side == core::Side::Red ? "Đỏ" : "Đen"; }

std::string setup_error_text(const SetupError& error) {
    switch (error.kind) {
        case SetupErrorKind::MissingGeneral: return "Thiếu Tướng " + side_name(error.side);
        case SetupErrorKind::TooMany:
            return side_name(error.side) + " có quá nhiều quân cùng loại (" + std::to_string(error.count) + ")";
        case SetupErrorKind::Misplaced: return "Có quân đặt sai vị trí";
        case SetupErrorKind::Stacked: return "Hai quân chồng lên nhau";
        case SetupErrorKind::GeneralsFacing: return "Hai Tướng đối mặt nhau";
        case SetupErrorKind::OpponentInCheck: return "Bên không đến lượt (" + side_name(error.side) + ") đang bị chiếu";
    }
    // Reached only when kind holds a value outside the enumerators; the text is then empty.
    return {};
}

}  // namespace velqa::world
