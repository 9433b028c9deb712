/*
 * Checks how playlist text is read: the variant tag with its attributes, the rule for what counts
 * as a URL scheme, and the list of relative names taken from the lines. Tables pin single inputs,
 * then a seeded loop damages a good playlist and checks rules that must hold for whatever comes
 * out. That loop uses has_url_scheme, which has its own table, to judge the names playlist_uris
 * lets through.
 */
#include "velqa-content/playlist.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velqa::content {
namespace {

TEST(Playlist, VariantTagReadings) {
    const VariantTag full{1200000, 950000, "1280x720", "avc1.64001f,mp4a.40.2"};
    struct Case {
        const char* name;
        std::string text;
        std::optional<VariantTag> tag;
    };
    const std::string attrs = "BANDWIDTH=1200000,AVERAGE-BANDWIDTH=950000,RESOLUTION=1280x720,CODECS=\"avc1.64001f,mp4a.40.2\"";
    // The first line that starts with the tag decides: if it does not parse, a good one further
    // down is not tried. The order of attributes is free. Numbers must fit 32 bits, so 4294967295
    // reads and 4294967296 does not.
    const Case cases[] = {
        {"plain", "#EXTM3U\n#EXT-X-TARSU-VARIANT:" + attrs + "\nseg.ts\n", full},
        {"other order", "#EXT-X-TARSU-VARIANT:CODECS=\"avc1.64001f,mp4a.40.2\",AVERAGE-BANDWIDTH=950000,RESOLUTION=1280x720,BANDWIDTH=1200000\n", full},
        {"CRLF", "#EXTM3U\r\n#EXT-X-TARSU-VARIANT:" + attrs + "\r\n", full},
        {"last line without LF", "#EXT-X-TARSU-VARIANT:" + attrs, full},
        {"plus sign", "#EXT-X-TARSU-VARIANT:BANDWIDTH=+5,AVERAGE-BANDWIDTH=4,RESOLUTION=1x1,CODECS=a\n", VariantTag{5, 4, "1x1", "a"}},
        {"empty resolution", "#EXT-X-TARSU-VARIANT:BANDWIDTH=5,AVERAGE-BANDWIDTH=4,RESOLUTION=,CODECS=a\n", VariantTag{5, 4, "", "a"}},
        {"largest", "#EXT-X-TARSU-VARIANT:BANDWIDTH=4294967295,AVERAGE-BANDWIDTH=0,RESOLUTION=r,CODECS=c\n", VariantTag{4294967295u, 0, "r", "c"}},
        {"minus", "#EXT-X-TARSU-VARIANT:BANDWIDTH=-5,AVERAGE-BANDWIDTH=4,RESOLUTION=1x1,CODECS=a\n", std::nullopt},
        {"empty number", "#EXT-X-TARSU-VARIANT:BANDWIDTH=,AVERAGE-BANDWIDTH=4,RESOLUTION=1x1,CODECS=a\n", std::nullopt},
        {"lone plus", "#EXT-X-TARSU-VARIANT:BANDWIDTH=+,AVERAGE-BANDWIDTH=4,RESOLUTION=1x1,CODECS=a\n", std::nullopt},
        {"overflow", "#EXT-X-TARSU-VARIANT:BANDWIDTH=4294967296,AVERAGE-BANDWIDTH=4,RESOLUTION=1x1,CODECS=a\n", std::nullopt},
        {"missing codecs", "#EXT-X-TARSU-VARIANT:BANDWIDTH=5,AVERAGE-BANDWIDTH=4,RESOLUTION=1x1\n", std::nullopt},
        {"unclosed quote", "#EXT-X-TARSU-VARIANT:BANDWIDTH=5,AVERAGE-BANDWIDTH=4,RESOLUTION=1x1,CODECS=\"a,b\n", std::nullopt},
        {"blank before tag", " #EXT-X-TARSU-VARIANT:" + attrs + "\n", std::nullopt},
        {"no tag", "#EXTM3U\nseg.ts\n", std::nullopt},
        {"second line never read", "#EXT-X-TARSU-VARIANT:BANDWIDTH=x\n#EXT-X-TARSU-VARIANT:" + attrs + "\n", std::nullopt},
        {"first of two", "#EXT-X-TARSU-VARIANT:" + attrs + "\n#EXT-X-TARSU-VARIANT:BANDWIDTH=1\n", full},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_variant_tag(c.text), c.tag) << c.name;
}

TEST(Playlist, AttributesAndSchemes) {
    // A search for the bare name would hit the tail of AVERAGE-BANDWIDTH and give 1; the whole
    // name has to match.
    EXPECT_EQ(variant_attribute("AVERAGE-BANDWIDTH=1,BANDWIDTH=2", "BANDWIDTH"), "2");
    EXPECT_EQ(variant_attribute("A=\"x,y\",B=3", "B"), "3");
    EXPECT_EQ(variant_attribute("A=,B=3", "A"), "");
    EXPECT_EQ(variant_attribute("A= 1 ", "A"), " 1 ");
    EXPECT_EQ(variant_attribute("A=1", "B"), std::nullopt);
    // The open quote swallows the comma, so B is never seen as a name.
    EXPECT_EQ(variant_attribute("A=\"open,B=3", "B"), std::nullopt);

    struct Case {
        const char* text;
        bool scheme;
    };
    const Case cases[] = {
        {"https://x/y", true}, {"s3+a.b-c://x", true}, {"seg.ts", false}, {"://x", false},
        {"a b://x", false},    {"a/b://x", false},    {"a?b://x", false}, {"a=b://x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_url_scheme(c.text), c.scheme) << c.text;
}

TEST(Playlist, UrisOfAPlaylist) {
    const std::string text =
        "#EXTM3U\n# a comment\nseg0.ts\n   \t \n  https://cdn.example.com/x.ts\nsub/seg1.ts\r\n";
    EXPECT_EQ(playlist_uris(PlaylistText{text}), (std::vector<std::string>{"seg0.ts", "sub/seg1.ts"}));
    // A ready list is returned as it stands, ../b included; names are filtered only when they come
    // from playlist text.
    EXPECT_EQ(playlist_uris(PlaylistUris{{"a", "../b"}}), (std::vector<std::string>{"a", "../b"}));
    EXPECT_TRUE(playlist_uris(PlaylistText{""}).empty());
}

TEST(Playlist, LinesThatWouldSteerAFetchAreLeftOut) {
    // The split literals end the hex escape: written in one piece, \x01b would be the single byte
    // 0x1B.
    const char* refused[] = {"../x.ts", "a/../x.ts", "./x.ts", "a//x.ts", "a/", "/abs.ts", "a\\b.ts",
                             "a%2e.ts", "a.ts?x=1", "a.ts#f", "a\x01" "b.ts", "a\x7F" "b.ts", "a\rb.ts", ".."};
    // The good first line shows that a refused line is dropped alone and the rest of the playlist
    // still counts.
    for (const char* r : refused)
        EXPECT_TRUE(playlist_uris(PlaylistText{std::string("ok.ts\n") + r + "\n"}) == std::vector<std::string>{"ok.ts"}) << r;
    // Two dots are refused only as a whole segment, so a..b.ts stays.
    const char* kept[] = {"x.ts", "a/b/c.ts", "seg 1.ts", "a..b.ts", "đoạn-1.ts"};
    for (const char* k : kept) EXPECT_EQ(playlist_uris(PlaylistText{k}), std::vector<std::string>{k}) << k;
}

// Seeded byte edits of a playlist: what comes out is always a set of clean relative
// names, and the variant tag either reads or does not.
TEST(Playlist, MutationLoopCountsAcceptedAndRefused) {
    const std::string good =
        "#EXTM3U\n#EXT-X-TARSU-VARIANT:BANDWIDTH=1200000,AVERAGE-BANDWIDTH=950000,RESOLUTION=1280x720,"
        "CODECS=\"avc1.64001f,mp4a.40.2\"\n#EXTINF:2.0,\nseg0.ts\n#EXTINF:2.0,\nhls/seg1.ts\n#EXT-X-ENDLIST\n";
    std::mt19937_64 rng(20111);
    int tag_read = 0, tag_refused = 0, uris_full = 0, uris_fewer = 0;
    static constexpr char kBytes[] = "/.\\%?#,=\"+-\r\n 0aZ:";
    for (int i = 0; i < 5000; ++i) {
        std::string t = good;
        const int edits = 1 + static_cast<int>(rng() % 3);
        // Bytes are overwritten, never added or removed, so the length stays the same. The minus
        // one keeps the literal's closing NUL out of the draw.
        for (int k = 0; k < edits; ++k) t[rng() % t.size()] = kBytes[rng() % (sizeof kBytes - 1)];
        const auto tag = parse_variant_tag(t);
        tag ? ++tag_read : ++tag_refused;
        // The unedited text holds two names, so two or more count as full.
        const auto uris = playlist_uris(PlaylistText{t});
        (uris.size() >= 2 ? uris_full : uris_fewer)++;
        for (const std::string& u : uris) {
            ASSERT_FALSE(u.empty());
            ASSERT_NE(u[0], '/');
            ASSERT_NE(u[0], '#');
            ASSERT_EQ(u.find_first_of("\\%?#\r\n"), std::string::npos) << u;
            // Walks the segments between slashes. After a trailing slash, at equals the size and
            // substr still gives an empty text, so such a name fails the check too.
            for (std::size_t at = 0;;) {
                const std::size_t next = u.find('/', at);
                const std::string seg = u.substr(at, next == std::string::npos ? std::string::npos : next - at);
                ASSERT_TRUE(!seg.empty() && seg != "." && seg != "..") << u;
                if (next == std::string::npos) break;
                at = next + 1;
            }
            ASSERT_FALSE(has_url_scheme(u));
        }
    }
    // These floors show that the edits reach both outcomes; without them the checks above could
    // pass on an empty set of names.
    EXPECT_GT(tag_read, 500);
    EXPECT_GT(tag_refused, 500);
    EXPECT_GT(uris_full, 500);
    EXPECT_GT(uris_fewer, 100);
}

}  // namespace
}  // namespace velqa::content
