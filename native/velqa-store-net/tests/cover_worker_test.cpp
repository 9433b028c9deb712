// The cover worker's answers against the development service: what is kept on disk, what is
// fetched again, what is refused, and which addresses it will go to.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "loopback_service.hpp"
#include "velqa-store-net/service/address_rule.hpp"
#include "velqa-store-net/catalog/cover_worker.hpp"

namespace velqa::storenet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests' decoder: a page of markup is not a picture; every other body is.
bool cover_test_decodes(std::span<const std::uint8_t> b) { return !b.empty() && b[0] != '<'; }

devservice::Fault cover_reply(std::string path, std::uint16_t status, std::optional<std::uint64_t> size,
                              std::string body = "PNG!") {
    devservice::Fault f = testing::reply(std::move(path), status, std::move(body));
    f.body_bytes = size;
    return f;
}

devservice::Fault cover_redirect(std::string path, std::string to) {
    devservice::Fault f;
    f.path = std::move(path);
    f.redirect = std::move(to);
    f.count = 0;
    return f;
}

class CoverWorker : public ::testing::Test {
protected:
    void SetUp() override {
        service = testing::start_loopback_service();
        ASSERT_NE(service, nullptr);
        source.plain_http = PlainHttp::Loopback;
        source.decodes = cover_test_decodes;
        dir = scratch.path / "store" / "covers";
    }
    std::string url(std::string_view path) const { return service->address() + std::string(path); }
    std::size_t gets_of(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& r : service->requests()) n += r.target == path;
        return n;
    }
    std::optional<Bytes> ask(std::string_view path) { return cover_bytes(source, dir, url(path)); }
    bool kept(std::string_view path) const {
        return std::filesystem::exists(dir / cover_file_name(url(path)));
    }

    testing::ScratchDir scratch;
    std::unique_ptr<devservice::DevService> service;
    CoverSource source;
    std::filesystem::path dir;
};

TEST(CoverFileName, IsSipHash13OfTheAddressAndOneFfByteWithZeroKeys) {
    // Expected values: python3's hash(url + b"\xff") with PYTHONHASHSEED=0, as unsigned hex.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://cdn.example/a.png", "ca2bc7bc7a8e7c28.image"},
        {"https://cdn.example/a.png/", "5cab6d2ba8638add.image"},
        {"http://127.0.0.1:8080/files/covers/x.png", "06bdcd2699d5d80c.image"},
        {"", "30406ea523c53def.image"},
    };
    for (const auto& [address, name] : cases) EXPECT_EQ(cover_file_name(address), name) << address;
}

TEST_F(CoverWorker, ASecondAskIsAnsweredFromTheFileWithoutTheNetwork) {
    service->add_fault(cover_reply("/c/a.png", 200, std::nullopt, "first"));
    EXPECT_EQ(ask("/c/a.png"), Bytes({'f', 'i', 'r', 's', 't'}));
    EXPECT_TRUE(kept("/c/a.png"));
    EXPECT_EQ(ask("/c/a.png"), Bytes({'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(gets_of("/c/a.png"), 1u);
    // No temporary is left beside the image.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(CoverWorker, SizeStatusAndEmptyBodyDecideWhatIsKept) {
    struct Case {
        std::string path;
        std::uint16_t status;
        std::optional<std::uint64_t> size;
        std::string body;
        bool answered;
    };
    const Case cases[] = {
        {"/c/exact.png", 200, kCoverByteLimit, "", true},
        {"/c/over.png", 200, kCoverByteLimit + 1, "", false},
        {"/c/missing.png", 404, std::nullopt, "no", false},
        {"/c/broken.png", 500, std::nullopt, "x", false},
        {"/c/empty.png", 200, std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        service->add_fault(cover_reply(c.path, c.status, c.size, c.body));
        const auto got = ask(c.path);
        EXPECT_EQ(got.has_value(), c.answered) << c.path;
        if (got && c.size) {
            EXPECT_EQ(got->size(), *c.size) << c.path;
        }
        EXPECT_EQ(kept(c.path), c.answered) << c.path;
    }
}

TEST_F(CoverWorker, AnOversizedFileOnDiskIsFetchedAgainAndReplaced) {
    std::filesystem::create_directories(dir);
    const auto file = dir / cover_file_name(url("/c/big.png"));
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(kCoverByteLimit + 1, 'z');
    }
    service->add_fault(cover_reply("/c/big.png", 200, std::nullopt, "small"));
    EXPECT_EQ(ask("/c/big.png"), Bytes({'s', 'm', 'a', 'l', 'l'}));
    EXPECT_EQ(std::filesystem::file_size(file), 5u);
    EXPECT_EQ(gets_of("/c/big.png"), 1u);
}

// A captive portal answers 200 with its own page: not a cover, so not kept, and asked again
// the next time; a kept file that does not decode is dropped and fetched again.
TEST_F(CoverWorker, OnlyWhatDecodesIsKept) {
    service->add_fault(cover_reply("/c/portal.png", 200, std::nullopt, "<html>sign in to the wifi</html>"));
    EXPECT_FALSE(ask("/c/portal.png"));
    EXPECT_FALSE(kept("/c/portal.png"));
    service->clear_faults();
    service->add_fault(cover_reply("/c/portal.png", 200, std::nullopt, "real"));
    EXPECT_EQ(ask("/c/portal.png"), Bytes({'r', 'e', 'a', 'l'}));
    EXPECT_TRUE(kept("/c/portal.png"));

    std::filesystem::create_directories(dir);
    const auto file = dir / cover_file_name(url("/c/stale.png"));
    std::ofstream(file, std::ios::binary) << "<html>portal</html>";
    service->add_fault(cover_reply("/c/stale.png", 200, std::nullopt, "good"));
    EXPECT_EQ(ask("/c/stale.png"), Bytes({'g', 'o', 'o', 'd'}));
    EXPECT_EQ(gets_of("/c/stale.png"), 1u);
    EXPECT_EQ(std::filesystem::file_size(file), 4u);
    // Without a decoder nothing is answered or kept.
    source.decodes = nullptr;
    service->add_fault(cover_reply("/c/none.png", 200, std::nullopt, "pic"));
    EXPECT_FALSE(ask("/c/none.png"));
    EXPECT_FALSE(kept("/c/none.png"));
}

TEST_F(CoverWorker, AnUnwritableFolderStillAnswersAndFetchesEveryTime) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    service->add_fault(cover_reply("/c/ro.png", 200, std::nullopt, "ro"));
    EXPECT_EQ(ask("/c/ro.png"), Bytes({'r', 'o'}));
    EXPECT_EQ(ask("/c/ro.png"), Bytes({'r', 'o'}));
    EXPECT_EQ(gets_of("/c/ro.png"), 2u);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
}

TEST_F(CoverWorker, AWriteCutByTheFileSizeLimitLeavesNoFile) {
    service->add_fault(cover_reply("/c/cut.png", 200, 64 * 1024));
    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* const previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto got = ask("/c/cut.png");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 64u * 1024);
    std::size_t files = 0;
    if (std::filesystem::exists(dir))
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(ask("/c/cut.png")->size(), 64u * 1024);  // whole the next time
    EXPECT_TRUE(kept("/c/cut.png"));
}

TEST_F(CoverWorker, RedirectsAreFollowedFiveTimesAtMost) {
    for (int i = 1; i <= 6; ++i)
        service->add_fault(cover_redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1)));
    service->add_fault(cover_reply("/r7", 200, std::nullopt, "end"));
    EXPECT_EQ(ask("/r2"), Bytes({'e', 'n', 'd'}));  // five hops: r2 .. r7
    EXPECT_FALSE(ask("/r1"));                       // six hops
    EXPECT_FALSE(kept("/r1"));
}

TEST(CoverWorkerTls, ARedirectToPlainHttpIsRefused) {
    testing::ScratchDir scratch;
    devservice::Options o;
    o.state_dir = scratch.path;
    o.tls = true;
    auto secure = testing::start_loopback_service(o);
    auto plain = testing::start_loopback_service();
    ASSERT_TRUE(secure && plain);
    plain->add_fault(cover_reply("/c/p.png", 200, std::nullopt, "plain"));
    secure->add_fault(cover_redirect("/c/s.png", plain->address() + "/c/p.png"));
    secure->add_fault(cover_redirect("/c/t.png", "/c/u.png"));
    secure->add_fault(cover_reply("/c/u.png", 200, std::nullopt, "tls"));
    CoverSource source;  // a service off loopback: no plain http at all
    source.decodes = cover_test_decodes;
    source.agent->set_test_ca(secure->ca_file().string());
    const auto dir = scratch.path / "covers";
    EXPECT_FALSE(cover_bytes(source, dir, secure->address() + "/c/s.png"));
    EXPECT_TRUE(plain->requests().empty());
    EXPECT_EQ(cover_bytes(source, dir, secure->address() + "/c/t.png"), Bytes({'t', 'l', 's'}));
    EXPECT_FALSE(cover_bytes(source, dir, plain->address() + "/c/p.png"));
    EXPECT_TRUE(plain->requests().empty());
}

TEST(AddressRule, ParsesTheAddressInsteadOfComparingPrefixes) {
    struct Case {
        std::string_view address;
        bool loopback_allowed, refused_allowed;
    };
    const Case cases[] = {
        {"https://cdn.example/a.png", true, true},
        {"http://127.0.0.1:8080/a.png", true, false},
        {"http://localhost:8080/a.png", true, false},
        {"http://127.0.0.1/a.png", false, false},  // no port
        {"http://localhost:@any.host/x.png", false, false},
        {"https://user:pw@cdn.example/a.png", false, false},
        {"http://192.168.1.5:8080/a.png", false, false},
        {"http://127.0.0.1.evil.example:80/a.png", false, false},
        {"ftp://cdn.example/a.png", false, false},
        {"/files/covers/a.png", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(address_acceptable(c.address, PlainHttp::Loopback), c.loopback_allowed) << c.address;
        EXPECT_EQ(address_acceptable(c.address, PlainHttp::Refused), c.refused_allowed) << c.address;
    }
    EXPECT_TRUE(service_on_loopback("http://127.0.0.1:4000"));
    EXPECT_TRUE(service_on_loopback("https://localhost:4443"));
    EXPECT_FALSE(service_on_loopback("https://api.tarsu.test"));
    EXPECT_FALSE(service_on_loopback("https://127.0.0.1@api.tarsu.test"));
}

}  // namespace
}  // namespace velqa::storenet
