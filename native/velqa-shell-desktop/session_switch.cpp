/*
 * Both switches replay a session into a board world first and assign game.session only once that
 * has worked, so an error returns with the current game still in place.
 */
#include "velqa-shell-desktop/session_switch.hpp"

#include "velqa-shell-desktop/app.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {

bool session_settings_valid(const record::SessionSettings& s) {
    // The level is not checked here. A clock of 15 is refused, while a volume of exactly 100 still
    // passes.
    const auto c = s.clock_minutes;
    return (c == 0 || c == 10 || c == 20 || c == 30) && s.volume <= 100;
}

std::expected<world::BoardWorld, std::string> restore_game_session(Game& game, record::Session session,
                                                                   SessionOwner owner) {
    if (owner == SessionOwner::Activity) session.settings.level = 20;
    if (!session_settings_valid(session.settings)) return std::unexpected(std::string(kInvalidSessionSettings));
    auto world = world::world_from_session_replay(session);
    if (!world) return std::unexpected(world.error());
    game.session = std::move(session);
    // The installed game carries no library key, even when the session handed in had one.
    game.session.library_key.reset();
    return std::move(*world);
}

std::expected<std::optional<world::BoardWorld>, std::string> take_game_session(Game& game) {
    if (!game.saved_session) return std::nullopt;
    record::Session copy = *game.saved_session;
    auto world = world::world_from_session_replay(copy);
    if (!world) return std::unexpected(world.error());
    // Only this path settles the world; restore_game_session returns it as replayed.
    world::board_world_settle(*world);
    game.session = std::move(copy);
    return std::optional<world::BoardWorld>(std::move(*world));
}

}  // namespace velqa::shell
