// The media metadata, the offline cache and the lesson media preparation against the
// development service: what is accepted, what is refused, what is kept after a failure, and
// what the cache alone serves once the service is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "identity_fixtures.hpp"
#include "lesson_media_fixture.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/release/object_cache.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {
namespace {

using testing::LessonMediaRig;

// Takes the reply as raw text, before the client reads or checks it, so a test can alter the text
// and hand it back as a fault. The call itself adds one request to the service's log. A failed
// call marks the test failed and gives an empty string.
std::string media_reply_text(LessonMediaRig& rig) {
    auto endpoint = *service_endpoint_for_base_url(rig.base());
    auto q = rig.metadata_request();
    auto got = service_json_call(endpoint, "GET", media_metadata_path(q.video_id, q.asset_rev), std::nullopt,
                                 std::nullopt, kMaxMediaMetadataReply);
    EXPECT_TRUE(got);
    return got ? std::string(got->begin(), got->end()) : std::string();
}

TEST(MediaMetadata, FetchesTheSignedReleaseWithItsIndexes) {
    LessonMediaRig rig;
    auto q = rig.metadata_request();
    auto record = fetch_media_metadata(q);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)->release, rig.descriptor);
    EXPECT_TRUE((*record)->bundle_index);
    EXPECT_EQ(index_entries((*record)->video_index)->size(), 5u);  // the playlist and four segments
    const auto reqs = rig.service->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/v1/media/metadata/" + rig.release.media.video_id + "/" + std::to_string(q.asset_rev));

    // Revision 0 sends nothing; a cancelled guard neither.
    q.asset_rev = 0;
    EXPECT_EQ(fetch_media_metadata(q).error().cause, MediaError::Cause::InvalidInput);
    // The request is built afresh because revision 0 would still be in the old one; with it,
    // InvalidInput could hide whether the guard was looked at.
    q = rig.metadata_request();
    q.guard.cancelled->store(true);
    EXPECT_EQ(fetch_media_metadata(q).error().kind, MediaError::Kind::Cancelled);
    // Still the one request from the first fetch, so both refusals came before anything was sent.
    EXPECT_EQ(rig.service->requests().size(), 1u);
}

TEST(MediaMetadata, RefusesRepliesThatDoNotHoldTogether) {
    LessonMediaRig rig;
    const std::string good = media_reply_text(rig);
    const auto doc = *read_signed_document(good);
    // Each edit works on its own copy of the service's document, so one case differs from a good
    // reply in one point and cases do not add up.
    const auto edited = [&](auto edit) {
        SignedDocument d = doc;
        edit(d);
        return write_signed_document(d);
    };
    // The same release with only the service hash changed. It goes through the same signing helper
    // as a good one, so what is wrong is whom it was signed for, not how.
    auto staging = rig.release.release;
    staging.service_hash = content::format_sha256_hex(service_id_digest(kStagingServiceId));
    const std::string staging_b64 =
        content::base64_encode_std(std::span<const std::uint8_t>(testing::sign_descriptor(content::write_release_body(staging))));
    // An unlisted key and a repeated one cannot be expressed through SignedDocument, so both are
    // put into the text itself, at index 1, just after the opening brace.
    std::string extra_key = good;
    extra_key.insert(1, "\"more\":1,");
    std::string twice = good;
    twice.insert(1, "\"version\":1,");
    std::string last_bits = doc.release_b64;
    // The last character before the padding carries low bits the bytes do not use.
    const std::size_t at = last_bits.find_last_not_of('=');
    last_bits[at] = last_bits[at] == 'A' ? 'B' : 'A';
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"version 2", edited([](SignedDocument& d) { d.version = 2; })},
        {"extra key", extra_key},
        {"key twice", twice},
        {"trailing text", good + " x"},
        {"release_b64 too long", edited([](SignedDocument& d) { d.release_b64 = std::string(kMaxReleaseBase64, 'A'); })},
        {"release_b64 not canonical", edited([&](SignedDocument& d) { d.release_b64 = last_bits; })},
        {"signed for staging", edited([&](SignedDocument& d) { d.release_b64 = staging_b64; })},
        {"item id in lower case", edited([](SignedDocument& d) {
             // Lower case still reads as the same id, and decode_asset_index takes it, but a
             // signed document has to carry the canonical spelling.
             for (char& c : d.item_id) c = char(std::tolower(static_cast<unsigned char>(c)));
         })},
        {"indexes swapped", edited([](SignedDocument& d) { std::swap(d.indexes[0], d.indexes[1]); })},
        {"bundle index missing", edited([&](SignedDocument& d) {
             // Keeps only the entry whose id is the video's, so the video index is still there and
             // the refusal is for the missing bundle index alone.
             std::erase_if(d.indexes, [&](const content::IndexBytes& x) { return x.asset_id != rig.release.media.video_id; });
         })},
        {"index changed", edited([](SignedDocument& d) { d.indexes[0].index_b64[8] ^= 1; })},
    };
    for (const auto& c : cases) {
        // The previous case's reply sits on this same path and has to go first, or it could answer
        // in place of the new one.
        rig.service->clear_faults();
        auto q = rig.metadata_request();
        // Status 200 keeps the transport out of it: the reply arrives whole and is refused for its
        // content, which the InvalidMedia cause confirms.
        rig.service->add_fault(testing::reply(media_metadata_path(q.video_id, q.asset_rev), 200, c.body));
        const auto got = fetch_media_metadata(q);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().cause, MediaError::Cause::InvalidMedia) << c.name;
    }
    // Another revision answered with this one's document; an older release than one held.
    rig.service->clear_faults();
    auto q = rig.metadata_request();
    // The document is untouched and correctly signed; it just does not belong to the revision
    // asked for. Without a check against the request it would pass.
    q.asset_rev += 1;
    rig.service->add_fault(testing::reply(media_metadata_path(q.video_id, q.asset_rev), 200, good));
    EXPECT_EQ(fetch_media_metadata(q).error().cause, MediaError::Cause::InvalidMedia);
    q = rig.metadata_request();
    // The floor is inclusive: one above the served revision is refused and the served revision
    // itself is accepted. The fault added above sits on the next asset revision's path, so these
    // two requests get the service's own reply.
    q.minimum_revision = rig.release.release.revision + 1;
    EXPECT_EQ(fetch_media_metadata(q).error().cause, MediaError::Cause::InvalidMedia);
    q.minimum_revision = rig.release.release.revision;
    EXPECT_TRUE(fetch_media_metadata(q));
}

TEST(MediaMetadata, AGuardCancelledDuringTheRequestGivesNoRecord) {
    LessonMediaRig rig;
    auto q = rig.metadata_request();
    // The flag is clear when the request leaves and is set while the service handles it, so a
    // guard looked at only before sending would miss the change and hand out a record.
    rig.service->set_in_flight_hook([&](const devservice::LoggedRequest&) { q.guard.cancelled->store(true); });
    EXPECT_EQ(fetch_media_metadata(q).error().kind, MediaError::Kind::Cancelled);
}

TEST(MediaMetadata, DecodeAssetIndexMatchesTheCanonicalId) {
    // AAEC is four groups of six bits, 0, 0, 4 and 2, which make the bytes 0, 1 and 2. The second
    // entry has a good id but a value that is not base64, to tell a bad value from an absent id.
    const std::vector<content::IndexBytes> xs = {{"01ARZ3NDEKTSV4RRFFQ69G5FAV", "AAEC"}, {"01ARZ3NDEKTSV4RRFFQ69G5FAW", "!!"}};
    EXPECT_EQ(decode_asset_index(xs, "01arz3ndektsv4rrffq69g5fav"), (std::vector<std::uint8_t>{0, 1, 2}));
    // The letter O at the front reads as the digit 0, so this is another spelling of the first id.
    // U has no such reading, and the last expectation below fails for that reason.
    EXPECT_EQ(decode_asset_index(xs, "O1ARZ3NDEKTSV4RRFFQ69G5FAV"), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_FALSE(decode_asset_index(xs, "01ARZ3NDEKTSV4RRFFQ69G5FAW"));  // bad base64
    EXPECT_FALSE(decode_asset_index(xs, "01ARZ3NDEKTSV4RRFFQ69G5FAX"));  // none
    EXPECT_FALSE(decode_asset_index(xs, "U1ARZ3NDEKTSV4RRFFQ69G5FAV"));  // does not read
}

TEST(OfflineCache, AFreshOpenMakesThePrivateChainAndAnEmptyView) {
    LessonMediaRig rig;
    const auto c = rig.cache();
    auto view = open_offline_cache(c);
    ASSERT_TRUE(view);
    EXPECT_TRUE((*view)->complete.empty());
    // lstat does not follow links, so a symbolic link in place of one of these folders would fail
    // the directory check. The parent of the root is held to the same owner-only mode as the
    // folders below it.
    for (const auto& p : {c.root.parent_path(), c.root, c.root / "objects"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    struct stat st {};
    ASSERT_EQ(::lstat((c.root / "cache.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    // An account change makes the open stop; the view published before stays.
    int calls = 0;
    // Registered after the first open, so the count covers only what is published from here on:
    // nothing for the two refused opens, one for the last.
    rig.view->callbacks.push_back(std::make_shared<const std::function<void()>>([&] { ++calls; }));
    const auto before = current_offline_view(*rig.view);
    // The context has to be made before the generation moves, so that it stands for the earlier
    // account. Contexts made afterwards take up the new generation, as the successful open at the
    // end shows.
    const auto moved = rig.cache();
    rig.generation->store(1);
    EXPECT_EQ(open_offline_cache(moved).error(), OfflineError::Scope);
    auto pending = rig.cache();
    // This count belongs to the one context: the open at the end succeeds with a fresh context
    // although nothing sets the count back.
    pending.pending_changes->store(1);
    EXPECT_EQ(open_offline_cache(pending).error(), OfflineError::Scope);
    EXPECT_EQ(current_offline_view(*rig.view), before);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(open_offline_cache(rig.cache()));
    EXPECT_EQ(calls, 1);
}

TEST(OfflineCache, AQueuedCallbackRunsOnceAndASignedOutAccountTouchesNothing) {
    LessonMediaRig rig;
    int calls = 0;
    queue_offline_view_callback(*rig.view, std::make_shared<const std::function<void()>>([&] { ++calls; }));
    ASSERT_TRUE(open_offline_cache(rig.cache()));
    // A second successful open publishes again, which would raise the count to two if the queued
    // callback stayed in the list.
    ASSERT_TRUE(open_offline_cache(rig.cache()));
    EXPECT_EQ(calls, 1) << "taken out by the first publish";
    // The account signed out between two operations: the next stops at its first step, before
    // any folder of a new cache is made.
    auto signed_out = rig.cache();
    // A root that does not exist yet, since the opens above have already made the usual one. Only
    // then does the check for its absence below prove that nothing was created.
    signed_out.root = rig.state_dir.path / "cache" / "other";
    signed_out.account.verify_selection = [] { return std::expected<void, IdentityError>(std::unexpected(IdentityError::Stale)); };
    EXPECT_EQ(check_account_current(signed_out).error(), IdentityError::Stale);
    EXPECT_EQ(open_offline_cache(signed_out).error(), OfflineError::Scope);
    StoreObjectsRequest q;
    q.context = &signed_out;
    // No table is given, so this name could not be found. Getting Scope and not Missing shows that
    // the account is checked before the names are looked at.
    q.names = {"x"};
    EXPECT_EQ(store_release_objects(q).error().error, OfflineError::Scope);
    // The inspection reports in job terms: a scope failure becomes kind 3 with both other numbers
    // zero.
    EXPECT_EQ(inspect_offline_copies(signed_out, rig.release.media.item_id).error(), (MediaJobError{3, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(signed_out.root));
    // The sign-out was set on one context only, and a fresh one for the same rig still passes.
    EXPECT_TRUE(check_account_current(rig.cache()));
}

TEST(OfflineCache, AFileWhereAFolderBelongsIsCorruptAndLeftAlone) {
    LessonMediaRig rig;
    const auto c = rig.cache();
    std::filesystem::create_directories(c.root.parent_path());
    // Three bytes stand where the root folder should be. The open must neither replace the file
    // nor remove it, as it may be data that the cache did not write.
    LessonMediaRig::write(c.root, {1, 2, 3});
    EXPECT_EQ(open_offline_cache(c).error(), OfflineError::Corrupt);
    EXPECT_TRUE(std::filesystem::is_regular_file(c.root));
}

// The storing operation of a prepared lesson, run as the download worker runs it.
struct StoreReport {
    // Bytes finished so far, counted over the whole copy and not per object.
    std::uint64_t done = 0;
    // 0 while video objects remain, 1 for the board data and 2 for the final check.
    std::uint8_t phase = 0;
};
// Works on the prepared session without using it up, so a test can call it again to resume after a
// failure or to show that a second run fetches nothing. With a null list the progress is dropped.
std::expected<StoredCopy, MediaJobError> lesson_store(const PreparedLessonMedia& p,
                                                      std::vector<StoreReport>* reports = nullptr) {
    return store_media_session(*p.session, true, [&](std::uint64_t d, std::uint64_t, double, std::uint8_t phase) {
        if (reports) reports->push_back({d, phase});
    }, 0);
}

TEST(LessonMedia, ADownloadStoresAndVerifiesEveryObject) {
    LessonMediaRig rig;
    auto c = rig.context(rig.base());
    ASSERT_TRUE(open_offline_cache(c.cache));
    auto prepared = prepare_lesson_media(c, rig.request());
    ASSERT_TRUE(prepared) << int(prepared.error().kind);
    EXPECT_FALSE(prepared->offline);
    EXPECT_EQ(std::string(prepared->package.begin(), prepared->package.end()), R"({"bundle":"lesson"})");
    EXPECT_EQ(prepared->session->segments().size(), 4u);
    EXPECT_EQ(rig.object_requests().size(), 2u);  // the playlist and the bundle
    std::vector<StoreReport> reports;
    auto stored = lesson_store(*prepared, &reports);
    ASSERT_TRUE(stored) << int(stored.error().kind) << "/" << int(stored.error().code);
    // The start, one report after each of the six objects, and the check of the whole. Each
    // phase is what comes next: the video's five objects, then the board data's one.
    ASSERT_EQ(reports.size(), 8u);
    std::vector<std::uint8_t> phases;
    std::vector<std::uint64_t> done;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        phases.push_back(reports[i].phase);
        // Leaves out the first and last reports, so the list holds exactly the six totals that
        // follow an object.
        if (i != 0 && i + 1 != reports.size()) done.push_back(reports[i].done);
    }
    // Report 0 is the start and reports 1 to 4 follow the first four video objects. Report 5 comes
    // after the fifth and already names the board data; report 6, after the last object, keeps
    // that phase, and report 7 is the check.
    EXPECT_EQ(phases, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 1, 2}));
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(stored->bytes, done.back());
    // Two from the preparation and four from the storing. The playlist and the bundle were kept
    // when they were first fetched and are not asked for again.
    EXPECT_EQ(rig.object_requests().size(), 6u);  // each object once
    const auto view = current_offline_view(*rig.view);
    ASSERT_EQ(view->complete.size(), 1u);
    EXPECT_EQ(view->complete[0].bytes, stored->bytes);
    // State 2 is a whole copy; a damaged one has a state of its own, kOfflineCopyDamaged.
    EXPECT_EQ(offline_copy_state(*view, rig.release.media.video_id, rig.video().asset_rev), 2);
    // Stored again: nothing fetched.
    ASSERT_TRUE(lesson_store(*prepared));
    EXPECT_EQ(rig.object_requests().size(), 6u);
    // The open at start of a later run finds it.
    auto again = open_offline_cache(rig.cache());
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->complete, view->complete);
}

// One byte flipped in a stored object keeps its size: the next open at start lists the copy
// as damaged, not whole, before anything plays it; its release still holds the floor.
TEST(LessonMedia, AnObjectChangedOnDiskListsTheCopyDamagedAtTheNextOpen) {
    LessonMediaRig rig;
    auto c = rig.context(rig.base());
    ASSERT_TRUE(open_offline_cache(c.cache));
    auto prepared = prepare_lesson_media(c, rig.request());
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(lesson_store(*prepared));
    const auto whole = current_offline_view(*rig.view);
    ASSERT_EQ(whole->complete.size(), 1u);
    EXPECT_FALSE(whole->complete[0].damaged);
    // The largest cached file is a video object, never the small metadata reply.
    std::filesystem::path largest;
    for (const auto& f : std::filesystem::directory_iterator(c.cache.root / std::string(kCacheObjectsName)))
        if (largest.empty() || f.file_size() > std::filesystem::file_size(largest)) largest = f.path();
    {
        // Opening for both reading and writing keeps the file's content, where output alone would
        // empty it. The enclosing block closes the stream, so the changed byte has reached the
        // file before the cache is opened again.
        std::fstream f(largest, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(7);
        const char was = char(f.get());
        // Reading moved the position to 8, so it is set back to 7. A file stream also needs a seek
        // between a read and a write.
        f.seekp(7);
        // Exclusive or with a non-zero value changes the byte whatever it was.
        f.put(char(was ^ 0x20));
    }
    auto again = open_offline_cache(rig.cache());
    ASSERT_TRUE(again);
    ASSERT_EQ((*again)->complete.size(), 1u);
    EXPECT_TRUE((*again)->complete[0].damaged);
    EXPECT_EQ(offline_copy_state(**again, rig.release.media.video_id, rig.video().asset_rev), kOfflineCopyDamaged);
    EXPECT_EQ((*again)->minimum_release_revision(rig.release.media.item_id),
              whole->minimum_release_revision(rig.release.media.item_id));
}

TEST(LessonMedia, AFailedFetchKeepsWhatWasStoredAndAResumeFetchesTheRest) {
    devservice::Fault cut;
    cut.early_close = true;
    devservice::Fault wrong;
    wrong.status = 200;
    // A segment is 3000 bytes long, so this body has the right length and only its content can
    // give it away.
    wrong.body = std::string(3000, 'x');
    devservice::Fault unavailable;
    unavailable.status = 503;
    const struct {
        const char* name;
        devservice::Fault fault;
        // The second number tells the cases apart: 7 when the bytes did not arrive, 8 when they
        // arrived but were not the object's.
        MediaJobError error;
    } cases[] = {{"cut body", cut, {9, 7, 0}}, {"wrong bytes", wrong, {9, 8, 0}}, {"503", unavailable, {9, 7, 0}}};
    for (const auto& k : cases) {
        // A new rig for each case, so that objects stored by the case before cannot change how
        // many requests are counted.
        LessonMediaRig rig;
        auto c = rig.context(rig.base());
        auto prepared = prepare_lesson_media(c, rig.request());
        ASSERT_TRUE(prepared) << k.name;
        // The fourth object in id order fails once.
        std::vector<std::string> order;
        for (std::size_t i = 0; i < 6; ++i) order.push_back(rig.object_path(i));
        devservice::Fault f = k.fault;
        std::size_t victim = 0;
        const auto prepared_requests = rig.object_requests();
        // Counts only objects the preparation did not fetch, and picks the second of them. If the
        // two fetched ones stood at indexes 0 and 1, the victim would be index 3. Counting this
        // way leaves exactly one new object stored before the failure, wherever the playlist and
        // the bundle fall in the order.
        for (std::size_t i = 0, n = 0; i < order.size(); ++i) {
            const bool fetched_before =
                std::count(prepared_requests.begin(), prepared_requests.end(), order[i]) > 0;
            if (!fetched_before && ++n == 2) victim = i;
        }
        f.path = order[victim];
        // The fault is spent on the first attempt, so the resume below gets the real bytes with
        // the same prepared session.
        f.count = 1;
        rig.service->add_fault(f);
        auto failed = lesson_store(*prepared);
        ASSERT_FALSE(failed) << k.name;
        EXPECT_EQ(failed.error(), k.error) << k.name;
        EXPECT_TRUE(current_offline_view(*rig.view)->complete.empty()) << k.name;
        // Taken after the failure, so the failed request itself is counted here and the resume is
        // measured alone.
        const std::size_t before = rig.object_requests().size();
        ASSERT_TRUE(lesson_store(*prepared)) << k.name;
        // The resume asks only for what was not stored: the failed object and those after it.
        const auto reqs = rig.object_requests();
        std::set<std::string> resumed(reqs.begin() + std::ptrdiff_t(before), reqs.end());
        EXPECT_EQ(resumed.count(order[victim]), 1u) << k.name;
        // Of the four not fetched by the preparation one came before the failure.
        EXPECT_EQ(reqs.size() - before, 3u) << k.name;
        EXPECT_EQ(current_offline_view(*rig.view)->complete.size(), 1u) << k.name;
    }
}

TEST(LessonMedia, TheLocalStoreIsTriedBeforeTheNetwork) {
    LessonMediaRig rig;
    std::vector<content::IndexedObject> table;
    std::vector<std::string> names;
    for (const auto& x : rig.release.media.indexes) {
        const auto entries = index_entries(*content::base64_decode_std(x.index_b64));
        table.insert(table.end(), entries->begin(), entries->end());
    }
    // The two indexes are joined and put in id order before the names are taken, so names[i] is
    // the name of table[i]. The check on table[1] further down relies on that.
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    const std::uint32_t rev = rig.video().asset_rev;
    for (const auto& o : table) {
        names.push_back(object_name_of(o.id));
        // The fixture files an object under its id in text form, while the local store looks for
        // it under the name object_name_of gives.
        const auto& bytes = rig.release.files.at("objects/" + content::format_ulid(o.id));
        LessonMediaRig::write(rig.state_dir.path / "store" / rig.release.media.item_id / std::to_string(rev) / names.back(), bytes);
    }
    const auto c = rig.cache();
    // Neither mirrors nor network use are set on this request, so whatever is stored can only have
    // come from the local files.
    StoreObjectsRequest q;
    q.context = &c;
    q.table = table;
    q.names = {names[0], names[1]};
    q.item_id = rig.release.media.item_id;
    q.asset_rev = rev;
    ASSERT_TRUE(store_release_objects(q));
    // A local file that is not the table's is not taken, and without the network nothing else is.
    LessonMediaRig::write(rig.state_dir.path / "store" / rig.release.media.item_id / std::to_string(rev) / names[2],
                          {1, 2, 3});
    // The first two names are in the cache already, so the storing gets as far as the third, whose
    // local file has just been overwritten with three bytes.
    q.names = names;
    const auto failed = store_release_objects(q);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error, OfflineError::Missing);
    EXPECT_EQ(media_job_error_of(failed.error()), (MediaJobError{7, 0, 13}));
    EXPECT_TRUE(read_cached_entry(c.root, table[1]));  // what was stored stays
    EXPECT_TRUE(rig.object_requests().empty());
    // A name the table does not list stops the storing.
    q.names = {object_name_of(content::ulid_from_halves(1, 1))};
    EXPECT_EQ(store_release_objects(q).error().error, OfflineError::Missing);
}

TEST(LessonMedia, AStalledMirrorEndsAsAnInterruption) {
    LessonMediaRig rig;
    auto c = rig.context(rig.base());
    // Limits of one and two seconds, so that a mirror which never answers ends the storing
    // quickly. They are set before the preparation, which takes the agent from the context.
    c.agent = std::make_shared<const HttpAgent>(AgentLimits{std::chrono::seconds(2), std::chrono::seconds(1),
                                                            std::chrono::seconds(2), std::chrono::seconds(2)});
    // Prepared before the stalls are added, because the preparation fetches the playlist and the
    // bundle itself and would otherwise be the one to time out.
    auto prepared = prepare_lesson_media(c, rig.request());
    ASSERT_TRUE(prepared);
    devservice::Fault f;
    f.stall = true;
    f.count = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        f.path = rig.object_path(i);
        rig.service->add_fault(f);
    }
    auto failed = lesson_store(*prepared);
    ASSERT_FALSE(failed);
    // The same error as for a cut body or a 503: a mirror that falls silent is an interruption
    // that can be resumed.
    EXPECT_EQ(failed.error(), (MediaJobError{9, 7, 0}));
    // Its owner closing the session is a stop: what was stored stays, and the stop is told.
    close_media_session(*prepared->session);
    // 2 in place of 7 tells a stop by the owner from an interruption, even though the stalls are
    // still in place.
    EXPECT_EQ(lesson_store(*prepared).error(), (MediaJobError{9, 2, 0}));
    rig.service->clear_faults();
    auto again = prepare_lesson_media(c, rig.request());
    ASSERT_TRUE(again);
    StoreObjectsRequest q;
    const auto cache = rig.cache();
    // The request holds plain pointers to the cache context and, below, to the session, so both
    // must outlive the call.
    q.context = &cache;
    q.table = *again->session->release();
    for (const auto& o : q.table) q.names.push_back(object_name_of(o.id));
    q.item_id = rig.release.media.item_id;
    q.asset_rev = rig.video().asset_rev;
    q.mirrors = again->session.get();
    q.allow_network = true;
    // Closed once the request is filled in, so the storing starts with mirrors that have already
    // stopped. Called directly it gives the kind 3 error, where store_media_session reports the
    // stop as {9, 2, 0}.
    close_media_session(*again->session);
    EXPECT_EQ(media_job_error_of(store_release_objects(q).error()), (MediaJobError{3, 0, 0}));
}

TEST(LessonMedia, WithTheServiceGoneTheStoredReleaseServesWithDownloadsOff) {
    LessonMediaRig rig;
    // Kept as a copy, because the service it names is destroyed below and the later contexts still
    // need the address.
    const std::string base = rig.base();
    {
        // The prepared session ends with this block, so what is served later comes from disk and
        // not from anything it still held.
        auto prepared = prepare_lesson_media(rig.context(base), rig.request());
        ASSERT_TRUE(prepared);
        ASSERT_TRUE(lesson_store(*prepared));
    }
    rig.service.reset();
    auto c = rig.context(base);
    ASSERT_TRUE(open_offline_cache(c.cache));
    auto offline = prepare_lesson_media(c, rig.request());
    ASSERT_TRUE(offline) << int(offline.error().kind);
    EXPECT_TRUE(offline->offline);
    for (std::size_t n = 0; n < offline->session->segments().size(); ++n) {
        const auto bytes = read_media_segment(*offline->session, n);
        ASSERT_TRUE(bytes) << n;
        EXPECT_EQ(bytes->size(), 3000u);
    }
    // A copy missing an object is not whole: nothing opens without the service.
    std::filesystem::remove_all(rig.cache().root / "objects");
    // The folder is made again, empty, so the open meets missing objects and not a missing folder.
    // It succeeds, and simply does not list the copy.
    std::filesystem::create_directory(rig.cache().root / "objects");
    ASSERT_TRUE(open_offline_cache(c.cache));
    EXPECT_TRUE(current_offline_view(*rig.view)->complete.empty());
    EXPECT_EQ(prepare_lesson_media(c, rig.request()).error().kind, 6);
}

TEST(LessonMedia, TheCheckKeepsVerifiedCopiesAndDropsBrokenOnes) {
    LessonMediaRig rig;
    const auto c = rig.cache();
    // Nothing stored yet: no copy, and no word of a failed one.
    const auto none = inspect_offline_copies(c, rig.release.media.item_id);
    // An empty list is a success here; an error is kept for a copy that was there and could not be
    // kept.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto prepared = prepare_lesson_media(rig.context(rig.base()), rig.request());
    ASSERT_TRUE(prepared);
    const auto stored = lesson_store(*prepared);
    ASSERT_TRUE(stored);
    const auto checked = inspect_offline_copies(c, rig.release.media.item_id);
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->size(), 1u);
    EXPECT_EQ(checked->front(), *stored);
    // A damaged object with the right bytes in the local store is mended from there.
    std::vector<content::IndexedObject> table;
    for (const auto& x : rig.release.media.indexes) {
        const auto entries = index_entries(*content::base64_decode_std(x.index_b64));
        table.insert(table.end(), entries->begin(), entries->end());
    }
    const auto& victim = table.back();
    // The cache files an object under its digest, the local store under a name made from its id,
    // so the same object has two different paths in this test.
    const auto object = cache_object_path(c.root, victim.sha256);
    std::filesystem::remove(object);
    // Zeros of the object's exact size: a look at the length alone would take the file for good.
    LessonMediaRig::write(object, std::vector<std::uint8_t>(victim.size, 0));
    const auto local = rig.state_dir.path / "store" / rig.release.media.item_id / std::to_string(rig.video().asset_rev) /
                       object_name_of(victim.id);
    LessonMediaRig::write(local, rig.release.files.at("objects/" + content::format_ulid(victim.id)));
    ASSERT_TRUE(inspect_offline_copies(c, rig.release.media.item_id));
    EXPECT_TRUE(read_cached_entry(c.root, victim));
    // Without it the copy leaves the view; the other objects stay for a resume.
    std::filesystem::remove(local);
    // Now both places lack the object. The service is still running and could supply it, so the
    // error below shows that the check uses the disk alone.
    std::filesystem::remove(object);
    EXPECT_EQ(inspect_offline_copies(c, rig.release.media.item_id).error(), (MediaJobError{7, 0, 13}));
    EXPECT_TRUE(current_offline_view(*rig.view)->complete.empty());
    EXPECT_TRUE(read_cached_entry(c.root, table.front()));
}

TEST(LessonMedia, TheServiceClientOpensTheLoadedAccountsCacheAtStart) {
    LessonMediaRig rig;
    // A guest has no cache: none is opened, nothing is made.
    testing::write_bytes(rig.state_dir.path / "account.json", testing::plain_account_json());
    // The guest account does load, so the missing folder below is due to the kind of account and
    // not to a failed start.
    EXPECT_TRUE(start_service_client(rig.base(), rig.state_dir.path, nullptr)->account_loaded());
    EXPECT_FALSE(std::filesystem::exists(rig.state_dir.path / "media-cache"));

    testing::write_bytes(rig.state_dir.path / "account.json", public_account_to_json(testing::sample_public_account()));
    {
        auto c = rig.context(rig.base());
        // The context gets a view of its own, so the client started later cannot learn of the copy
        // from memory and has to find it on disk.
        c.cache = account_cache_context(store::new_client_link(), rig.state_dir.path, std::string(testing::kUserId),
                                        std::make_shared<SharedOfflineView>());
        auto prepared = prepare_lesson_media(c, rig.request());
        ASSERT_TRUE(prepared);
        ASSERT_TRUE(lesson_store(*prepared));
        // Another account selected on disk: the cache is not this one's to use.
        auto other = c.cache;
        // Everything but the account check stays the same: the check now expects another user id
        // than the one in account.json, which is enough to refuse the cache.
        other.account.verify_selection = account_cache_context(store::new_client_link(), rig.state_dir.path,
                                                               "01ARZ3NDEKTSV4RRFFQ69G5FAV", nullptr)
                                             .account.verify_selection;
        EXPECT_EQ(open_offline_cache(other).error(), OfflineError::Scope);
    }
    auto client = start_service_client(rig.base(), rig.state_dir.path, nullptr);
    ASSERT_TRUE(client->account_loaded());
    const auto view = current_offline_view(*client->offline_view());
    ASSERT_EQ(view->complete.size(), 1u);
    EXPECT_EQ(view->complete[0].video_id, rig.release.media.video_id);
    // The client goes before its cache folder is removed, so that none is still using it.
    client.reset();
    // A file where the account's cache belongs: the client starts with an empty view.
    const auto root = account_cache_root(rig.state_dir.path, testing::kUserId);
    std::filesystem::remove_all(root);
    LessonMediaRig::write(root, {1});
    auto broken = start_service_client(rig.base(), rig.state_dir.path, nullptr);
    // The cache failing to open does not stop the client from starting; its view exists and lists
    // nothing.
    EXPECT_TRUE(current_offline_view(*broken->offline_view())->complete.empty());
}

TEST(LessonMedia, AnOlderReleaseThanTheStoredOneIsRefused) {
    LessonMediaRig rig;
    auto prepared = prepare_lesson_media(rig.context(rig.base()), rig.request());
    ASSERT_TRUE(prepared && lesson_store(*prepared));
    // The service now hands out the same assets under an older release revision.
    auto older = rig.release.release;
    older.revision -= 1;
    // A revision of 0 could be refused as invalid in itself; this makes sure the release is
    // refused only for being older.
    ASSERT_GE(older.revision, 1u);
    // The genuine reply is read before the fault is added to the same path, or the edit would
    // start from the replaced one.
    SignedDocument doc = *read_signed_document(media_reply_text(rig));
    doc.release_b64 = content::base64_encode_std(std::span<const std::uint8_t>(testing::sign_descriptor(content::write_release_body(older))));
    const auto q = rig.metadata_request();
    rig.service->add_fault(testing::reply(media_metadata_path(q.video_id, q.asset_rev), 200, write_signed_document(doc)));
    // The reply is properly signed and a whole copy is stored, yet the preparation fails with kind
    // 5 and does not fall back to that copy, as it does when the service is gone.
    EXPECT_EQ(prepare_lesson_media(rig.context(rig.base()), rig.request()).error().kind, 5);
}

}  // namespace
}  // namespace velqa::storenet
