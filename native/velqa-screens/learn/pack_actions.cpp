/*
 * Turns one store action into at most one call on the pack session by testing its type case by
 * case, and returns false with the session untouched when no case fits.
 */
#include "velqa-screens/learn/pack_actions.hpp"

namespace velqa::screens {

bool apply_pack_action(app::LibraryPackSession& session, const StoreAction& action) {
    if (action.is<StoreAction::ShowPackGames>()) {
        session.show_games();
    } else if (const auto* g = action.get<StoreAction::OpenPackGame>()) {
        session.open_game(g->game_id);
    } else if (const auto* n = action.get<StoreAction::SelectPackNode>()) {
        session.select_node(n->game_id, n->node_id);
    } else if (const auto* p = action.get<StoreAction::ShowPackPage>()) {
        session.show_page(p->offset);
    } else {
        return false;
    }
    return true;
}

}  // namespace velqa::screens
