// The service client's start-up: what each base address gives (trimmed address, event
// stream, credentials), what each set of files left by the last run gives (phase, selected
// account, marker written), the wait for a held identity lock, and its three threads, which
// serve the development service's catalog and its events.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "catalog_fixture.hpp"
#include "identity_fixtures.hpp"
#include "loopback_service.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/service_client.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;

// Each row is put through three checks: the event address, the credentials and the trimmed form.
// The null key provider does not stop credentials from being made, as the production and loopback
// rows still expect a service id.
TEST(ServiceClientStart, BaseAddresses) {
    const std::string prod(production_service_address());
    const struct {
        const char* name;
        std::string base;
        std::string root;
        std::string trimmed;
        std::optional<std::string> events;
        std::optional<std::string> service;  // credentials' service id
    } rows[] = {
        {"production", prod, "/data/store", prod, "wss://" + prod.substr(8) + "/v1/catalog/events",
         "tarsu-content-production-v1"},
        {"unknown https host, several slashes", "https://example.test///", "/data/store", "https://example.test",
         "wss://example.test/v1/catalog/events", std::nullopt},
        {"loopback with a port", "http://127.0.0.1:8080", "/data/store", "http://127.0.0.1:8080",
         "ws://127.0.0.1:8080/v1/catalog/events", "tarsu-content-local-v1"},
        {"loopback with a trailing slash", "http://127.0.0.1:8080/", "/data/store", "http://127.0.0.1:8080",
         "ws://127.0.0.1:8080/v1/catalog/events", std::nullopt},
        {"localhost", "http://localhost:8080", "/data/store", "http://localhost:8080",
         "ws://localhost:8080/v1/catalog/events", std::nullopt},
        {"another http host", "http://example.test:80", "/data/store", "http://example.test:80", std::nullopt,
         std::nullopt},
        {"loopback without a port", "http://127.0.0.1", "/data/store", "http://127.0.0.1", std::nullopt, std::nullopt},
        {"white space around", "  https://example.test/ ", "/data/store", "  https://example.test/ ",
         "wss://example.test/v1/catalog/events", std::nullopt},
        {"relative state root", "http://127.0.0.1:8080", "data/store", "http://127.0.0.1:8080",
         "ws://127.0.0.1:8080/v1/catalog/events", std::nullopt},
        {"empty state root", "http://127.0.0.1:8080", "", "http://127.0.0.1:8080",
         "ws://127.0.0.1:8080/v1/catalog/events", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(catalog_event_url(row.base), row.events) << row.name;
        const auto credentials = credential_context_for(row.base, row.root, nullptr);
        EXPECT_EQ(credentials ? std::optional(credentials->service_id) : std::nullopt, row.service) << row.name;
        if (row.trimmed.back() != ' ') {
            std::string b = row.base;
            while (!b.empty() && b.back() == '/') b.pop_back();
            EXPECT_EQ(b, row.trimmed) << row.name;
        }
    }
}

PublicAccount startup_bound_account() {
    PublicAccount a = testing::sample_public_account();
    return a;
}

// The client's detached threads may still be hashing or connecting when the process exits:
// OpenSSL's own clean-up never runs at exit, even where a hash came before the first client.
TEST(ServiceClientStart, OpenSslStaysUsableThroughTheExitHandlers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where nothing hashed yet
    EXPECT_EXIT(
        {
            // Exit handlers run last registered first: this one runs after any clean-up that
            // OpenSSL registers at the hash below, its first use in the process.
            std::atexit([] {
                // `_Exit` ends the process on the spot with the handler's own verdict, replacing
                // the 0 passed to `exit`: 3 means the digest of "abc" came out wrong, and a crash
                // here fails the exit-code match too.
                std::_Exit(base::sha256_hex("abc") ==
                                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
                               ? 0
                               : 3);
            });
            (void)base::sha256_hex("abc");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ServiceClientStart, FilesLeftByTheLastRun) {
    const std::string plain = testing::plain_account_json();
    const std::string bound = public_account_to_json(startup_bound_account());
    // Its time of 5 differs from the 1234 given to the reader, so a rewrite of the marker shows in
    // the bytes.
    const std::string marker_user = "{\"state\":\"unconfirmed\",\"at_ms\":5,\"confirmed\":false,\"user_id\":\"" +
                                    std::string(testing::kOtherUserId) + "\"}";
    const struct {
        const char* name;
        std::optional<std::string> account;
        std::optional<std::string> deleted;
        bool signed_out;
        // In the rows below, 0 goes with a usable account or no files at all, 2 with a pending
        // deletion, 3 with a confirmed one, 4 with files that cannot be settled and 5 with a
        // sign-out.
        std::uint8_t phase;
        bool selected;
        // May be set with nothing selected. "deleted, not confirmed" takes it from account.json,
        // since its marker names no user; the last row has no account file and takes it from the
        // marker.
        std::optional<std::string_view> user_id;
        // Only the pending deletion whose account is still there gives 1; the same marker without
        // an account gives phase 4 and 0.
        std::uint8_t deletion_requested;
        // A confirmed deletion removes a plain account's file but leaves a device-bound one, and
        // in both cases nothing is selected.
        bool account_file_after;
        // A value here turns on the marker check in the loop. The last row has its marker
        // rewritten as well, but that text carries a user id, so it is checked after the loop.
        std::optional<std::string> marker_after;  // its bytes without at_ms, when written
    } rows[] = {
        {"nothing", std::nullopt, std::nullopt, false, 0, false, std::nullopt, 0, false, std::nullopt},
        {"a plain account", plain, std::nullopt, false, 0, true, testing::kUserId, 0, true, std::nullopt},
        {"a device-bound account", bound, std::nullopt, false, 0, true, testing::kUserId, 0, true, std::nullopt},
        {"pending deletion with the account", plain, R"({"state":"pending","at_ms":1,"confirmed":false})", false, 2,
         true, testing::kUserId, 1, true, std::nullopt},
        {"confirmed deletion, plain account", plain, R"({"state":"deleted","at_ms":1,"confirmed":true})", false, 3,
         false, std::nullopt, 0, false, std::nullopt},
        {"confirmed deletion, device-bound account kept", bound, R"({"state":"deleted","at_ms":1,"confirmed":true})",
         false, 3, false, std::nullopt, 0, true, std::nullopt},
        {"signed out", plain, std::nullopt, true, 5, false, std::nullopt, 0, true, std::nullopt},
        {"unreadable account file", std::string("{"), std::nullopt, false, 4, false, std::nullopt, 0, true,
         R"({"state":"unconfirmed","confirmed":false})"},
        {"deleted, not confirmed", plain, R"({"state":"deleted","at_ms":1,"confirmed":false})", false, 4, false,
         testing::kUserId, 0, true, R"({"state":"unconfirmed","confirmed":false})"},
        {"pending without an account", std::nullopt, R"({"state":"pending","at_ms":1,"confirmed":false})", false, 4,
         false, std::nullopt, 0, false, R"({"state":"unconfirmed","confirmed":false})"},
        {"an unconfirmed marker naming the user, no account", std::nullopt, marker_user, false, 4, false,
         testing::kOtherUserId, 0, false, std::nullopt},
    };
    for (const auto& row : rows) {
        testing::ScratchDir dir;
        if (row.account) testing::write_bytes(dir.path / "account.json", *row.account);
        if (row.deleted) testing::write_bytes(dir.path / "account-deleted.json", *row.deleted);
        if (row.signed_out) testing::write_bytes(dir.path / "account-signed-out.json", "{}");
        // 1234 is the time handed in, in milliseconds, and must come back as `at_ms` in a marker
        // written by this call.
        const auto start = read_startup_account(dir.path, 1234);
        EXPECT_EQ(start.phase, row.phase) << row.name;
        EXPECT_EQ(start.account.has_value(), row.selected) << row.name;
        EXPECT_EQ(start.user_id, row.user_id ? std::optional<std::string>(*row.user_id) : std::nullopt) << row.name;
        EXPECT_EQ(start.deletion_requested, row.deletion_requested) << row.name;
        EXPECT_EQ(fs::exists(dir.path / "account.json"), row.account_file_after) << row.name;
        if (row.marker_after) {
            std::string marker = testing::read_bytes(dir.path / "account-deleted.json");
            EXPECT_EQ(marker, std::string(R"({"state":"unconfirmed","at_ms":1234,"confirmed":false})")) << row.name;
            EXPECT_EQ(testing::mode_text(dir.path / "account-deleted.json"), "600") << row.name;
        }
    }
    // A marker rewritten as unconfirmed keeps the user id it named.
    testing::ScratchDir dir;
    testing::write_bytes(dir.path / "account-deleted.json", marker_user);
    EXPECT_EQ(read_startup_account(dir.path, 1234).user_id, std::string(testing::kOtherUserId));
    EXPECT_EQ(testing::read_bytes(dir.path / "account-deleted.json"),
              R"({"state":"unconfirmed","at_ms":1234,"confirmed":false,"user_id":")" + std::string(testing::kOtherUserId) + "\"}");
    // A relative root cannot take the lock: the session counts as ended, nothing selected.
    EXPECT_EQ(read_startup_account("relative/store", 1).phase, 4);
}

TEST(ServiceClientStart, WaitsWhileAnotherProcessHoldsTheIdentityLock) {
    testing::ScratchDir dir;
    testing::write_bytes(dir.path / "account.json", testing::plain_account_json());
    // One pipe tells the parent that the lock is taken, the other tells the child when to let go,
    // so the test does not depend on which process runs first.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t child = ::fork();
    // The child leaves through `_exit`, which runs no destructors: its copy of `dir` does not
    // delete the directory the parent still uses, and `held` is kept until the process ends.
    if (child == 0) {
        auto held = open_account_lock(dir.path);
        char c = held ? 'y' : 'n';
        (void)!::write(from_child[1], &c, 1);
        (void)!::read(to_child[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has tried the lock; an 'n' stops the test at the next check, before
    // the reader could run unopposed.
    ASSERT_EQ(::read(from_child[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // While the reader runs, the test looks at this flag alone; `start` is read after the join,
    // when the thread can no longer be writing it.
    std::atomic<bool> done{false};
    StartupAccount start;
    std::thread t([&] {
        start = read_startup_account(dir.path, 1);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After 200 ms the reader must still be waiting; giving up on the lock would already have set
    // the flag.
    EXPECT_FALSE(done.load());
    (void)!::write(to_child[1], "x", 1);
    t.join();
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(start.account);
}

// Linux lists each thread of the process under /proc/self/task, with its name and a newline in
// `comm`. The result holds distinct names, sorted, so its size counts names and not threads.
std::vector<std::string> client_thread_names() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/task", ec)) {
        std::string comm;
        try {
            comm = testing::read_bytes(e.path() / "comm");
        } catch (const std::exception&) {
            continue;  // the thread ended while it was being looked at
        }
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm.starts_with("tarsu-")) out.push_back(comm);
    }
    // Threads a body starts inherit its name (a resolver of the event stream, say): one of each.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The threads are detached and cannot be joined, so the absence of their names is what shows they
// have ended. It looks every 20 ms and gives false when the time runs out.
bool client_threads_gone(std::chrono::seconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (client_thread_names().empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(ServiceClientStart, ThreeThreadsUntilTheDropAndTheAccountOfTheLastRun) {
    ASSERT_TRUE(client_threads_gone(std::chrono::seconds(5)));  // no other client's left over
    testing::ScratchDir dir;
    PublicAccount bound = startup_bound_account();
    testing::write_bytes(dir.path / "account.json", public_account_to_json(bound));
    auto client = start_service_client("http://127.0.0.1:9/", dir.path,
                                       new_linux_key_provider(dir.path, KeyStoreChoice::Files));
    EXPECT_EQ(client->base_url(), "http://127.0.0.1:9");
    EXPECT_EQ(client->event_url(), "ws://127.0.0.1:9/v1/catalog/events");
    EXPECT_FALSE(client->credentials());  // the trailing "/" names no environment
    EXPECT_TRUE(client->account_loaded());
    EXPECT_EQ(client->user_id(), std::string(testing::kUserId));
    EXPECT_EQ(*client->display_name(), "Lan Anh");
    EXPECT_EQ(client->device_session(), bound.secure);
    EXPECT_TRUE(client->link().signed_in->load());
    EXPECT_EQ(client->link().account_phase->load(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Names can show up after `start_service_client` has returned, so the test polls for at most
    // five seconds; the exact comparison below then reports which name is missing.
    while (client_thread_names().size() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Linux keeps at most 15 characters of a thread name, and "tarsu-catalog-e" is exactly 15
    // long.
    EXPECT_EQ(client_thread_names(),
              (std::vector<std::string>{"tarsu-catalog-e", "tarsu-catalog-h", "tarsu-store-net"}));
    const auto link = client->link();  // the host's copy outlives the client
    client.reset();
    EXPECT_TRUE(link.shutdown->load());
    EXPECT_TRUE(link.catalog_events->stop.load());
    // The catalog thread notices the shutdown at its next request, which it drops unserved.
    link.catalog->send(store::StoreRequest{std::nullopt, store::FetchCatalog{}, 0});
    EXPECT_TRUE(client_threads_gone(std::chrono::seconds(5)));
    // A served request would have posted an event, as the catalog test below shows; none may be
    // here.
    EXPECT_FALSE(link.events->try_receive());

    // Without an event address there is no event thread; a relative root still starts the rest.
    auto plain = start_service_client("http://example.test:80", "relative/store", nullptr);
    EXPECT_FALSE(plain->credentials());
    EXPECT_EQ(plain->link().account_phase->load(), 4);
    EXPECT_FALSE(plain->account_loaded());
    const auto until2 = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client_thread_names().size() < 2 && std::chrono::steady_clock::now() < until2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(client_thread_names(), (std::vector<std::string>{"tarsu-catalog-h", "tarsu-store-net"}));
    const auto plain_link = plain->link();
    plain.reset();
    plain_link.catalog->send(store::StoreRequest{std::nullopt, store::FetchCatalog{}, 0});
    EXPECT_TRUE(client_threads_gone(std::chrono::seconds(5)));
}

TEST(ServiceClientStart, ItsCatalogThreadsServeAPageAndAnAnnouncement) {
    ASSERT_TRUE(client_threads_gone(std::chrono::seconds(5)));
    // `content` is what the service publishes and `dir` is the client's own store, empty here, so
    // the catalog is fetched with no account on disk.
    testing::ScratchDir content, dir;
    testing::write_catalog_fixture(content.path);
    devservice::Options o;
    o.content_dir = content.path;
    auto service = testing::start_loopback_service(o);
    ASSERT_NE(service, nullptr);
    // The trailing "/" leaves the client without credentials, which neither the catalog page nor
    // the event stream needs.
    auto client = start_service_client(service->address() + "/", dir.path, nullptr);
    const store::ClientLink link = client->link();
    ASSERT_EQ(link.catalog->send(store::StoreRequest{std::nullopt, store::FetchCatalog{}, 0}), true);
    store::AccountEvent event;
    // The first event has to be the page, so start-up must post nothing ahead of it.
    ASSERT_EQ(link.events->receive_for(std::chrono::seconds(10), event), base::ReceiveStatus::Item);
    const auto* page = std::get_if<store::CatalogFetched>(&event.event);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->status, 200);
    EXPECT_FALSE(page->cut);
    EXPECT_NE(page->body.find(testing::kFixtureItemIds[0]), std::string::npos);
    // The stream's announcement when it opens: the fixture's revision.
    std::optional<std::uint64_t> revision;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // On a time-out `revision` stays empty and the comparison below fails, rather than the loop
    // running on.
    while (!(revision = link.catalog_events->take_pending()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(revision, 1u);
    service.reset();  // the stream ends at once rather than at its next read time-out
    client.reset();
    // Unlike the previous test, no request follows the drop: the channel is already closed and the
    // threads must end without one.
    EXPECT_TRUE(link.catalog->is_closed());
    EXPECT_TRUE(client_threads_gone(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace velqa::storenet
