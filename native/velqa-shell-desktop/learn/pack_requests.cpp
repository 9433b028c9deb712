#include "velqa-shell-desktop/learn/pack_requests.hpp"

#include "velqa-screens/learn/pack_actions.hpp"

namespace velqa::shell {

bool carry_pack_action(std::shared_ptr<app::LibraryPackSession>& session, const std::filesystem::path& data_dir,
                       std::uint32_t version, const screens::StoreAction& action) {
    if (const auto* open = action.get<screens::StoreAction::OpenPack>()) {
        if (session) session->close();
        const auto file = app::pack_library_path(data_dir / "packs", open->id);
        session = std::make_shared<app::LibraryPackSession>(open->id, file.value_or(std::filesystem::path()), version);
        return true;
    }
    if (action.is<screens::StoreAction::ClosePack>()) {
        if (session) session->close();
        session.reset();
        return true;
    }
    if (!session)
        return action.is<screens::StoreAction::ShowPackGames>() || action.is<screens::StoreAction::OpenPackGame>() ||
               action.is<screens::StoreAction::SelectPackNode>() || action.is<screens::StoreAction::ShowPackPage>();
    return screens::apply_pack_action(*session, action);
}

}  // namespace velqa::shell
