// Move text resolution: one move written in any accepted notation, on a
// position given as FEN, to the unique legal move it denotes.
//
// Accepted: coordinate text (h2e2, H2-E2), WXF in ASCII or Chinese characters
// (C2=5, C2.5, 炮二平五, tandem forms C+=5 / +C=5 / 前炮平五 / FC=5, "?" for
// any origin file), the "dv:" dialect (P2-5, Pt-6, Tg5.1) and "dv-san:" bodies
// (Che2); full-width signs, letters and digits read as their ASCII twins.
// Failures are texts quoting the input; nothing is changed or logged.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velqa::core {

struct ResolvedMove {
    std::string uci;        // as format_move_uci writes it
    std::string fen_after;  // as write_fen writes it, the other side to move

    friend bool operator==(const ResolvedMove&, const ResolvedMove&) = default;
};

std::expected<ResolvedMove, std::string> resolve_move_text(std::string_view fen, std::string_view text);

}  // namespace velqa::core
