#include "velqa-shell-desktop/learn/account_media.hpp"

#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "velqa-base/thread_name.hpp"
#include "velqa-lesson/bundle.hpp"
#include "velqa-store-net/scene_release_fetch.hpp"
#include "velqa-store-net/service_client.hpp"

namespace velqa::shell {
namespace {

using accounthost::MediaJobError;

// The account's cache, as the job's context names the account; none without a user id.
std::optional<storenet::CacheContext> account_media_cache(const AccountMediaSource& source,
                                                          const accounthost::MediaPrepareContext& c) {
    if (!c.owner_id) return std::nullopt;
    return storenet::account_cache_context(source.link, c.state_root, *c.owner_id, source.view);
}

accounthost::StoredCopy host_copy(const storenet::StoredCopy& copy, const std::filesystem::path& folder) {
    return accounthost::StoredCopy{copy.item_id, folder, copy.asset_rev, copy.bytes};
}

}  // namespace

storenet::LessonMediaRequest lesson_media_request(const app::LessonOpenRequest& r) {
    // The catalog numbers a video lesson by its asset's revision.
    return storenet::LessonMediaRequest{r.lesson_ref, r.item_id, r.asset_id, r.asset_rev, r.asset_rev};
}

accounthost::MediaPreparer account_media_preparer(AccountMediaSource source) {
    return [source = std::move(source)](const accounthost::MediaPrepareContext& c, const app::LessonOpenRequest& r,
                                        const std::atomic<bool>& cancel) -> accounthost::MediaPrepareResult {
        if (cancel.load(std::memory_order_acquire)) return std::unexpected(MediaJobError{accounthost::kJobStopped});
        auto cache = account_media_cache(source, c);
        if (!cache) return std::unexpected(MediaJobError{accounthost::kJobNoResult});
        auto keys = storenet::release_keys_for_base_url(c.service_address);
        if (!keys) return std::unexpected(MediaJobError{accounthost::kJobNoVerification});
        storenet::LessonMediaContext m;
        m.base_url = c.service_address;
        m.trusted_keys = std::move(*keys);
        m.cache = std::move(*cache);
        m.mirrors = storenet::media_mirrors_for_base_url(c.service_address);
        m.guard = c.guard;
        auto media = storenet::prepare_lesson_media(m, lesson_media_request(r));
        if (!media) return std::unexpected(media.error());
        const auto item = content::parse_canonical_ulid(r.item_id);
        if (!item) return std::unexpected(MediaJobError{accounthost::kJobBadRequest});

        accounthost::PreparedLesson lesson;
        lesson.declares_board = !media->package.empty();
        if (lesson.declares_board) {
            const std::string_view text(reinterpret_cast<const char*>(media->package.data()), media->package.size());
            if (auto bundle = lesson::parse_lesson_bundle(text)) lesson.bundle = std::move(*bundle);
        }
        lesson.session = media->session;
        lesson.lesson_ref = r.lesson_ref;
        lesson.lesson_number = r.asset_rev;
        lesson.item_id = *item;
        lesson.holds_release = true;
        lesson.reads_downloaded_copy = media->offline;
        lesson.ticket.binding = content::MediaServedBinding{media->session};
        lesson.ticket.item_id = r.item_id;
        lesson.ticket.lesson_ref = r.lesson_ref;
        lesson.ticket.lesson_number = r.asset_rev;
        lesson.ticket.start_ms = r.start_ms;
        return lesson;
    };
}

accounthost::MediaStorer account_media_storer() {
    return [](storenet::MediaSession& session, bool allow_network, const accounthost::ProgressReporter& report,
              std::uint64_t now_ms) -> accounthost::DownloadResult {
        const storenet::MediaStoreProgress progress = [&report](std::uint64_t done, std::uint64_t total, double rate,
                                                                std::uint8_t phase) {
            if (report) report(accounthost::DownloadProgress{done, total, rate, phase});
        };
        auto stored = storenet::store_media_session(session, allow_network, progress, now_ms);
        if (!stored) return std::unexpected(stored.error());
        return host_copy(*stored, {});
    };
}

accounthost::DownloadInspect account_download_inspect(AccountMediaSource source) {
    return [source = std::move(source)](const accounthost::MediaPrepareContext& c,
                                        const content::CanonicalLessonIds& ids) -> std::shared_ptr<accounthost::InspectChannel> {
        auto cache = account_media_cache(source, c);
        if (!cache) return nullptr;
        auto results = std::make_shared<accounthost::InspectChannel>(1);
        try {
            std::thread([results, cache = std::move(*cache), item = content::format_ulid(ids.item_id), wake = c.wake] {
                base::name_this_thread("tarsu-inspect");
                auto copies = storenet::inspect_offline_copies(cache, item);
                accounthost::InspectResult result = std::unexpected(MediaJobError{accounthost::kJobNoResult});
                if (!copies) {
                    result = std::unexpected(copies.error());
                } else {
                    std::vector<accounthost::StoredCopy> host;
                    for (const storenet::StoredCopy& copy : *copies) host.push_back(host_copy(copy, cache.root));
                    result = std::move(host);
                }
                const bool sent = results->try_send(std::move(result)) == base::SendStatus::Sent;
                results->close();
                if (sent && wake) wake();
            }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        return results;
    };
}

accounthost::MediaPreparer choose_lesson_preparer(accounthost::MediaPreparer account,
                                                  accounthost::MediaPreparer stand_in) {
    return [account = std::move(account), stand_in = std::move(stand_in)](
               const accounthost::MediaPrepareContext& c, const app::LessonOpenRequest& r,
               const std::atomic<bool>& cancel) -> accounthost::MediaPrepareResult {
        if (c.device_session && c.owner_id && account) return account(c, r, cancel);
        if (stand_in) return stand_in(c, r, cancel);
        return std::unexpected(MediaJobError{accounthost::kJobNoResult});
    };
}

void reopen_offline_view(const store::ClientLink& link, const std::filesystem::path& state_root,
                         const std::optional<std::string>& user_id, const std::shared_ptr<storenet::SharedOfflineView>& view) {
    if (!view) return;
    if (user_id && storenet::open_offline_cache(storenet::account_cache_context(link, state_root, *user_id, view))) return;
    storenet::clear_offline_view(*view);
}

void follow_account_offline_view(accounthost::AccountHost& host, std::shared_ptr<storenet::SharedOfflineView> view) {
    host.steps.dispatch = [inner = std::move(host.steps.dispatch), view = std::move(view)](accounthost::AccountHost& h,
                                                                                          const accounthost::HostEvent& e) {
        if (inner) inner(h, e);
        std::optional<std::optional<std::string>> owner;  // set: the view changes hands
        if (std::holds_alternative<accounthost::AccountChangedOnMachine>(e)) owner.emplace();
        if (const auto* k = std::get_if<store::AccountEventKind>(&e)) {
            if (const auto* r = std::get_if<store::AccountReady>(k)) owner.emplace(r->user_id);
            if (const auto* s = std::get_if<store::SignOutFinished>(k); s && !s->refused) owner.emplace();
            if (const auto* d = std::get_if<store::DeletionFinished>(k);
                d && d->outcome.kind == store::DeletionOutcome::Kind::Deleted)
                owner.emplace();
        }
        if (!owner) return;
        reopen_offline_view(h.service, h.store_dir, *owner, view);
        h.view_dirty = true;
    };
}

}  // namespace velqa::shell
