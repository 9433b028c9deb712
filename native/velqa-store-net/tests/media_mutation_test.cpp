// Seeded mutations of the media fuzz seeds through the request checks and the playlist
// rewrite: every input is answered without a crash, and each reader sees both outcomes, or
// the loop does not test what it claims to. Run under ASan/UBSan too.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "text_mutation.hpp"
#include "velqa-store-net/media/loopback.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;

// Reads the seed files whose names start with `prefix`.
std::vector<std::string> media_seeds(std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(VELQA_SOURCE_DIR) / "native/velqa-store-net/fuzz/seeds")) {
        if (!e.path().filename().string().starts_with(prefix)) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        out.push_back(std::move(s).str());
    }
    // Directory order is unspecified. The tests pick seeds by index with a fixed random seed, so
    // without sorting a run could not be repeated elsewhere.
    std::sort(out.begin(), out.end());
    return out;
}

// A few edits, biased to the characters the checks look at.
std::string media_mutate(std::string s, std::mt19937_64& rng) {
    return testing::mutate_text(std::move(s), rng, "\r\n:/ -=#0123456789abcdefABCDEF.tsHhGET\t\x80\xff", 4, 3, 24);
}

TEST(MediaMutation, HeadsAreServedOrRefusedNeverBroken) {
    const auto seeds = media_seeds("media-head-");
    // A missing or renamed seed fails here; adding another with this prefix means raising the
    // count.
    ASSERT_EQ(seeds.size(), 2u);
    constexpr std::string_view address = "127.0.0.1:8080", token = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    for (const std::string& s : seeds)
        ASSERT_NE(check_media_request(s, address, token).route, MediaRequestVerdict::Route::Answer) << s;
    std::mt19937_64 rng(168);
    int served = 0, refused = 0, ranges = 0;
    for (int i = 0; i < 20'000; ++i) {
        const std::string input = media_mutate(seeds[std::size_t(i) % seeds.size()], rng);
        const MediaRequestVerdict v = check_media_request(input, address, token);
        const bool ok = v.route == MediaRequestVerdict::Route::Playlist || v.route == MediaRequestVerdict::Route::Segment;
        (ok ? served : refused) += 1;
        if (ok) {
            // No edit may get a request accepted unless the exact address and token still stand in
            // it.
            ASSERT_NE(input.find(address), std::string::npos) << input;
            ASSERT_NE(input.find(token), std::string::npos) << input;
        }
        // Checked whatever the route, since the range text is mutated too: the writer must turn it
        // into a well-formed status, never fail on it.
        if (v.range) {
            ++ranges;
            const std::string body(1000, 'x');
            const std::string a = write_media_response(200, "video/MP2T",
                                                       std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
                                                       false, *v.range);
            ASSERT_TRUE(a.starts_with("HTTP/1.1 206 ") || a.starts_with("HTTP/1.1 416 ") || a.starts_with("HTTP/1.1 200 "))
                << *v.range;
        }
    }
    // Floors against a loop that has gone one-sided, for example when the edits become so heavy
    // that nearly all requests are refused.
    EXPECT_GT(served, 1000);
    EXPECT_GT(refused, 1000);
    EXPECT_GT(ranges, 100);
}

TEST(MediaMutation, PlaylistsRewriteSegmentLinesOnly) {
    const auto seeds = media_seeds("media-playlist");
    ASSERT_EQ(seeds.size(), 1u);
    const std::string base = "http://127.0.0.1:8080/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/";
    std::mt19937_64 rng(25);
    int made = 0, no_segment = 0, built = 0, bad_base = 0;
    for (int i = 0; i < 5'000; ++i) {
        std::string input = seeds[0];
        // One to six rounds of edits: i = 0 gets one, i = 5 gets six, and then it starts again.
        for (int k = 0; k < 1 + i % 6; ++k) input = media_mutate(input, rng);
        auto session = MediaSession::make(input, {});
        if (!session) {
            ++no_segment;
            // A session may be refused only for having no segment lines, which the line splitter
            // confirms independently.
            EXPECT_TRUE(media_segment_lines(input).empty());
            continue;
        }
        ++made;
        // Every other run the base address is mutated too: most such bases are refused.
        const std::string b = i % 2 ? media_mutate(base, rng) : base;
        const auto out = build_loopback_playlist(**session, b);
        if (!out) {
            ++bad_base;
            continue;
        }
        ++built;
        // Starts at 1 because n newlines split the text into n + 1 pieces, and each piece is
        // written with a newline: "a\nb" has one newline in, two out. An accepted base containing
        // a newline would break the equality.
        std::size_t in_lines = 1, out_lines = 0;
        for (char c : input) in_lines += c == '\n';
        for (char c : *out) out_lines += c == '\n';
        EXPECT_EQ(in_lines, out_lines);
        // Segments are numbered from 0, so finding the highest number shows that the numbering
        // reached the last one.
        EXPECT_NE(out->find(b + "segment/" + std::to_string((*session)->segments().size() - 1) + ".ts\n"),
                  std::string::npos);
    }
    EXPECT_GT(made, 1000);
    EXPECT_GT(no_segment, 0);
    // Even runs use the intact base and can give at most 2500 playlists, so passing this needs
    // some odd runs whose mutated base is still accepted.
    EXPECT_GT(built, 2500);
    EXPECT_GT(bad_base, 1000);
}

}  // namespace
}  // namespace velqa::storenet
