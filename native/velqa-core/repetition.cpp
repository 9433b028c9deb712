/*
 * Walks back from the current entry to the third occurrence of its position, folds the moves since
 * then into four flags, and reads the verdict from those flags, checks before chases.
 */
#include "velqa-core/repetition.hpp"

namespace velqa::core {

std::optional<RepetitionVerdict> adjudicate_repetition(std::span<const RepetitionEntry> history, std::size_t current) {
    if (current >= history.size()) return std::nullopt;
    const std::string& key = history[current].position_key;
    int occurrences = 1;
    std::optional<std::size_t> first;
    // Only entries at even distance have the same side to move.
    for (std::size_t i = current; i >= 2;) {
        // With equal keys at 0, 4 and 8 and current 8, entries 1 to 8 form the window: even ones
        // are the last mover's, odd ones the opponent's. The i >= 2 guard stops the unsigned index
        // from wrapping.
        i -= 2;
        if (history[i].position_key == key && ++occurrences == 3) {
            first = i;
            break;
        }
    }
    if (!first) return std::nullopt;

    // The window holds the moves since the first occurrence; L is the last mover's share.
    bool check_l = true, check_o = true, pressure_l = true, pressure_o = true;
    for (std::size_t i = *first + 1; i <= current; ++i) {
        const RepetitionEntry& e = history[i];
        bool last_mover = (current - i) % 2 == 0;
        bool& check = last_mover ? check_l : check_o;
        bool& pressure = last_mover ? pressure_l : pressure_o;
        check = check && e.gave_check;
        pressure = pressure && (e.gave_check || e.chased);
    }
    // Check outranks chase: a side that always checked loses even if the other always chased.
    if (check_l && !check_o) return RepetitionVerdict{true, false};
    if (check_o && !check_l) return RepetitionVerdict{false, true};
    if (check_l && check_o) return RepetitionVerdict{};
    if (pressure_l && !pressure_o) return RepetitionVerdict{true, false};
    if (pressure_o && !pressure_l) return RepetitionVerdict{false, true};
    return RepetitionVerdict{};
}

}  // namespace velqa::core
