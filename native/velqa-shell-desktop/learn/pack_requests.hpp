// The collection viewer's requests carried out on the record pack opened last: OpenPack opens
// the pack's library, `packs/<id>.tsb` in the data directory, read-only (a pack id that could
// name another file fails like a missing file); ClosePack withdraws the session; the rest go
// to the session.
//
// A pack not in `packs/` is brought from the service: its asset is opened (the reply names
// its revision and file), the file is fetched over the environment's download sources into
// the state root's `store/<id>/<rev>/<file>`, and that file opens read-only. The session is
// opening meanwhile and fails with a Vietnamese line when either step fails.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-account-host/host.hpp"
#include "velqa-app/learn/pack_session.hpp"
#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

inline constexpr std::string_view kPackDownloadFailed = "Không tải được tuyển tập này. Hãy thử lại khi có mạng.";

// True when `action` was a pack action (carried out); `version` is the pack's published
// revision, shown by its summary.
bool carry_pack_action(std::shared_ptr<app::LibraryPackSession>& session, const std::filesystem::path& data_dir,
                       std::uint32_t version, const screens::StoreAction& action);

// The pack being brought onto the machine, and where it goes.
struct PackDownloads {
    std::filesystem::path store_dir;   // the state root
    std::vector<std::string> sources;  // the environment's download sources
    struct Pending {
        std::string item_id;
        std::uint32_t version = 0;
        std::optional<std::uint32_t> revision;  // once the asset reply named it
        std::string file;
    };
    std::optional<Pending> pending;
};

// As above, but a pack not in `packs/` opens the library fetched before for its revision, or
// else is asked for through `requests` (OpenAsset).
bool carry_pack_request(std::shared_ptr<app::LibraryPackSession>& session, PackDownloads& downloads,
                        const std::filesystem::path& data_dir, std::uint32_t version,
                        std::deque<accounthost::AccountRequest>& requests, const screens::StoreAction& action);

// The service's answers for the pending pack: the asset reply queues the file's fetch, the
// file's arrival opens it, a failure fails the session. True when the session changed.
bool take_pack_event(std::shared_ptr<app::LibraryPackSession>& session, PackDownloads& downloads,
                     std::deque<accounthost::AccountRequest>& requests, const store::AccountEventKind& event);

}  // namespace velqa::shell
