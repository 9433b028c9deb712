// The collection viewer's requests carried out on the record pack opened last: OpenPack opens
// the pack's library, `packs/<id>.tsb` in the data directory, read-only (a pack id that could
// name another file fails like a missing file); ClosePack withdraws the session; the rest go
// to the session. Until the account host delivers packs, files put there are what opens.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>

#include "velqa-app/learn/pack_session.hpp"
#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

// True when `action` was a pack action (carried out); `version` is the pack's published
// revision, shown by its summary.
bool carry_pack_action(std::shared_ptr<app::LibraryPackSession>& session, const std::filesystem::path& data_dir,
                       std::uint32_t version, const screens::StoreAction& action);

}  // namespace velqa::shell
