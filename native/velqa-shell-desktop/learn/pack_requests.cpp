/*
 * Opens library packs from the first place that has them: the data directory, a file fetched
 * earlier, or a download through the account host. carry_pack_request handles the screens' actions
 * and, when it must download, shows a session without a file and records a pending entry.
 * take_pack_event then moves that entry forward: the asset reply names a revision and file, a
 * fetch is queued, and the ready file replaces the session. The session and the pending entry must
 * name the same item for an event to count.
 */
#include "velqa-shell-desktop/learn/pack_requests.hpp"

#include <system_error>

#include "velqa-base/json.hpp"
#include "velqa-base/store_path.hpp"
#include "velqa-screens/learn/pack_actions.hpp"

namespace velqa::shell {

bool carry_pack_action(std::shared_ptr<app::LibraryPackSession>& session, const std::filesystem::path& data_dir,
                       std::uint32_t version, const screens::StoreAction& action) {
    if (const auto* open = action.get<screens::StoreAction::OpenPack>()) {
        if (session) session->close();
        const auto file = app::pack_library_path(data_dir / "packs", open->id);
        // An id that yields no library path still gets a session, with an empty path, so an
        // opening always leaves one in place.
        session = std::make_shared<app::LibraryPackSession>(open->id, file.value_or(std::filesystem::path()), version);
        return true;
    }
    if (action.is<screens::StoreAction::ClosePack>()) {
        if (session) session->close();
        session.reset();
        return true;
    }
    // With no session open, pack actions are still claimed here, though they have no effect; any
    // other action is reported as not handled.
    if (!session)
        return action.is<screens::StoreAction::ShowPackGames>() || action.is<screens::StoreAction::OpenPackGame>() ||
               action.is<screens::StoreAction::SelectPackNode>() || action.is<screens::StoreAction::ShowPackPage>();
    return screens::apply_pack_action(*session, action);
}

namespace {

// The library fetched before for this revision, read without the service: the one ".tsb"
// file of the state root's store/<id>/<rev>/.
std::optional<std::filesystem::path> fetched_pack_file(const std::filesystem::path& store_dir, const std::string& id,
                                                       std::uint32_t revision) {
    // The name "x" only serves to build a path whose parent is the revision's folder; no such file
    // has to exist.
    const auto probe = base::join_store_path(store_dir, id, revision, "x");
    if (revision == 0 || id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos || !probe)
        return std::nullopt;
    std::optional<std::filesystem::path> only;
    std::error_code ec;
    // A missing folder sets ec and yields an empty range, so the result is simply none.
    for (const auto& e : std::filesystem::directory_iterator(probe->parent_path(), ec)) {
        if (!e.is_regular_file(ec) || e.path().extension() != ".tsb") continue;
        // Two candidates leave no way to tell which one belongs to the revision, so neither is
        // used and the caller downloads instead.
        if (only) return std::nullopt;
        only = e.path();
    }
    return only;
}

}  // namespace

bool carry_pack_request(std::shared_ptr<app::LibraryPackSession>& session, PackDownloads& downloads,
                        const std::filesystem::path& data_dir, std::uint32_t version,
                        std::deque<accounthost::AccountRequest>& requests, const screens::StoreAction& action) {
    const auto* open = action.get<screens::StoreAction::OpenPack>();
    // Opening or closing a pack abandons the download in progress, so a late reply for the
    // previous pack cannot replace what is shown now.
    if (open || action.is<screens::StoreAction::ClosePack>()) downloads.pending.reset();
    std::error_code ec;
    if (open) {
        const auto local = app::pack_library_path(data_dir / "packs", open->id);
        if (!local || !std::filesystem::exists(*local, ec)) {
            if (auto kept = fetched_pack_file(downloads.store_dir, open->id, version)) {
                if (session) session->close();
                session = std::make_shared<app::LibraryPackSession>(open->id, *kept, version);
                return true;
            }
            if (session) session->close();
            session = std::make_shared<app::LibraryPackSession>(open->id);
            // The version is kept for the final session. Revision and file stay empty until the
            // asset reply names them, and the empty revision marks that the reply is still
            // awaited.
            downloads.pending = PackDownloads::Pending{open->id, version, std::nullopt, {}};
            requests.emplace_back(store::StoreRequestKind{store::OpenAsset{open->id}});
            return true;
        }
    }
    return carry_pack_action(session, data_dir, version, action);
}

namespace {

// The asset reply's revision and file; none when it does not name them well.
std::optional<std::pair<std::uint32_t, std::string>> pack_asset_file(const store::AssetOpened& reply) {
    if (reply.status != 200 || reply.cut) return std::nullopt;
    const auto json = base::parse_json(reply.body);
    if (!json || !json->if_object()) return std::nullopt;
    const auto& o = *json->if_object();
    const auto rev = o.find("revision");
    const auto file = o.find("file");
    if (rev == o.end() || file == o.end() || !rev->second.if_uint() || !file->second.if_string()) return std::nullopt;
    // Checked before the narrowing cast, which would turn 4294967296 into revision 0.
    if (*rev->second.if_uint() > UINT32_MAX) return std::nullopt;
    return std::pair{std::uint32_t(*rev->second.if_uint()), *file->second.if_string()};
}

}  // namespace

bool take_pack_event(std::shared_ptr<app::LibraryPackSession>& session, PackDownloads& downloads,
                     std::deque<accounthost::AccountRequest>& requests, const store::AccountEventKind& event) {
    if (!downloads.pending || !session || session->item_id() != downloads.pending->item_id) return false;
    PackDownloads::Pending& p = *downloads.pending;
    // Shared ending for a bad reply and a lost file. It returns true because the session now shows
    // the failure.
    const auto failed = [&] {
        session->fail(std::string(kPackDownloadFailed));
        downloads.pending.reset();
        return true;
    };
    if (const auto* reply = std::get_if<store::AssetOpened>(&event)) {
        // Once a revision is recorded, further replies for the item are ignored, so one opening
        // queues one fetch.
        if (reply->item_id != p.item_id || p.revision) return false;
        const auto named = pack_asset_file(*reply);
        // The file name comes from the reply, so it must form an acceptable store path before
        // anything is fetched under it.
        if (!named || !base::join_store_path(downloads.store_dir, p.item_id, named->first, named->second))
            return failed();
        p.revision = named->first;
        p.file = named->second;
        store::FetchStoreFiles fetch{p.item_id, *p.revision, {p.file}, {}};
        // For item "abc" at revision 3 this appends "abc/3/" to each source. No separator is added
        // before the id, so a source has to end with its own slash.
        for (const std::string& source : downloads.sources)
            fetch.mirrors.push_back(source + p.item_id + "/" + std::to_string(*p.revision) + "/");
        requests.emplace_back(store::StoreRequestKind{std::move(fetch)});
        // The reply was used, but the session looks the same until the file arrives, hence false.
        return false;
    }
    if (const auto* ready = std::get_if<store::StoreFileReady>(&event)) {
        // Before the asset reply the pending revision is empty and equals no number, so a file
        // event arriving that early is ignored.
        if (ready->item_id != p.item_id || ready->revision != p.revision || ready->name != p.file) return false;
        const auto file = base::join_store_path(downloads.store_dir, p.item_id, *p.revision, p.file);
        session->close();
        // The path uses the revision named by the reply, while the session is given the version
        // recorded at the opening.
        session = std::make_shared<app::LibraryPackSession>(p.item_id, file.value_or(std::filesystem::path()),
                                                            p.version);
        // A damaged download is not kept: the next opening fetches it again.
        if (file && session->status_text() == app::kDamagedPackText) {
            std::error_code ec;
            std::filesystem::remove(*file, ec);
        }
        // p refers into pending, so the reset has to follow its last use.
        downloads.pending.reset();
        return true;
    }
    if (const auto* lost = std::get_if<store::StoreFileFailed>(&event)) {
        if (lost->item_id != p.item_id || lost->revision != p.revision) return false;
        return failed();
    }
    return false;
}

}  // namespace velqa::shell
