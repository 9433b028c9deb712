// The collection viewer's store actions, made in one place, and the record-pack session's
// answer to them: the shell's store dispatcher passes every pack action of a frame to
// `apply_pack_action` for the session it holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "velqa-app/learn/pack_session.hpp"
#include "velqa-screens/common/actions.hpp"

namespace velqa::screens {

inline StoreAction pack_open_action(std::string_view pack_id) { return StoreAction::OpenPack{std::string(pack_id)}; }
inline StoreAction pack_close_action() { return StoreAction::ClosePack{}; }
inline StoreAction pack_show_games_action() { return StoreAction::ShowPackGames{}; }
inline StoreAction pack_open_game_action(const app::PackGameId& game_id) { return StoreAction::OpenPackGame{game_id}; }
inline StoreAction pack_select_node_action(const app::PackGameId& game_id, std::uint64_t node) {
    return StoreAction::SelectPackNode{game_id, node};
}
inline StoreAction pack_show_page_action(std::uint64_t offset) { return StoreAction::ShowPackPage{offset}; }

// Carries out ShowPackGames, OpenPackGame, SelectPackNode and ShowPackPage on the session;
// false for any other action (nothing done). OpenPack and ClosePack make or drop the session
// and are its owner's.
bool apply_pack_action(app::LibraryPackSession& session, const StoreAction& action);

}  // namespace velqa::screens
