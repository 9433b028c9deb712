#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "test_dir.hpp"
#include "velqa-shell-desktop/startup/startup.hpp"

namespace velqa::shell {
namespace {

TEST(ServiceAddress, OnlyTlsOrLoopbackWithAPort) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com", true},
        {"https://api.example.com/v1/", true},
        {"https://api.example.com:8443/v1", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:3000/api", true},
        {"http://[::1]:9000/", true},
        {"http://localhost", false},  // no port
        {"http://127.0.0.1/", false},
        {"http://localhost:@evil.example/", false},  // user info hides another host
        {"http://localhost:3000@evil.example/", false},
        {"https://user:pw@api.example.com/", false},
        {"http://127.0.0.1.evil.example:80/", false},
        {"http://localhost.evil:80/", false},
        {"http://example.com:80/", false},
        {"ftp://localhost:21/", false},
        {"https://api.example.com ", false},  // the variable is not trimmed
        {"https://", false},
        {"localhost:3000", false},
        {"", false},
    };
    for (const auto& [address, ok] : cases) EXPECT_EQ(service_address_acceptable(address), ok) << address;
}

TEST(ServiceAddress, VariableThenFileThenBuiltIn) {
    TestDir dir;
    const std::string builtin(builtin_service_address());
    EXPECT_TRUE(service_address_acceptable(builtin));
    struct Case {
        const char* name;
        std::optional<std::string> variable;
        std::optional<std::string> file;
        std::string want;
    };
    const Case cases[] = {
        {"nothing: built-in", {}, {}, builtin},
        {"variable", std::string("http://localhost:4000"), std::string("https://file.example"),
         "http://localhost:4000"},
        {"refused variable: built-in, the file is not asked", std::string("http://evil.example:80"),
         std::string("https://file.example"), builtin},
        {"variable with a trailing space: built-in", std::string("https://api.example.com "), {}, builtin},
        {"variable not UTF-8: the file", std::string("https://\xff"), std::string("https://file.example"),
         "https://file.example"},
        {"file trimmed", {}, std::string("  https://file.example/api \n"), "https://file.example/api"},
        {"refused file: built-in", {}, std::string("http://localhost:@evil.example/"), builtin},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.path / "store-api.txt");
        if (c.file) std::ofstream(dir.path / "store-api.txt") << *c.file;
        EXPECT_EQ(choose_service_address(c.variable, dir.path, true), c.want) << c.name;
        // A build for users takes neither the variable nor the file.
        EXPECT_EQ(choose_service_address(c.variable, dir.path, false), builtin) << c.name;
    }
}

TEST(ServiceAddress, AUserBuildDropsTheKeyLogFile) {
    for (const bool developer : {false, true}) {
        ASSERT_EQ(setenv("SSLKEYLOGFILE", "/tmp/keys", 1), 0);
        drop_developer_environment(developer);
        EXPECT_EQ(std::getenv("SSLKEYLOGFILE") != nullptr, developer);
        unsetenv("SSLKEYLOGFILE");
    }
}

TEST(ServiceAddress, StartValues) {
    ServiceShared shared;
    store_service_start_values(shared);
    EXPECT_EQ(shared.progress_upload_every_ms.load(), 300000u);
    EXPECT_EQ(shared.catalog_failures_kept.load(), 4u);
    EXPECT_EQ(shared.catalog_refresh_fallback_ms.load(), 30000u);
}

// Until covers are fetched, the worker answers every address with no image, in order.
TEST(CoverWorker, AnswersEachAddressAndEndsWhenClosed) {
    TestDir dir;
    auto worker = start_cover_worker(dir.path);
    ASSERT_TRUE(worker.has_value());
    EXPECT_EQ(worker->requests->capacity(), 16u);
    EXPECT_EQ(worker->results->capacity(), 16u);
    for (const char* address : {"https://cdn.test/a.png", "https://cdn.test/b.png"})
        ASSERT_TRUE(worker->requests->send(address));
    std::vector<CoverReply> got;
    for (int i = 0; i < 2; ++i) got.push_back(*worker->results->receive());
    EXPECT_EQ(got[0].address, "https://cdn.test/a.png");
    EXPECT_EQ(got[1].address, "https://cdn.test/b.png");
    EXPECT_FALSE(got[0].bytes.has_value());
    worker->requests->close();
    worker->thread.join();  // ends once its channel is closed
}

}  // namespace
}  // namespace velqa::shell
