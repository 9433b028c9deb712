// Seeded mutations of generated bundles, structural and byte by byte, mostly with the
// digests written to match so that the tree and timeline checks are reached. Every input
// must be answered (never a crash, never an error without a code), and the loop must see
// both outcomes, or it is not testing what it claims to. Run under ASan/UBSan too.
#include "velqa-lesson/bundle.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "bundle_gen.hpp"

namespace velqa::lesson {
namespace {

using base::Json;

// Lists a value and everything nested in it, parents first. The pointers lead into the document
// itself and may dangle once an edit removes or replaces a container.
void collect(Json& v, std::vector<Json*>& out) {
    out.push_back(&v);
    if (auto* a = v.if_array())
        for (auto& e : *a) collect(e, out);
    if (auto* o = v.if_object())
        for (auto& [k, e] : *o) collect(e, out);
}

// Applies one of nine edits in place. Those meant for a certain type do nothing to other values,
// so a chosen edit may leave the document as it was.
void mutate_value(Json& v, std::mt19937_64& rng) {
    switch (rng() % 9) {
        case 0: v = nullptr; break;
        case 1: v = Json(std::int64_t(-1)); break;
        case 2: v = Json(1.5); break;
        case 3:
            if (auto* o = v.if_object(); o && !o->empty()) {
                auto it = o->begin();
                std::advance(it, std::ptrdiff_t(rng() % o->size()));
                o->erase(it);
            }
            break;
        case 4:
            if (auto* a = v.if_array(); a && !a->empty()) {
                // The two indexes may be equal, in which case the swap changes nothing and the
                // insertion doubles one item.
                const std::size_t i = rng() % a->size(), j = rng() % a->size();
                if (rng() % 2)
                    std::swap((*a)[i], (*a)[j]);
                else
                    a->insert(a->begin() + std::ptrdiff_t(i), (*a)[j]);
            }
            break;
        case 5:
            if (auto* s = v.if_string()) {
                // An empty string must take the append branch, as the other would compute a
                // remainder by zero. The literal is indexed by byte, so half of the two-byte é can
                // be added alone.
                if (s->empty() || rng() % 2)
                    *s += "abcé\"9/"[rng() % 7];
                else
                    s->resize(rng() % s->size());
            }
            break;
        case 6:
            // One time in three each, 10 becomes 11, 0 or 5.
            if (const auto* u = v.if_uint()) v = Json(rng() % 3 == 0 ? *u + 1 : (rng() % 2 ? 0 : *u / 2));
            break;
        case 7:
            if (const auto* b = v.if_bool()) v = Json(!*b);
            break;
        default: v = Json("x"); break;
    }
}

TEST(LessonBundleMutation, SeededLoopAnswersEveryInputAndSeesBothOutcomes) {
    // The fixed seed repeats the same choices on each run, so a failure can be reproduced.
    std::mt19937_64 rng(20261217);
    std::vector<Json> bases;
    for (std::uint64_t seed = 1; seed <= 4; ++seed)
        bases.push_back(lesson_gen::generate_bundle_json({.seed = seed, .nodes = 25}));
    std::size_t accepted = 0, refused = 0;
    std::map<std::string, std::size_t> codes;
    for (int run = 0; run < 4000; ++run) {
        Json b = bases[rng() % bases.size()];
        const int edits = 1 + int(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // Collected again for each edit, because the previous one may have freed values that
            // older pointers named.
            std::vector<Json*> values;
            collect(b, values);
            mutate_value(*values[rng() % values.size()], rng);
        }
        // About four runs in five get matching digests; the rest exercise the digest checks. The
        // conditions skip documents in which an edit removed a needed part.
        if (rng() % 5 != 0 && b.if_object() && b.if_object()->contains("manifest") &&
            b.if_object()->at("manifest").if_object() && b.if_object()->contains("tree") &&
            b.if_object()->contains("timeline"))
            lesson_gen::rehash_bundle(b);
        std::string text = base::write_json(b);
        // One text in four has a single bit flipped after the digests were written, which can
        // break the JSON itself or any value in it.
        if (rng() % 4 == 0 && !text.empty()) text[rng() % text.size()] ^= char(1 << (rng() % 8));
        const auto got = parse_lesson_bundle(text);
        if (got) {
            ++accepted;
            // Equal sizes show that no two accepted nodes share an index entry.
            ASSERT_EQ(got->node_index.size(), got->nodes.size());
        } else {
            ++refused;
            ASSERT_FALSE(got.error().code.empty());
            ASSERT_FALSE(got.error().message.empty()) << got.error().code;
            ++codes[got.error().code];
        }
    }
    // The floors lie well below the 4000 runs, so a changed generator has room while a one-sided
    // loop still fails.
    EXPECT_GT(accepted, 100u);
    EXPECT_GT(refused, 1000u);
    EXPECT_GE(codes.size(), 12u);  // the faults reach far into the checks
    std::string seen;
    for (const auto& [code, n] : codes) seen += code + "=" + std::to_string(n) + " ";
    RecordProperty("codes", seen);
    std::cout << "accepted " << accepted << ", refused " << refused << ": " << seen << "\n";
}

}  // namespace
}  // namespace velqa::lesson
