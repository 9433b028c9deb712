/*
 * Runs fetch_scene_release against a loopback service that holds one signed scene release.
 * request() builds a request that succeeds, and the failure table spoils one thing in it per case;
 * run() executes the job and takes its result from the reply channel. With an open channel a job
 * must give one result and one wake, and with a closed one neither. The last two tests need no
 * service: they check which paths request_scene_release refuses, and that
 * read_verified_scene_object passes only bytes that fit their entry.
 */
#include "velqa-store-net/release/scene_release_fetch.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "catalog_fixture.hpp"
#include "loopback_service.hpp"
#include "signed_release_fixture.hpp"

namespace velqa::storenet {
namespace {

using namespace testing;

// The development service with one scene release, signed with the test key.
struct SceneFetchFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the service is gone before the folder it serves
    // is removed.
    ScratchDir content;
    std::vector<std::uint8_t> envelope;
    std::unique_ptr<devservice::DevService> service;
    std::shared_ptr<base::WakeSlot> wake = std::make_shared<base::WakeSlot>();
    // Shared with the installed wake function, which keeps its own reference to the counter;
    // atomic so that it may be raised from another thread.
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);

    void SetUp() override {
        write_catalog_fixture(content.path);
        // The signed bytes are kept because request() takes its digest from them and the success
        // test compares them with what arrived.
        envelope = sign_scene(content::write_scene_release_manifest(scene_manifest_fixture()));
        write_fixture_file(content.path / "releases" / fixture_id(30) / "release.tsr2",
                           std::string(envelope.begin(), envelope.end()));
        devservice::Options o;
        o.content_dir = content.path;
        service = start_loopback_service(std::move(o));
        ASSERT_TRUE(service);
        wake->install(std::make_shared<const std::function<void()>>([w = wakes] { ++*w; }));
    }

    SceneReleaseRequest request() {
        SceneReleaseRequest q;
        q.reply = std::make_shared<base::Channel<SceneFetchResult>>();
        q.wake = wake;
        q.base_url = service->address();
        q.item_id = fixture_id(30);
        q.asset_id = fixture_id(31);
        // The digest covers the whole signed envelope, not the manifest inside it.
        q.release_digest = content::format_sha256_hex(content::sha256_digest(envelope));
        q.renderer_profiles = {content::Sha256Digest{lesson::renderer_profile_digest()}};
        // Must agree with the manifest: the failure table sets 1 here and gets NotVerified.
        q.asset_rev = 2;
        q.minimum_publication_revision = 3;
        q.trusted_keys = test_release_keys();
        q.guard = content::new_session_guard();
        return q;
    }

    // Runs the job and takes its one result.
    SceneFetchResult run(SceneReleaseRequest q) {
        // The channel pointer is copied first, because q is moved into the job. try_receive does
        // not wait, so this relies on the result being delivered by the time fetch_scene_release
        // returns.
        auto reply = q.reply;
        fetch_scene_release(std::move(q));
        auto got = reply->try_receive();
        EXPECT_TRUE(got);
        EXPECT_FALSE(reply->try_receive()) << "more than one result";
        // The fallback only gives the function something to return; the expectation above has
        // already failed the test by then.
        return got ? std::move(*got) : SceneFetchResult(std::unexpected(SceneFetchError{}));
    }

    std::size_t release_requests() const {
        std::size_t n = 0;
        // Counting by path prefix leaves out other requests in the service's log.
        for (const auto& r : service->requests()) n += r.target.starts_with(kSceneReleasePath);
        return n;
    }
};

TEST_F(SceneFetchFixture, AVerifiedReleaseArrivesOnceAndWakesOnce) {
    const auto before = std::chrono::system_clock::now();
    const auto got = run(request());
    ASSERT_TRUE(got) << int(got.error().kind);
    EXPECT_EQ(*wakes, 1);
    EXPECT_EQ(got->release.envelope, envelope);
    EXPECT_EQ(got->release.manifest, scene_manifest_fixture());
    EXPECT_EQ(got->context.accepted_ms, got->context.checked_ms);
    // The cast drops the fraction of a millisecond from the earlier reading, so equal values are
    // allowed: 1000.9 ms becomes 1000, and a stamp of 1000 taken just after it passes.
    EXPECT_GE(got->context.accepted_ms,
              std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count()));
    EXPECT_EQ(release_requests(), 1u);
}

TEST_F(SceneFetchFixture, EachFailureIsOneResultWithItsKind) {
    using K = SceneFetchErrorKind;
    struct Case {
        const char* name;
        std::function<void(SceneReleaseRequest&)> edit;
        SceneFetchError error;
        // Whether the request reached the service. Bad input, a stale guard and an unknown address
        // are caught before sending; a failed verification or a bad clock shows only after the
        // reply.
        bool sent;
    };
    const Case cases[] = {
        {"lower-case item", [](auto& q) { for (auto& c : q.item_id) c = char(std::tolower(c)); }, {K::InvalidInput}, false},
        {"upper-case digest", [](auto& q) { for (auto& c : q.release_digest) c = char(std::toupper(c)); },
         {K::InvalidInput}, false},
        {"guard moved on", [](auto& q) { q.guard.generation->fetch_add(1); }, {K::Stale}, false},
        {"session cancelled", [](auto& q) { q.guard.cancelled->store(true); }, {K::Stale}, false},
        {"address of no environment", [](auto& q) { q.base_url = "http://example.test"; },
         {K::Service, {ServiceCallKind::UntrustedApi}}, false},
        {"unknown item", [](auto& q) { q.item_id = fixture_id(33); },
         {K::Service, {ServiceCallKind::HttpStatus, 404}}, true},
        {"another asset revision", [](auto& q) { q.asset_rev = 1; }, {K::NotVerified}, true},
        {"no trusted key", [](auto& q) { q.trusted_keys.clear(); }, {K::NotVerified}, true},
        {"clock before 1970",
         [](auto& q) { q.wall_clock = [] { return std::chrono::system_clock::time_point(-std::chrono::seconds(1)); }; },
         {K::Clock}, true},
        {"clock at the epoch",
         [](auto& q) { q.wall_clock = [] { return std::chrono::system_clock::time_point(); }; }, {K::Clock}, true},
    };
    // Service and wake counter live through the whole loop and their counts only grow, so each
    // case checks the difference.
    for (const Case& c : cases) {
        const std::size_t sent_before = release_requests();
        const int wakes_before = *wakes;
        // A new request for each case keeps one edit from leaking into the next, including edits
        // made through the guard's pointers.
        auto q = request();
        c.edit(q);
        const auto got = run(std::move(q));
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
        EXPECT_EQ(release_requests() - sent_before, c.sent ? 1u : 0u) << c.name;
        EXPECT_EQ(*wakes - wakes_before, 1) << c.name;
    }
}

TEST_F(SceneFetchFixture, AGoneReceiverGetsNothingAndNobodyIsWoken) {
    auto q = request();
    auto reply = q.reply;
    // Closed before the job starts, so the result can't be delivered, and then the wake must be
    // left out too.
    reply->close();
    fetch_scene_release(std::move(q));
    EXPECT_EQ(*wakes, 0);
    EXPECT_FALSE(reply->try_receive());
}

TEST(SceneReleaseRequestPath, OnlyTheScenePathIsAsked) {
    // No service is started for this address. The refusal has to come from the path check, before
    // any connection is tried.
    const auto endpoint = service_endpoint_for_base_url("http://127.0.0.1:9");
    ASSERT_TRUE(endpoint);
    for (const std::string_view path : {"/v1/scene/release/x", "/v1/catalog", "/v1/scene/releases"})
        EXPECT_EQ(request_scene_release(*endpoint, path).error().kind, ServiceCallKind::RequestRefused) << path;
}

// Ignores the request and returns the scripted answer, so it is read_verified_scene_object that
// must notice wrong bytes.
class ScriptedReader final : public content::SceneObjectReader {
public:
    std::expected<std::vector<std::uint8_t>, std::uint8_t> answer;
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const content::ObjectRequest&) override { return answer; }
};

TEST(ReadVerifiedSceneObject, OnlyTheEntrysBytesPass) {
    const std::vector<std::uint8_t> object(4096, 0x5a);
    content::ObjectRequest entry;
    entry.sha256 = content::sha256_digest(object);
    entry.stored_bytes = 4096;
    auto changed = object;
    // Flips one bit and keeps the length at 4096, so only the hash can tell this object from the
    // right one.
    changed[100] ^= 1;
    struct Case {
        const char* name;
        std::expected<std::vector<std::uint8_t>, std::uint8_t> answer;
        // Empty means the object is passed on. The reader's own code 42 must come through
        // unchanged, not turned into kSceneObjectRejected.
        std::optional<std::uint8_t> code;
    };
    const Case cases[] = {
        {"the object", object, std::nullopt},
        {"one byte short", std::vector<std::uint8_t>(object.begin(), object.end() - 1), content::kSceneObjectRejected},
        {"one byte changed", changed, content::kSceneObjectRejected},
        {"the reader's failure", std::unexpected(std::uint8_t{42}), std::uint8_t{42}},
    };
    for (const Case& c : cases) {
        ScriptedReader reader;
        reader.answer = c.answer;
        const auto got = read_verified_scene_object(reader, entry);
        if (c.code)
            EXPECT_EQ(got.error(), *c.code) << c.name;
        else
            EXPECT_EQ(got.value(), object) << c.name;
    }
}

}  // namespace
}  // namespace velqa::storenet
