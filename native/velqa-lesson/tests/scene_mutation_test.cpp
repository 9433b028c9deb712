// Seeded mutations of generated scene documents: bytes flipped, the document cut, lengths and
// counts raised (the prefix's lengths, the script header's counts, text lengths, the value
// section's counts and string lengths). Every input must be answered, and the loop must see
// both outcomes. An accepted document builds, evaluates, and writes back to the same bytes.
// Run under ASan/UBSan too (build-asan).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>
#include <random>

#include "scene_fixture.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"

namespace {

// Bytes asked of operator new while `counting` is set (this binary's tests run on one thread).
std::size_t g_counted = 0;
bool g_counting = false;

}  // namespace

void* operator new(std::size_t n) {
    if (g_counting) g_counted += n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velqa::lesson {
namespace {

using namespace scene_testing;

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}

std::size_t allocated_by_decode(const std::string& bytes) {
    g_counted = 0;
    g_counting = true;
    const auto d = decode_scene_document(as_bytes(bytes));
    g_counting = false;
    EXPECT_FALSE(d);
    return g_counted;
}

TEST(SceneMutation, HostileCountsFailBeforeAllocatingForThem) {
    const std::string good = rich_scene().bytes;
    // The largest counts in a script of a few hundred bytes.
    std::string header = good.substr(0, 24 + 84) + std::string(300, '\x41') + "TSV1" + std::string(1, '\0');
    put_be32(header, 16, 84 + 300);
    put_be32(header, 20, 5);
    put_be32(header, 24 + 72, 65'536);
    put_be32(header, 24 + 76, 262'144);
    put_be32(header, 24 + 80, 32'768);
    EXPECT_LT(allocated_by_decode(header), 4096u);
    // An array and a map claiming 262,144 entries in a value section of a few bytes.
    const std::size_t value_at = good.find("TSV1") + 4;
    for (const char tag : {'\x06', '\x07'}) {
        std::string v = good.substr(0, value_at) + tag + std::string("\x00\x04\x00\x00", 4) + std::string(40, '\0');
        put_be32(v, 20, std::uint32_t(v.size() - value_at + 4));
        EXPECT_LT(allocated_by_decode(v), 64u * 1024u + good.size() * 8) << int(tag);
    }
}

// Offsets of the u32 lengths and counts worth raising: the prefix, the header's counts, and
// every array or map count and string length in the value section (found by walking it).
std::vector<std::size_t> raisable(const std::string& doc) {
    std::vector<std::size_t> out = {16, 20, 24 + 72, 24 + 76, 24 + 80};
    const std::size_t value_at = doc.find("TSV1", 24) + 4;
    // A small walker over the encoding (the document is a valid one).
    std::size_t at = value_at;
    std::function<void()> walk = [&] {
        const auto tag = std::uint8_t(doc[at++]);
        auto be32 = [&](std::size_t i) {
            return std::uint32_t(std::uint8_t(doc[i])) << 24 | std::uint32_t(std::uint8_t(doc[i + 1])) << 16 |
                   std::uint32_t(std::uint8_t(doc[i + 2])) << 8 | std::uint8_t(doc[i + 3]);
        };
        if (tag == 3 || tag == 4) at += 8;
        if (tag == 5) {
            out.push_back(at);
            at += 4 + be32(at);
        }
        if (tag == 6 || tag == 7) {
            out.push_back(at);
            const std::uint32_t n = be32(at) * (tag == 7 ? 2 : 1);
            at += 4;
            for (std::uint32_t i = 0; i < n; ++i) walk();
        }
    };
    walk();
    return out;
}

TEST(SceneMutation, SeededLoopAnswersEveryInputAndSeesBothOutcomes) {
    std::vector<std::string> bases;
    std::vector<std::vector<std::size_t>> lengths;
    for (std::uint64_t seed = 11; seed <= 13; ++seed) {
        auto g = lesson_gen::generate_scene({.seed = seed, .positions = 4, .segments = 2, .segment_ms = 800,
                                             .cues = 10, .layers = 6, .images = 2, .image_width = 8, .image_height = 8});
        ASSERT_TRUE(g) << g.error();
        bases.push_back(g->bytes);
        lengths.push_back(raisable(g->bytes));
    }
    const int runs = std::getenv("VELQA_SCENE_MUTATIONS") ? std::atoi(std::getenv("VELQA_SCENE_MUTATIONS")) : 100'000;
    std::mt19937_64 rng(20261217);
    std::size_t accepted = 0, refused = 0;
    std::map<std::string, std::size_t> sections;
    for (int run = 0; run < runs; ++run) {
        const std::size_t which = rng() % bases.size();
        std::string b = bases[which];
        const int edits = 1 + int(rng() % 3);
        for (int e = 0; e < edits && !b.empty(); ++e) {
            switch (rng() % 6) {
                case 0:
                case 1: b[rng() % b.size()] ^= char(1 << (rng() % 8)); break;
                case 2: b[rng() % b.size()] = char(rng()); break;
                case 3: b.resize(rng() % b.size()); break;
                default: {
                    const auto& at = lengths[which];
                    const std::size_t off = at[rng() % at.size()];
                    if (off + 4 > b.size()) break;
                    const std::uint32_t old = std::uint32_t(std::uint8_t(b[off])) << 24 |
                                              std::uint32_t(std::uint8_t(b[off + 1])) << 16 |
                                              std::uint32_t(std::uint8_t(b[off + 2])) << 8 | std::uint8_t(b[off + 3]);
                    static constexpr std::uint32_t kBig[] = {0xFFFF'FFFFu, 0x8000'0000u, 262'144, 262'145,
                                                             1'048'577, 16'777'216, 65'536, 32'768};
                    const std::uint32_t v = rng() % 2 ? old + 1 + std::uint32_t(rng() % 4) : kBig[rng() % 8];
                    put_be32(b, off, v);
                }
            }
        }
        SceneWhy why;
        const auto d = decode_scene_document(as_bytes(b), &why);
        if (d) {
            ++accepted;
            ASSERT_EQ(lesson_gen::encode_scene_document(*d), b) << "run " << run;
            const auto scene = build_scene(*d);
            ASSERT_TRUE(scene) << "run " << run;
            for (const std::uint64_t t : {std::uint64_t(0), d->total_ticks / 2, d->total_ticks, ~std::uint64_t(0)}) {
                const SceneFrame f = evaluate_scene_timeline(*scene, t);
                ASSERT_LT(f.node, d->positions.size());
                ASSERT_EQ(f.audio_segment.has_value(), f.tick < d->total_ticks);
            }
        } else {
            ++refused;
            ASSERT_FALSE(why.rule.empty()) << "run " << run;
            ++sections[std::string(scene_error_text(d.error()))];
        }
    }
    std::string seen;
    for (const auto& [s, n] : sections) seen += s + "=" + std::to_string(n) + " ";
    std::cout << "runs " << runs << ": accepted " << accepted << ", refused " << refused << ": " << seen << "\n";
    RecordProperty("outcomes", seen);
    EXPECT_GT(accepted, std::size_t(runs) / 50);
    EXPECT_GT(refused, std::size_t(runs) / 2);
    EXPECT_EQ(sections.size(), 3u);  // script, value and presentation faults all reached
}

}  // namespace
}  // namespace velqa::lesson
