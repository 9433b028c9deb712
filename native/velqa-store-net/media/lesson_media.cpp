/*
 * Turns a lesson's ids into a playable session: signed metadata is fetched or read back from the
 * cache, verified into a table of objects, used to obtain the playlist and the bundle, and then
 * wrapped in a MediaSession. The table is const once built and is shared by pointer with the
 * storing closure, which can outlive the prepare call. The order of the steps matters, because
 * each one works only from what the step before it has verified. The session guard is checked at
 * the start and again just before the result is handed out.
 */
#include "velqa-store-net/media/lesson_media.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "velqa-store-net/release/signed_release.hpp"

namespace velqa::storenet {
namespace {

// Process-wide counter behind player_open_ticket. The first ticket handed out is 1, which leaves 0
// as the field's default.
std::atomic<std::uint64_t> g_player_open_tickets{0};

// The pointer leads into `body.assets`, so it holds only while that vector is neither moved nor
// changed. Null when no asset has the id.
const content::ReleaseAsset* lesson_asset(const content::ReleaseDocument& body, std::string_view id) {
    for (const auto& a : body.assets)
        if (a.asset_id == id) return &a;
    return nullptr;
}

// What one verified release yields. The entries are copies, so the table does not depend on the
// record it was built from. `playlist` is also an entry of `video`, and `bundle` stays empty when
// the record brings no bundle index.
struct LessonTables {
    content::ReleaseDocument body;
    content::Sha256Digest release_sha256;
    std::vector<content::IndexedObject> video;
    std::vector<content::IndexedObject> bundle;
    std::vector<content::IndexedObject> all;  // both, ascending by id
    content::IndexedObject playlist;
    std::uint64_t duration_ms = 0;
};

// The verified record's tables: the video's and the bundle's indexes held to their assets.
std::optional<LessonTables> lesson_tables(const MediaReleaseRecord& record, const LessonMediaContext& c,
                                          std::uint32_t minimum_revision) {
    // The digest of this service's id goes into the check below, which ties the release to the
    // service that the base URL names.
    const auto endpoint_id = service_id_for_base_url(c.base_url);
    if (!endpoint_id) return std::nullopt;
    auto verified = verify_release_descriptor(record.release, c.trusted_keys, service_id_digest(*endpoint_id),
                                              minimum_revision);
    if (!verified) return std::nullopt;
    LessonTables t;
    t.body = std::move(verified->body);
    t.release_sha256 = verified->release_sha256;
    // Looked up only after the body has been moved into `t`, because the pointer leads into
    // `t.body`.
    const auto* video = lesson_asset(t.body, content::format_ulid(record.video_id));
    if (!video) return std::nullopt;
    auto entries = content::verify_object_index(*video, record.video_index);
    if (!entries) return std::nullopt;
    t.video = std::move(*entries);
    t.duration_ms = video->duration_ms.value_or(0);
    bool found = false;
    // The playlist is known by its content: it is the entry whose digest equals the payload digest
    // of the video asset. Without one the tables fail, so a finished table has at least one entry
    // in `video` and in `all`.
    for (const auto& o : t.video)
        if (content::format_sha256_hex(o.sha256) == video->payload_sha256) t.playlist = o, found = true;
    if (!found) return std::nullopt;
    // A bundle index is usable only if the release's first pair names a bundle and lists it as an
    // asset. If either is missing the whole table fails; the bundle is not quietly dropped.
    if (record.bundle_index) {
        const auto& bundle_id = t.body.pairs.at(0).bundle_id;
        const auto* bundle = bundle_id ? lesson_asset(t.body, *bundle_id) : nullptr;
        if (!bundle) return std::nullopt;
        auto b = content::verify_object_index(*bundle, *record.bundle_index);
        if (!b) return std::nullopt;
        t.bundle = std::move(*b);
    }
    // Joining the two lists breaks the order by id even when each was sorted, so the joined list
    // is sorted again. `video` and `bundle` keep the order of their own indexes, and the package
    // is put together in that order.
    t.all = t.video;
    t.all.insert(t.all.end(), t.bundle.begin(), t.bundle.end());
    std::sort(t.all.begin(), t.all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return t;
}

// Keeps the order of the entries; lesson_storing relies on that to tell the phase from a position.
std::vector<std::string> names_of(const std::vector<content::IndexedObject>& entries) {
    std::vector<std::string> out;
    for (const auto& o : entries) out.push_back(object_name_of(o.id));
    return out;
}

// Called twice per lesson, for the short boot session and for the final one. Offline, the mirrors
// and the agent stay unset and the network is switched off as well.
MediaSources lesson_sources(const LessonMediaContext& c, const LessonTables& t, std::string_view item_id,
                            std::uint32_t asset_rev, bool offline) {
    MediaSources s;
    s.release = t.all;
    if (c.uses_cache) {
        // The root is copied into the closure, which lives on with the session and so must not
        // refer to the caller's context.
        const std::filesystem::path root = c.cache.root;
        s.object_reader = [root](const content::IndexedObject& e) { return read_cached_entry(root, e); };
        s.local_copy = MediaLocalCopy{c.cache.base, std::string(item_id), asset_rev};
    }
    if (!offline) {
        s.mirrors = c.mirrors;
        s.agent = c.agent ? c.agent : std::make_shared<const HttpAgent>(kMediaDownloadLimits);
    }
    s.network_disabled = offline;
    return s;
}

// Only transport errors are split further, by their cause; a cancelled call and a changed identity
// both report 3.
MediaJobError lesson_error_of(const MediaError& e) {
    switch (e.kind) {
        case MediaError::Kind::Cancelled:
        case MediaError::Kind::Identity: return {3, 0, 0};
        case MediaError::Kind::Transport: break;
    }
    if (e.cause == MediaError::Cause::InvalidInput) return {0, 0, 0};
    if (e.cause == MediaError::Cause::InvalidMedia) return {5, 0, 0};
    // The middle code has one byte, so the status is capped: 200 stays 200, while 404 becomes 255.
    // The call's kind goes out whole in the last field.
    return {6, std::uint8_t(std::min<std::uint16_t>(e.call.status, 255)), std::uint32_t(e.call.kind)};
}

// The storing operation of a prepared lesson's session: every object of both indexes into
// the cache, then the revision recorded whole.
MediaStoring lesson_storing(LessonMediaContext c, std::shared_ptr<const LessonTables> t, std::vector<std::uint8_t> reply,
                            std::string item_id, std::string video_id, std::uint32_t asset_rev) {
    // All that the operation needs is moved into the closure. The session comes in as an argument
    // and is not captured, so a session does not own itself through its own storing operation.
    return [c = std::move(c), t = std::move(t), reply = std::move(reply), item_id = std::move(item_id),
            video_id = std::move(video_id), asset_rev](MediaSession& session, bool allow_network,
                                                       const MediaStoreProgress& progress,
                                                       std::uint64_t) -> std::expected<StoredCopy, MediaJobError> {
        // Counts the objects of both indexes, also those that turn out to be in the cache already.
        std::uint64_t total = 0;
        for (const auto& o : t->all) total += o.size;
        const auto started = std::chrono::steady_clock::now();
        std::uint64_t fetched_bytes = 0;
        std::size_t fetched = 0, kept = 0;
        std::uint64_t last = 0;
        // The video's objects go first, then the board data's, so each phase is what is being
        // fetched: 0 the video, 1 the board data (then 2, the whole checked).
        std::vector<std::string> names = names_of(t->video);
        const std::size_t video_count = names.size();
        for (std::string& n : names_of(t->bundle)) names.push_back(std::move(n));
        // Takes the position of the object that comes next. With 3 video objects and 1 bundle
        // object, 2 done gives phase 0 and 3 done gives phase 1; 4 done is clamped to position 3
        // by the caller and stays in phase 1.
        const auto phase_before = [&](std::size_t next) { return std::uint8_t(next < video_count ? 0 : 1); };
        if (progress) progress(0, total, 0.0, phase_before(0));
        StoreObjectsRequest q;
        q.context = &c.cache;
        q.table = t->all;
        q.names = std::move(names);
        q.item_id = item_id;
        q.asset_rev = asset_rev;
        q.mirrors = &session;
        q.allow_network = allow_network;
        // `bytes` is a running sum, so its distance from `last` is the size of this object. Only
        // fetched objects count towards the speed: 30 MB kept and then 10 MB fetched, 4 s after
        // the start, shows 2.5 MB/s and not 10.
        q.progress = [&](std::size_t done, std::uint64_t bytes, bool was_fetched) {
            (was_fetched ? fetched : kept) += 1;
            if (was_fetched) fetched_bytes += bytes - last;
            last = bytes;
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (progress)
                progress(bytes, total, secs > 0 ? double(fetched_bytes) / secs : 0.0,
                         phase_before(std::min(done, q.names.size() - 1)));
        };
        auto stored = store_release_objects(q);
        std::fprintf(stderr, "[media-store] item=%s objects=%zu fetched=%zu kept=%zu bytes=%llu%s\n", item_id.c_str(),
                     t->all.size(), fetched, kept, static_cast<unsigned long long>(last), stored ? "" : " stopped");
        // Returns before the revision is recorded, so a lesson stored only in part is not listed
        // as an offline copy.
        if (!stored) return std::unexpected(media_job_error_of(stored.error()));
        OfflineRevision rev;
        rev.item_id = item_id;
        rev.video_id = video_id;
        rev.asset_rev = asset_rev;
        rev.release_revision = t->body.revision;
        // `reply` is the signed document built or read back by prepare_lesson_media, which
        // verifies it again when the service is out of reach.
        auto recorded = record_offline_revision(c.cache, reply, rev);
        if (!recorded) return std::unexpected(media_job_error_of(StoreObjectsFailure{recorded.error(), false}));
        if (progress) progress(total, total, 0.0, 2);
        return StoredCopy{item_id, video_id, asset_rev, t->body.revision, t->release_sha256, recorded->bytes};
    };
}

}  // namespace

// A URL that names no service and a service other than the local one both give an empty list.
std::vector<std::string> media_mirrors_for_base_url(std::string_view base_url) {
    const auto id = service_id_for_base_url(base_url);
    if (id && *id == kLocalServiceId) return {std::string(base_url) + "/v1/media/objects/"};
    return {};
}

std::expected<PreparedLessonMedia, MediaJobError> prepare_lesson_media(const LessonMediaContext& c,
                                                                       const LessonMediaRequest& r) {
    // Canonical form matters beyond this check: the id texts are later compared as plain strings
    // with the ids in the release and in the offline view.
    const auto item = content::parse_canonical_ulid(r.item_id);
    const auto video = content::parse_canonical_ulid(r.video_id);
    if (!item || !video || r.asset_rev == 0) return std::unexpected(MediaJobError{0, 0, 0});
    if (!content::session_guard_current(c.guard) || !cache_context_current(c.cache))
        return std::unexpected(MediaJobError{3, 0, 0});
    // A guest, or a context with no view, gets an empty view, so the lookups below need no null
    // check.
    const auto view = c.uses_cache && c.cache.view ? current_offline_view(*c.cache.view)
                                                   : std::make_shared<const OfflineView>();
    // Points into `view`, which the local shared pointer keeps alive until the call ends.
    const OfflineRevision* stored = view->find(r.video_id, r.asset_rev);
    // A copy recorded under another item is no fallback for this one.
    if (stored && stored->item_id != r.item_id) stored = nullptr;

    MediaMetadataRequest q;
    auto endpoint = service_endpoint_for_base_url(c.base_url);
    if (!endpoint) return std::unexpected(MediaJobError{6, 0, std::uint32_t(endpoint.error().kind)});
    q.endpoint = std::move(*endpoint);
    q.item_id = *item;
    q.video_id = *video;
    q.asset_rev = r.asset_rev;
    q.trusted_keys = c.trusted_keys;
    q.guard = c.guard;
    q.account = c.cache.account;
    // The offline view sets the lowest release revision accepted for this item.
    q.minimum_revision = view->minimum_release_revision(r.item_id);

    bool offline = false;
    std::vector<std::uint8_t> reply;
    std::shared_ptr<const MediaReleaseRecord> record;
    auto fetched = fetch_media_metadata(q);
    if (fetched) {
        record = *fetched;
        // The reply as it will be kept: the same checks read it back offline.
        SignedDocument doc;
        doc.version = 1;
        doc.item_id = r.item_id;
        doc.video_id = r.video_id;
        doc.release_b64 = content::base64_encode_std(std::span<const std::uint8_t>(record->release));
        // Verified here as well, to read the asset list out of the signed bytes; the document to
        // keep needs an index for each asset in it.
        const auto body = verify_release_descriptor(record->release, c.trusted_keys, service_id_digest(q.endpoint.service_id),
                                                    q.minimum_revision);
        if (!body) return std::unexpected(MediaJobError{5, 0, 0});
        // Any asset other than the video takes the bundle index. Without that index the reply is
        // refused, since the kept document would lack an index.
        for (const auto& asset : body->body.assets) {
            const bool is_video = asset.asset_id == r.video_id;
            if (!is_video && !record->bundle_index) return std::unexpected(MediaJobError{5, 0, 0});
            const auto& bytes = is_video ? record->video_index : *record->bundle_index;
            doc.indexes.push_back({asset.asset_id, content::base64_encode_std(std::span<const std::uint8_t>(bytes))});
        }
        const std::string text = write_signed_document(doc);
        reply.assign(text.begin(), text.end());
    } else if (fetched.error().kind == MediaError::Kind::Transport && fetched.error().cause == MediaError::Cause::Call &&
               stored) {
        // Out of reach: the stored release, verified again as if it had just come.
        const auto cached = read_cache_object(c.cache.root, stored->metadata_sha256, kMaxMediaMetadataReply);
        if (!cached) return std::unexpected(MediaJobError{7, 0, 13});
        // The stored copy is held to the revision recorded with it, here and again in
        // lesson_tables below.
        q.minimum_revision = stored->release_revision;
        auto again = verify_media_metadata(*cached, q);
        if (!again) return std::unexpected(MediaJobError{5, 0, 0});
        record = *again;
        reply = *cached;
        offline = true;
    } else {
        // Only a failed call with a stored copy falls back. A refused reply, a stop, or a failed
        // call without a copy ends here.
        return std::unexpected(lesson_error_of(fetched.error()));
    }

    auto tables = lesson_tables(*record, c, offline ? stored->release_revision : q.minimum_revision);
    if (!tables) return std::unexpected(MediaJobError{5, 0, 0});
    auto t = std::make_shared<const LessonTables>(std::move(*tables));

    // The playlist and the package first, through a session over the playlist object alone.
    auto boot = MediaSession::make(object_name_of(t->playlist.id) + "\n",
                                   lesson_sources(c, *t, r.item_id, r.asset_rev, offline));
    if (!boot) return std::unexpected(MediaJobError{9, 2, 0});
    std::optional<std::vector<std::uint8_t>> playlist;
    PreparedLessonMedia out;
    if (c.uses_cache) {
        // The video's other objects are left for playback or for the storing operation.
        std::vector<content::IndexedObject> first{t->playlist};
        first.insert(first.end(), t->bundle.begin(), t->bundle.end());
        StoreObjectsRequest sq;
        sq.context = &c.cache;
        sq.table = t->all;
        sq.names = names_of(first);
        sq.item_id = r.item_id;
        sq.asset_rev = r.asset_rev;
        sq.mirrors = boot->get();
        sq.allow_network = !offline;
        auto got = store_release_objects(sq);
        // Closed before the result is looked at, so that success and failure both end the boot
        // session.
        close_media_session(**boot);
        if (!got) return std::unexpected(media_job_error_of(got.error()));
        playlist = read_cached_entry(c.cache.root, t->playlist);
        if (!playlist) return std::unexpected(MediaJobError{9, 8, 0});
        for (const auto& o : t->bundle) {
            const auto bytes = read_cached_entry(c.cache.root, o);
            if (!bytes) return std::unexpected(MediaJobError{9, 8, 0});
            out.package.insert(out.package.end(), bytes->begin(), bytes->end());
        }
    } else {
        // Straight from the mirrors, each object checked against its index entry.
        const auto fetch = [&](const content::IndexedObject& o) -> std::expected<std::vector<std::uint8_t>, MediaJobError> {
            // Code 8 means that bytes came but were rejected, 7 that none could be had.
            MirrorDownload got = download_media_object(**boot, object_name_of(o.id));
            if (!got.bytes) return std::unexpected(MediaJobError{9, std::uint8_t(got.rejected ? 8 : 7), 0});
            return std::move(*got.bytes);
        };
        auto got = fetch(t->playlist);
        // The loop tests `got`, so the first failed object ends it and its error is the one
        // returned.
        for (std::size_t i = 0; got && i < t->bundle.size(); ++i) {
            auto bytes = fetch(t->bundle[i]);
            if (!bytes) got = std::unexpected(bytes.error());
            else out.package.insert(out.package.end(), bytes->begin(), bytes->end());
        }
        close_media_session(**boot);
        if (!got) return std::unexpected(got.error());
        playlist = std::move(*got);
    }

    // A fresh set of sources, as the boot session took its own. Only a lesson with a cache gets a
    // storing operation.
    MediaSources sources = lesson_sources(c, *t, r.item_id, r.asset_rev, offline);
    if (c.uses_cache) sources.storing = lesson_storing(c, t, reply, r.item_id, r.video_id, r.asset_rev);
    MediaIdentity identity{r.lesson_ref, r.number, *item, true};
    auto session = MediaSession::make(std::string(playlist->begin(), playlist->end()), std::move(sources), identity);
    if (!session) return std::unexpected(MediaJobError{5, 0, 0});
    (*session)->ready.store(true, std::memory_order_release);
    // The downloads above can take long, and the guard may have lapsed meanwhile. The finished
    // session is then closed and not handed out.
    if (!content::session_guard_current(c.guard)) {
        close_media_session(**session);
        return std::unexpected(MediaJobError{3, 0, 0});
    }
    out.record = std::move(record);
    out.playlist.assign(playlist->begin(), playlist->end());
    out.duration_ms = t->duration_ms;
    // Relaxed order is enough: the ticket only has to be unique and publishes no other data.
    out.player_open_ticket = g_player_open_tickets.fetch_add(1, std::memory_order_relaxed) + 1;
    out.session = std::move(*session);
    out.offline = offline;
    return out;
}

}  // namespace velqa::storenet
