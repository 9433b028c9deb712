/*
 * Maps export formats to file extensions, picks a colour by theme, and moves leading actions to
 * the front of a list without disturbing the order inside either group.
 */
#include "velqa-render/screens/kifuui.hpp"

#include <algorithm>

#include "velqa-render/ui/palette.hpp"

namespace velqa::render {

std::string_view export_extension(ExportFormat f) {
    switch (f) {
    case ExportFormat::Tsm: return "tsm";
    case ExportFormat::Pgn: return "pgn";
    case ExportFormat::Xqf: return "xqf";
    case ExportFormat::Cbl: return "cbl";
    }
    return "tsm";
}

// Compares the enum's number, so reordering KifuTag changes which actions lead.
bool kifu_action_leads(KifuTag t) { return std::uint8_t(t) >= 7 && std::uint8_t(t) <= 11; }

void order_kifu_actions(std::vector<KifuAction>& actions) {
    // The key is "does not lead"; both sorts are stable, so each group keeps its order.
    auto key = [](const KifuAction& a) { return kifu_action_leads(a.tag) ? 0 : 1; };
    if (actions.size() < 21) {
        for (std::size_t i = 1; i < actions.size(); ++i) {
            std::size_t j = i;
            // Strictly greater keeps equal keys in place: keys 1, 0, 1, 0 become 0, 0, 1, 1 with
            // each pair in its old order.
            while (j > 0 && key(actions[j - 1]) > key(actions[j])) {
                std::swap(actions[j - 1], actions[j]);
                --j;
            }
        }
        return;
    }
    std::stable_sort(actions.begin(), actions.end(),
                     [&](const KifuAction& a, const KifuAction& b) { return key(a) < key(b); });
}

Color32 KifuColourPair::pick() const { return is_liquid_light() ? light : dark; }

}  // namespace velqa::render
