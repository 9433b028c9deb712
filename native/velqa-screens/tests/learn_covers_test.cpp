/*
 * Checks how cover pictures become textures: the fitted size, decoding with its limits, the
 * per-frame upkeep of the texture cache, and the crop used for drawing. Decoding is fed pictures
 * made in memory, some with a forged header or random damage, and has to return a fitted image or
 * an error text. The upkeep tests share one fixture whose hub keeps its textures, failures and
 * requests from run to run. A test puts bytes in the store, names the wanted covers in
 * requested_covers, and then runs a frame to see what was kept, dropped or put off.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <random>

#include "cover_fixtures.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/learnui/learn_covers.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::render {
namespace {

using testing::Frames;

TEST(CoverFit, FitsThe384SquareKeepingTheAspect) {
    struct Case {
        PixelSize in, want;
    };
    // The longer side becomes 384, also for small pictures, which grow. 385 x 1000 gives 147.84,
    // rounded to 148; 1 x 10000 would round to 0 and is held at 1. A picture with an empty side
    // stays 0 x 0.
    const Case cases[] = {
        {{100, 50}, {384, 192}},   {{2000, 3000}, {256, 384}}, {{1, 10000}, {1, 384}},
        {{384, 384}, {384, 384}},  {{10000, 1}, {384, 1}},     {{0, 40}, {0, 0}},
        {{385, 1000}, {148, 384}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cover_fit_size(c.in), c.want) << c.in.width << " x " << c.in.height;
}

TEST(CoverDecode, EveryKindDecodesToItsFittedSize) {
    struct Case {
        const char* kind;
        std::vector<std::uint8_t> bytes;
        PixelSize want;
    };
    // Covers both directions, the 2000 x 3000 JPEG shrinking and the others growing.
    const Case cases[] = {
        {"png", testing::png_cover(100, 50), {384, 192}},
        {"jpeg", testing::jpeg_cover(2000, 3000), {256, 384}},
        {"webp", testing::webp_cover(30, 60), {192, 384}},
        {"tiff", testing::tiff_cover(40, 20), {384, 192}},
    };
    for (const Case& c : cases) {
        const auto image = decode_cover(c.bytes);
        ASSERT_TRUE(image) << c.kind << ": " << image.error();
        EXPECT_EQ((PixelSize{image->width, image->height}), c.want) << c.kind;
        EXPECT_EQ(image->rgba.size(), std::size_t(c.want.width) * c.want.height * 4) << c.kind;
    }
}

// A PNG whose header claims another size (the chunk's CRC made right again).
std::vector<std::uint8_t> png_claiming(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b = testing::png_cover(4, 4);
    // PNG stores its numbers with the highest byte first.
    auto be32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = std::uint8_t(v >> (24 - 8 * k));
    };
    // After the 8-byte signature and the 4-byte chunk length, the header chunk's type stands at
    // 12, the width at 16 and the height at 20. Its CRC at 29 covers type and data, 4 + 13 = 17
    // bytes, so it must be computed after both sizes are written.
    be32(16, w);
    be32(20, h);
    be32(29, scene_fixtures::png_crc(b.data() + 12, 17));
    return b;
}

TEST(CoverDecode, RefusesLargePicturesFromTheirHeaderAlone) {
    std::vector<std::uint8_t> big = testing::png_cover(4, 4);
    // One byte over 4 MiB. The picture in front is a valid small one, so only the byte count can
    // cause this refusal.
    big.resize((4u << 20) + 1, 0);
    const auto too_many_bytes = decode_cover(big);
    ASSERT_FALSE(too_many_bytes);
    EXPECT_NE(too_many_bytes.error().find("quá giới hạn"), std::string::npos) << too_many_bytes.error();
    struct Case {
        std::uint32_t w, h;
        bool refused_as_large;
    };
    // A side of 4096 is still allowed and 4097 is not, whichever side it is. The last case passes
    // the size check and fails later, with a different message.
    const Case cases[] = {{4097, 1, true}, {1, 4097, true}, {4097, 4097, true}, {4096, 4096, false}};
    for (const Case& c : cases) {
        const auto r = decode_cover(png_claiming(c.w, c.h));
        ASSERT_FALSE(r) << c.w << " x " << c.h;  // the pixels are not there either way
        EXPECT_EQ(r.error().find("quá lớn") != std::string::npos, c.refused_as_large) << r.error();
    }
    // A kind that is not supported and empty input both end as refusals.
    EXPECT_FALSE(decode_cover(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}));
    EXPECT_FALSE(decode_cover({}));
}

// Seeded mutations of the four kinds: each result is a fitted picture or a refusal in words,
// never a crash (run under ASan and UBSan by the sanitizer build); both outcomes occur.
TEST(CoverDecode, MutatedCoversDecodeOrAreRefused) {
    const std::vector<std::vector<std::uint8_t>> seeds = {testing::png_cover(24, 12), testing::jpeg_cover(40, 30),
                                                          testing::webp_cover(16, 16), testing::tiff_cover(9, 7)};
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(126);
    std::size_t decoded = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        // The rounds take the four kinds in turn, 150 each.
        std::vector<std::uint8_t> b = seeds[std::size_t(round) % seeds.size()];
        const int edits = 1 + int(rng() % 6);
        // An empty buffer would make the modulo below divide by zero.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const std::size_t at = rng() % b.size();
            switch (rng() % 3) {
                case 0: b[at] = std::uint8_t(rng()); break;
                // Cuts everything after position at, so at least one byte remains.
                case 1: b.resize(at + 1); break;
                default: b.insert(b.begin() + std::ptrdiff_t(at), std::uint8_t(rng()));
            }
        }
        const auto r = decode_cover(b);
        if (r) {
            ++decoded;
            // A decoded result must be drawable: no empty side, nothing above the fit size, and
            // exactly four bytes per pixel.
            ASSERT_GE(r->width, 1u);
            ASSERT_LE(std::max(r->width, r->height), kCoverFit);
            ASSERT_EQ(r->rgba.size(), std::size_t(r->width) * r->height * 4);
        } else {
            ++refused;
            ASSERT_FALSE(r.error().empty());
        }
    }
    EXPECT_GT(decoded, 0u);
    EXPECT_GT(refused, 0u);
}

// The texture upkeep inside a frame, over a cover store of its own.
struct Upkeep {
    Frames f;
    LearnHubState hub;
    app::CoverCache store;
    // The theme is global to the process. It is saved before the constructor body runs and put
    // back in the destructor, so a test that switches it does not affect later ones.
    std::uint8_t saved_theme = ui_theme();
    Upkeep() { run(); }  // the first frame resets and makes the built-in pictures
    ~Upkeep() { set_ui_theme(saved_theme); }
    void run() {
        f.frame([&](Ui& ui) { learn_hero_image(hub, ui.ctx(), &store); });
    }
    // A 1 x 1 texture that fills a cache slot without decoding a cover.
    ThemeTexture held() { return {f.ctx.load_texture("held", ImageRgba{1, 1, {0, 0, 0, 255}}), 1, 1}; }
};

// Three padded digits make the text order equal the number order, on which the tests of dropping
// the smallest URL rely.
std::string cover_at(int i) { return fmt::format("https://cdn.example/c{:03}.png", i); }

TEST(CoverUpkeep, OnlyCoversAskedForInTheFrameBeforeBecomeTextures) {
    Upkeep u;
    EXPECT_TRUE(u.hub.hero_texture);
    EXPECT_TRUE(u.hub.book_texture);
    u.store.images[cover_at(1)] = app::cover_image(testing::png_cover(8, 8));
    u.store.images[cover_at(2)] = app::cover_image(testing::png_cover(8, 8));
    // Both covers are in the store, but just this one is asked for; stored bytes alone must not
    // cause a decode.
    u.hub.requested_covers = {cover_at(2)};
    u.run();
    EXPECT_FALSE(u.hub.cover_textures.contains(cover_at(1)));
    ASSERT_TRUE(u.hub.cover_textures.contains(cover_at(2)));
    EXPECT_EQ(u.hub.cover_textures[cover_at(2)].width, 384u);
}

TEST(CoverUpkeep, AFullCacheDropsTheSmallestURLNotAskedForNeverTheNewOne) {
    Upkeep u;
    // Numbers 10 to 41 are 32 covers, which fills the cache to its cap.
    for (int i = 10; i < 42; ++i) u.hub.cover_textures[cover_at(i)] = u.held();
    u.store.images[cover_at(0)] = app::cover_image(testing::png_cover(8, 8));  // the new one sorts first
    // Cover 0 would be the smallest URL once inserted. If it could be picked for dropping, it
    // would be thrown out at once and decoded again in the next frame.
    u.hub.requested_covers = {cover_at(0)};
    u.run();
    EXPECT_EQ(u.hub.cover_textures.size(), kCoverTextureCap);
    EXPECT_TRUE(u.hub.cover_textures.contains(cover_at(0)));
    EXPECT_FALSE(u.hub.cover_textures.contains(cover_at(10)));

    // The held covers still in view are kept: the smallest one out of view goes instead.
    u.store.images[cover_at(1)] = app::cover_image(testing::png_cover(8, 8));
    // The cache now holds 0 and 11 to 41. With 0, 11 and 12 in view, 13 is the smallest that may
    // go.
    u.hub.requested_covers = {cover_at(0), cover_at(1), cover_at(11), cover_at(12)};
    u.run();
    EXPECT_TRUE(u.hub.cover_textures.contains(cover_at(1)));
    EXPECT_TRUE(u.hub.cover_textures.contains(cover_at(11)));
    EXPECT_FALSE(u.hub.cover_textures.contains(cover_at(13)));
}

TEST(CoverUpkeep, WhenEveryHeldCoverIsInViewTheNewOneWaitsWithoutDecoding) {
    Upkeep u;
    for (int i = 10; i < 42; ++i) u.hub.cover_textures[cover_at(i)] = u.held();
    u.store.images[cover_at(0)] = app::cover_image(testing::png_cover(8, 8));
    // Asks for the new cover and all 32 held ones, so no slot can be freed.
    for (int i = 0; i < 42; ++i)
        if (i == 0 || i >= 10) u.hub.requested_covers.insert(cover_at(i));
    u.run();
    EXPECT_FALSE(u.hub.cover_textures.contains(cover_at(0)));
    // Waiting is not a failure: a mark here would keep the cover from being tried once a slot is
    // free.
    EXPECT_FALSE(u.hub.failed_covers.contains(cover_at(0)));
    EXPECT_EQ(u.hub.cover_textures.size(), kCoverTextureCap);
}

TEST(CoverUpkeep, The129thFailureEmptiesTheFailedSetFirst) {
    Upkeep u;
    for (int i = 0; i < 129; ++i) {
        // Three bytes that are no picture, under a new URL each round, so the failed set grows by
        // one at a time.
        u.store.images[cover_at(i)] = app::cover_image({1, 2, 3});
        u.hub.requested_covers = {cover_at(i)};
        u.run();
        ASSERT_TRUE(u.hub.failed_covers.contains(cover_at(i)));
    }
    // The set holds up to 128 failures. The next one clears it before being added, so cover 128 is
    // the only one left.
    EXPECT_EQ(u.hub.failed_covers, (std::set<std::string>{cover_at(128)}));
    EXPECT_TRUE(u.hub.cover_textures.empty());
}

TEST(CoverUpkeep, AThemeSwitchDropsCoversAndFailuresAndMakesTheOtherHero) {
    Upkeep u;
    u.store.images[cover_at(1)] = app::cover_image(testing::png_cover(8, 8));
    u.store.images[cover_at(2)] = app::cover_image({9, 9});
    u.hub.requested_covers = {cover_at(1), cover_at(2)};
    u.run();
    ASSERT_EQ(u.hub.cover_textures.size(), 1u);
    ASSERT_EQ(u.hub.failed_covers.size(), 1u);
    // The id is noted before the switch, to prove that the hero was made anew and not kept.
    const TextureId hero = u.hub.hero_texture.id();
    set_ui_theme(ui_theme() ? 0 : 1);
    // The requests still stand, yet this run only drops the old theme's covers and failures and
    // remakes the built-in picture; decoding starts again with the run after it.
    u.run();
    EXPECT_TRUE(u.hub.cover_textures.empty());
    EXPECT_TRUE(u.hub.failed_covers.empty());
    EXPECT_TRUE(u.hub.hero_texture);
    EXPECT_NE(u.hub.hero_texture.id(), hero);
    EXPECT_EQ(u.hub.cache_theme, ui_theme());
    u.run();  // the covers come back on demand
    EXPECT_EQ(u.hub.cover_textures.size(), 1u);
}

TEST(CoverCrop, CoversTheBoxWithoutDistortion) {
    struct Case {
        Vec2 picture, box;
        bool keep_right;
        Rect want;
    };
    // A 200 x 100 picture in a square box shows half its width: the middle, 0.25 to 0.75, or the
    // right half with keep_right. A tall picture loses top and bottom equally and ignores that
    // flag. Equal aspects show the whole picture, whatever the scale.
    const Case cases[] = {
        {{200, 100}, {100, 100}, false, {{0.25f, 0.0f}, {0.75f, 1.0f}}},
        {{200, 100}, {100, 100}, true, {{0.5f, 0.0f}, {1.0f, 1.0f}}},
        {{100, 200}, {100, 100}, false, {{0.0f, 0.25f}, {1.0f, 0.75f}}},
        {{100, 200}, {100, 100}, true, {{0.0f, 0.25f}, {1.0f, 0.75f}}},
        {{100, 100}, {300, 300}, false, {{0.0f, 0.0f}, {1.0f, 1.0f}}},
    };
    for (const Case& c : cases) {
        const Rect r = cover_crop_uv(c.picture, c.box, c.keep_right);
        EXPECT_NEAR(r.min.x, c.want.min.x, 1e-5f);
        EXPECT_NEAR(r.min.y, c.want.min.y, 1e-5f);
        EXPECT_NEAR(r.max.x, c.want.max.x, 1e-5f);
        EXPECT_NEAR(r.max.y, c.want.max.y, 1e-5f);
    }
}

}  // namespace
}  // namespace velqa::render
