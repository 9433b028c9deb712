/*
 * Builds the callbacks through which the account host prepares, stores and inspects lesson media,
 * on top of the storenet client. Preparation turns the host's context into a client context, has
 * the media prepared, parses its package as a lesson bundle and ties the result to a verified
 * release as an edition. The study preparer takes its context from a mutex-guarded cell that has
 * to be filled beforehand by publish_study_prepare_context. The last two functions wrap steps
 * already set on a host, so those steps must be in place first; they keep the shared offline view
 * matched to the account and report its changes to the poll.
 */
#include "velqa-shell-desktop/learn/account_media.hpp"

#include <atomic>
#include <string_view>
#include <utility>

#include "velqa-store-net/account/jobs.hpp"
#include "velqa-lesson/bundle.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/release/scene_release_fetch.hpp"
#include "velqa-store-net/release/signed_release.hpp"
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

// The folder comes from the caller because the store's copy is not asked for one; the storer below
// passes an empty path.
accounthost::StoredCopy host_copy(const storenet::StoredCopy& copy, const std::filesystem::path& folder) {
    return accounthost::StoredCopy{copy.item_id, folder, copy.asset_rev, copy.bytes};
}

// A release's id text in the canonical upper case the review store writes.
std::optional<std::string> canonical_id(std::string_view text) {
    // Both spellings are parsed and formatted anew, so ids that differ only in case become equal
    // strings. Text that is neither form gives none.
    if (auto id = content::parse_canonical_ulid(text)) return content::format_ulid(*id);
    if (auto id = content::parse_lowercase_ulid(text)) return content::format_ulid(*id);
    return std::nullopt;
}

// The service client's context of a lesson's media, or the job error that stops it. An
// account without a device session (a guest) watches without the object cache: metadata and
// mirrors need no sign-in, the cache and its downloads do.
std::expected<storenet::LessonMediaContext, MediaJobError> lesson_media_context(const AccountMediaSource& source,
                                                                               const accounthost::MediaPrepareContext& c) {
    // Without a user id there is no cache context to build, so the job ends here, before the keys
    // are looked up.
    auto cache = account_media_cache(source, c);
    if (!cache) return std::unexpected(MediaJobError{accounthost::kJobNoResult});
    auto keys = storenet::release_keys_for_base_url(c.service_address);
    if (!keys) return std::unexpected(MediaJobError{accounthost::kJobNoVerification});
    storenet::LessonMediaContext m;
    m.base_url = c.service_address;
    m.trusted_keys = std::move(*keys);
    // The device session alone decides this, not the user id: a context with an owner but no
    // session still gets keys, mirrors and guard, but an empty cache root and no view.
    m.uses_cache = c.device_session.has_value();
    if (!m.uses_cache) {
        cache->root.clear();
        cache->view.reset();
    }
    m.cache = std::move(*cache);
    m.mirrors = storenet::media_mirrors_for_base_url(c.service_address);
    m.guard = c.guard;
    return m;
}

}  // namespace

// Names the exact release a lesson was served from: product, item, release revision and hash, plus
// the video and bundle assets with their revisions. Gives none when there is no record, the
// address has no service id, the descriptor does not verify, or an asset cannot be matched. The
// ids from the release are in canonical form; item_id and bundle_video_sha256 are taken as passed.
std::optional<app::Edition> lesson_edition(const storenet::LessonMediaContext& context,
                                           const storenet::PreparedLessonMedia& media, std::string_view item_id,
                                           std::string_view bundle_video_sha256) {
    if (!media.record) return std::nullopt;
    const auto service = storenet::service_id_for_base_url(context.base_url);
    if (!service) return std::nullopt;
    auto verified = storenet::verify_release_descriptor(media.record->release, context.trusted_keys,
                                                        storenet::service_id_digest(*service), 0);
    // The check for empty pairs must stay ahead of the front() call below, which is undefined on
    // an empty list.
    if (!verified || verified->body.pairs.empty()) return std::nullopt;
    const content::ReleaseDocument& body = verified->body;
    const auto asset = [&body](std::string_view id) -> const content::ReleaseAsset* {
        // Two ids that both fail to parse compare equal here, as two empty optionals. A match
        // therefore does not prove a readable id, which is why both are parsed again before the
        // edition is built.
        for (const content::ReleaseAsset& a : body.assets)
            if (canonical_id(a.asset_id) == canonical_id(id)) return &a;
        return nullptr;
    };
    const content::ReleaseAsset* video = asset(content::format_ulid(media.record->video_id));
    // Only the first pair names the bundle; further pairs are not looked at.
    const auto& bundle_id = body.pairs.front().bundle_id;
    const content::ReleaseAsset* bundle = bundle_id ? asset(*bundle_id) : nullptr;
    const auto product = canonical_id(body.product_id);
    if (!video || !bundle || !product) return std::nullopt;
    const auto video_id = canonical_id(video->asset_id), bundle_asset = canonical_id(bundle->asset_id);
    if (!video_id || !bundle_asset) return std::nullopt;
    return app::Edition{*product,
                        std::string(item_id),
                        body.revision,
                        content::format_sha256_hex(verified->release_sha256),
                        {*video_id, video->asset_rev},
                        {*bundle_asset, bundle->asset_rev},
                        std::string(bundle_video_sha256)};
}

namespace {

}  // namespace

// The asset's revision fills both trailing fields: a request with asset_rev 3 ends in 3, 3.
storenet::LessonMediaRequest lesson_media_request(const app::LessonOpenRequest& r) {
    // The catalog numbers a video lesson by its asset's revision.
    return storenet::LessonMediaRequest{r.lesson_ref, r.item_id, r.asset_id, r.asset_rev, r.asset_rev};
}

// The returned function owns its source, so it may outlive the caller's. It reads the cancel flag
// once, before any work. A failure of the context or of the preparation is passed on with its own
// job error.
accounthost::MediaPreparer account_media_preparer(AccountMediaSource source) {
    return [source = std::move(source)](const accounthost::MediaPrepareContext& c, const app::LessonOpenRequest& r,
                                        const std::atomic<bool>& cancel) -> accounthost::MediaPrepareResult {
        if (cancel.load(std::memory_order_acquire)) return std::unexpected(MediaJobError{accounthost::kJobStopped});
        auto m = lesson_media_context(source, c);
        if (!m) return std::unexpected(m.error());
        auto media = storenet::prepare_lesson_media(*m, lesson_media_request(r));
        if (!media) return std::unexpected(media.error());
        // Only the canonical spelling passes here, unlike in canonical_id: a lowercase item id
        // ends the job as a bad request.
        const auto item = content::parse_canonical_ulid(r.item_id);
        if (!item) return std::unexpected(MediaJobError{accounthost::kJobBadRequest});

        accounthost::PreparedLesson lesson;
        // Set from the package being non-empty, not from its parsing. A package that does not
        // parse still yields a lesson that declares a board, with bundle and edition left unset.
        lesson.declares_board = !media->package.empty();
        if (lesson.declares_board) {
            const std::string_view text(reinterpret_cast<const char*>(media->package.data()), media->package.size());
            if (auto bundle = lesson::parse_lesson_bundle(text)) {
                // The edition reads the bundle's video hash, so it has to be made before the
                // bundle is moved away on the next line.
                lesson.ticket.edition = lesson_edition(*m, *media, r.item_id, bundle->video_sha256);
                lesson.bundle = std::move(*bundle);
            }
        }
        lesson.session = media->session;
        lesson.lesson_ref = r.lesson_ref;
        lesson.lesson_number = r.asset_rev;
        lesson.item_id = *item;
        lesson.holds_release = true;
        lesson.reads_downloaded_copy = media->offline;
        // The ticket is bound to the same session the lesson itself carries.
        lesson.ticket.binding = content::MediaServedBinding{media->session};
        lesson.ticket.item_id = r.item_id;
        lesson.ticket.lesson_ref = r.lesson_ref;
        lesson.ticket.lesson_number = r.asset_rev;
        lesson.ticket.start_ms = r.start_ms;
        return lesson;
    };
}

// Adapts the store's progress callback to the host's reporter and its result to the host's copy
// type. An empty reporter is allowed: progress is then dropped and storing goes on.
accounthost::MediaStorer account_media_storer() {
    return [](storenet::MediaSession& session, bool allow_network, const accounthost::ProgressReporter& report,
              std::uint64_t now_ms) -> accounthost::DownloadResult {
        // Holds the reporter by reference, so this callback must not be used after the storer
        // returns.
        const storenet::MediaStoreProgress progress = [&report](std::uint64_t done, std::uint64_t total, double rate,
                                                                std::uint8_t phase) {
            if (report) report(accounthost::DownloadProgress{done, total, rate, phase});
        };
        auto stored = storenet::store_media_session(session, allow_network, progress, now_ms);
        if (!stored) return std::unexpected(stored.error());
        return host_copy(*stored, {});
    };
}

// Rebuilds the client state on each call from the context it is given; link, credentials and view
// stay those captured with the source. Ids or a service address that cannot be used are refused
// before a job is spawned.
accounthost::DownloadInspect account_download_inspect(AccountMediaSource source) {
    return [source = std::move(source)](const accounthost::MediaPrepareContext& c, const content::CanonicalLessonIds& ids)
               -> std::expected<accounthost::InspectJob, std::uint8_t> {
        // The account as the host knows it now (a sign-in after start included).
        const storenet::JobClientState client{source.link,         c.owner_id.has_value(), c.owner_id, c.device_session,
                                              c.state_root,        source.credentials,     source.view};
        auto content = storenet::make_content_ref(content::format_ulid(ids.product_id), content::format_ulid(ids.item_id),
                                                  content::format_ulid(ids.asset_id), ids.number);
        if (!content) return std::unexpected(accounthost::kJobBadRequest);
        auto keys = storenet::parse_environment_registry(c.service_address);
        if (!keys) return std::unexpected(keys.error().kind);
        return storenet::spawn_download_inspect(client, std::move(*content), std::move(*keys));
    };
}

// Prepares a lesson again from a known edition. Unlike the media preparer it demands a device
// session, so its client context always uses the cache, and a package that does not parse is an
// error instead of a lesson without a bundle. The cell must not be null, since it is dereferenced
// unchecked.
accounthost::StudyLessonPreparer account_study_preparer(AccountMediaSource source,
                                                        std::shared_ptr<StudyPrepareCell> cell) {
    return [source = std::move(source), cell = std::move(cell)](
               const accounthost::StudyPrepareRequest& r,
               const base::JobToken&) -> std::expected<accounthost::PreparedStudyLesson, accounthost::StudyPrepareError> {
        std::optional<accounthost::MediaPrepareContext> c;
        {
            // The context is copied and the lock released before the preparation starts, so
            // publishing a new context never waits for a running job, which keeps the one it began
            // with.
            std::lock_guard lock(cell->mutex);
            c = cell->context;
        }
        // Kind 1: no signed-in account to prepare for.
        if (!c || !c->device_session || !c->owner_id) return std::unexpected(accounthost::StudyPrepareError{1, 0});
        auto m = lesson_media_context(source, *c);
        if (!m) return std::unexpected(accounthost::StudyPrepareError{m.error().kind, m.error().code32});
        const app::Edition& e = r.edition;
        // An edition carries no separate lesson reference, so the video's asset id stands in both
        // places.
        auto media = storenet::prepare_lesson_media(
            *m, storenet::LessonMediaRequest{e.video.asset_id, e.item_id, e.video.asset_id, e.video.revision, e.video.revision});
        if (!media) return std::unexpected(accounthost::StudyPrepareError{media.error().kind, media.error().code32});
        std::string bytes(reinterpret_cast<const char*>(media->package.data()), media->package.size());
        auto bundle = lesson::parse_lesson_bundle(bytes);
        if (!bundle) return std::unexpected(accounthost::StudyPrepareError{0, 0});
        // Built from the release that was actually served, not copied from the request, so the
        // caller can tell the two apart.
        auto edition = lesson_edition(*m, *media, e.item_id, bundle->video_sha256);
        if (!edition) return std::unexpected(accounthost::StudyPrepareError{accounthost::kJobNoVerification, 0});
        std::optional<content::MediaSessionSnapshot> session;
        if (media->session) session = media->session->media_session_state();
        return accounthost::PreparedStudyLesson{std::move(*edition), std::move(bytes), std::move(session)};
    };
}

// Replaces the whole context for later study jobs; a null cell is ignored.
void publish_study_prepare_context(std::shared_ptr<StudyPrepareCell> cell, accounthost::MediaPrepareContext context) {
    if (!cell) return;
    std::lock_guard lock(cell->mutex);
    cell->context = std::move(context);
}

// Opens the cache for this user into the view, or clears the view. A missing user id, a missing or
// false signed-in flag and a failed opening all end in the clearing.
void reopen_offline_view(const store::ClientLink& link, const std::filesystem::path& state_root,
                         const std::optional<std::string>& user_id, const std::shared_ptr<storenet::SharedOfflineView>& view) {
    if (!view) return;
    // Only a signed-in account has a cache; a guest's lessons never make one.
    const bool signed_in = link.signed_in && link.signed_in->load(std::memory_order_acquire);
    if (user_id && signed_in &&
        storenet::open_offline_cache(storenet::account_cache_context(link, state_root, *user_id, view)))
        return;
    storenet::clear_offline_view(*view);
}

// Wraps the host's dispatch so that the view follows the account. The earlier dispatch runs first,
// and the link and folder are read from the host only afterwards.
void follow_account_offline_view(accounthost::AccountHost& host, std::shared_ptr<storenet::SharedOfflineView> view) {
    host.steps.dispatch = [inner = std::move(host.steps.dispatch), view = std::move(view)](accounthost::AccountHost& h,
                                                                                          const accounthost::HostEvent& e) {
        if (inner) inner(h, e);
        // Two levels tell three cases apart: outer empty, the event does not concern the view;
        // outer set with an empty inner, no account; both set, that user's id. So emplace()
        // without arguments means "no account", while a refused sign-out leaves the outer one
        // empty and the view untouched.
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

// Makes the download poll also return true after the offline view changed. With a null view the
// host's step stays as it was.
void follow_offline_view_changes(accounthost::AccountHost& host, std::shared_ptr<storenet::SharedOfflineView> view) {
    if (!view) return;
    struct Watch {
        // queued is true while a callback waits on the view; changed holds a change until the next
        // poll takes it. The poll and the callback share ownership, so a callback that fires late
        // still finds both flags alive.
        std::atomic<bool> queued{false}, changed{false};
    };
    host.steps.download_poll = [inner = std::move(host.steps.download_poll), view = std::move(view),
                                watch = std::make_shared<Watch>()](accounthost::AccountHost& h, bool rows_shown) {
        bool changed = inner && inner(h, rows_shown);
        // exchange reads and resets in one step, so one change is reported by one poll. The inner
        // poll has already run by then, whatever this flag says.
        if (watch->changed.exchange(false)) changed = true;
        // Keeps at most one callback waiting, however often the poll runs. For example, poll 1
        // queues it; a change clears queued, sets changed and wakes the host; poll 2 returns true
        // and queues the next. With no rows shown nothing new is queued.
        if (rows_shown && !watch->queued.exchange(true))
            storenet::queue_offline_view_callback(
                *view, std::make_shared<const std::function<void()>>([watch, wake = h.session_notifier] {
                    watch->queued.store(false);
                    watch->changed.store(true);
                    if (wake && *wake) (*wake)();
                }));
        return changed;
    };
}

}  // namespace velqa::shell
