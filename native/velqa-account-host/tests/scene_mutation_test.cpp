// Outside bytes: seeded mutations of real narration and pictures go through the decoders,
// which must either decode them or refuse them, never more (the sanitizer builds check the
// rest).
#include <gtest/gtest.h>

#include <random>

#include "scene_fixtures.hpp"
#include "velqa-account-host/scene/scene_audio.hpp"
#include "velqa-account-host/scene/scene_images.hpp"

namespace {

using namespace scene_fixtures;

// Applies one to four random edits to its own copy: flip a bit, overwrite a byte, cut the tail
// off, or insert a byte. A cut at position 0 empties the input and ends the loop, which also keeps
// the modulo by size away from zero. Edits can cancel out, so the result may equal the original.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> b, std::mt19937_64& rng) {
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const std::size_t at = rng() % b.size();
        switch (rng() % 4) {
            case 0: b[at] ^= std::uint8_t(1u << (rng() % 8)); break;
            case 1: b[at] = std::uint8_t(rng()); break;
            case 2: b.resize(at); break;
            default: b.insert(b.begin() + std::ptrdiff_t(at), std::uint8_t(rng())); break;
        }
    }
    return b;
}

TEST(SceneMutations, NarrationAndPicturesAreDecodedOrRefused) {
    lesson_gen::SceneGenOptions o;
    o.seed = 21;
    o.narration = lesson_gen::Narration::Tone;
    o.segments = 1;
    o.segment_ms = 400;
    o.images = 3;
    auto g = lesson_gen::generate_scene(o);
    ASSERT_TRUE(g) << g.error();
    TestScene scene = test_scene_of(*g);
    auto source = scene.source();
    // The fixed seed gives the same sequence of edits on every run, so a failure can be repeated.
    std::mt19937_64 rng(0x5eed);
    std::size_t decoded = 0, refused = 0;
    for (const auto& entry : source->objects) {
        const auto bytes = scene.contents.at(scene_object_index(entry));
        for (int i = 0; i < 150; ++i) {
            const auto input = mutate(bytes, rng);
            bool ok = false;
            if (const auto* a = std::get_if<SceneAudioSegment>(&entry)) {
                // A new state for each input keeps one damaged segment from affecting the next.
                SceneDecodeState state;
                const auto r = decode_scene_segment(*a, input, state, [] { return true; });
                // Counts as decoded only with no error, a value present and the full sample count:
                // a segment of 19,200 ticks with two channels must give 38,400 samples.
                ok = r && *r && (*r)->size() == (a->end - a->start) * a->channels;
            } else {
                const auto& im = std::get<SceneImageEntry>(entry);
                const auto r = decode_scene_image(im, input);
                ok = r && r->rgba.size() == std::size_t(im.width) * im.height * 4;
                // A picture may be refused only with Decode, whatever the edit broke.
                if (!r) {
                    EXPECT_EQ(r.error(), ScenePlaybackError::Decode);
                }
            }
            ++(ok ? decoded : refused);
        }
    }
    // Many single edits land in coded data the decoders accept; many others break a header.
    EXPECT_GT(decoded, 50u);
    // Both floors guard the test itself: if nearly every input fell on one side, the other path
    // would hardly be exercised.
    EXPECT_GT(refused, 50u);
    std::printf("[scene] mutations: %zu decoded, %zu refused\n", decoded, refused);
}

}  // namespace
