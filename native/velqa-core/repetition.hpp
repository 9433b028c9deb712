// The repetition judge: after the third occurrence of a position (same side
// to move), a side that checked on every move since its first occurrence
// loses against one that did not; failing that, a side that checked or chased
// on every move loses against one that did not; otherwise the game is drawn.
// Deciding whether a move gave check or chased belongs to the board world.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace velqa::core {

// One per position reached, in game order: entry k is the position after move k.
struct RepetitionEntry {
    std::string position_key;  // equal texts mean the same position
    bool gave_check = false;   // the move that led here gave check
    bool chased = false;       // the move that led here chased an enemy piece
};

// At most one flag is set; both clear is a draw by repetition.
struct RepetitionVerdict {
    bool last_mover_loses = false;
    bool opponent_loses = false;

    friend bool operator==(const RepetitionVerdict&, const RepetitionVerdict&) = default;
};

// No verdict when `current` is out of range or its position has not occurred three times.
std::optional<RepetitionVerdict> adjudicate_repetition(std::span<const RepetitionEntry> history, std::size_t current);

}  // namespace velqa::core
