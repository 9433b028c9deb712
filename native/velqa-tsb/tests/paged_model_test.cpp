// The paged trees against a model: seeded random runs of puts, batches, removes, large
// values, commits and reopens checked against a std::map per tree; commits with trees cut
// and failed at every append and sync; mutated whole files opened and read.
#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/paged.hpp"

#include "container_support.hpp"
#include "tree_check.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>

namespace velqa::tsb {
namespace {

using testing::check_tree;
using testing::make_container;
using testing::reopen;

using Model = std::map<std::string, std::map<Key, Bytes>>;

Bytes model_file_bytes(TsbContainer& c) {
    Bytes out(static_cast<std::size_t>(*c.storage->len()));
    EXPECT_TRUE(c.storage->read_at(0, out));
    return out;
}

// Empty when every tree equals the model and nothing else is there.
std::string compare(TsbContainer& c, const Model& m) {
    // Both directions are needed: this loop finds trees the model lacks, the next one finds trees
    // the container lacks.
    for (const auto& [name, ref] : c.roots)
        if (!m.contains(name)) return "extra tree " + name;
    for (const auto& [name, want] : m) {
        auto it = c.roots.find(name);
        if (it == c.roots.end()) {
            // A tree without entries may have no root at all; with entries, a missing root is a
            // difference.
            if (!want.empty()) return "missing tree " + name;
            continue;
        }
        auto chk = check_tree(c, it->second);
        if (!chk.problem.empty()) return name + ": " + chk.problem;
        if (chk.contents != want) return name + ": contents differ";
    }
    return {};
}

// Opening alone is not enough: the roots have to be loaded before the trees can be compared, and a
// failure there counts as a failure of the whole reopen.
TsbResult<TsbContainer> reopen_loaded(const Bytes& bytes, bool enc) {
    auto r = reopen(bytes, enc, OpenMode::Write);
    if (!r) return r;
    if (auto l = load_roots_v2(*r); !l) return std::unexpected(l.error());
    return r;
}

Bytes value_for(std::mt19937_64& rng) {
    // About one value in 40 is large, 65,000 to 204,999 bytes; the rest are 0 to 59 bytes, so
    // empty values occur as well.
    const std::size_t n = rng() % 40 == 0 ? 65'000 + rng() % 140'000 : rng() % 60;
    Bytes v(n);
    const std::uint8_t base = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(base + i * 7);
    return v;
}

// Three letters and 400 numbers give 1200 possible keys, such as "b0042", few enough that later
// puts often replace earlier values.
Key key_for(std::mt19937_64& rng) { return key_of(fmt::format("{}{:04}", "abc"[rng() % 3], rng() % 400)); }

void model_run(std::uint64_t seed, bool enc, int steps) {
    SCOPED_TRACE(fmt::format("seed {} {}", seed, enc ? "encrypted" : "plain"));
    std::mt19937_64 rng(seed);
    MemoryStorage mem;
    TsbContainer c = make_container(mem, enc, seed);
    // `model` follows every change; `committed` is its state at the last successful commit, the
    // one a reopen must bring back.
    Model model, committed;
    bool ever_committed = false;
    const char* trees[] = {"records", "folders", "settings"};
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const std::string tree = trees[rng() % 3];
        const int op = static_cast<int>(rng() % 100);
        // A reader holding the tree's root across the change must keep seeing it unchanged.
        SharedPage held;
        // `held` shares the page while `seen` is a copy of its contents. If an operation edited
        // the page in place instead of replacing it, the two would differ at the end of the step.
        Page seen;
        if (auto it = c.roots.find(tree); it != c.roots.end() && rng() % 2 == 0) {
            auto page = read_page(c, it->second);
            ASSERT_TRUE(page);
            held = *page;
            seen = *held;
        }
        if (op < 45) {
            const Key k = key_for(rng);
            Bytes v = value_for(rng);
            ASSERT_TRUE(paged_tree_put(c, tree, k, v));
            model[tree][k] = std::move(v);
        } else if (op < 75) {
            std::vector<KeyValue> batch;
            for (int i = static_cast<int>(rng() % 120); i >= 0; --i) batch.emplace_back(key_for(rng), value_for(rng));
            // The batch may hold a key twice; assigning in order makes the last one win, as the
            // tree must. The model comes first because the batch is moved away in the next line.
            for (const auto& [k, v] : batch) model[tree][k] = v;
            ASSERT_TRUE(paged_tree_put_batch(c, tree, std::move(batch)));
        } else if (op < 80) {
            remove_tree(c, tree);
            model.erase(tree);
        } else if (op < 93) {
            auto g = commit_v3(c);
            ASSERT_TRUE(g) << to_text(g.error());
            committed = model;
            ever_committed = true;
            if (rng() % 3 == 0) {
                // Compaction writes the trees to a new storage. The copy starts over at generation
                // 1 with no dead bytes and has to match the model; the run itself goes on with
                // `c`.
                auto copy = compact_container_into(c, std::make_unique<MemoryStorage>(), {},
                                                   std::make_unique<testing::SeededEntropy>(seed));
                ASSERT_TRUE(copy) << to_text(copy.error());
                EXPECT_EQ(copy->manifest.dead_bytes, 0u);
                EXPECT_EQ(copy->manifest.generation, 1u);
                ASSERT_EQ(compare(*copy, model), "") << "compacted, seed " << seed;
            }
        } else if (ever_committed) {
            // Reopening drops the changes made since the last commit, so the model goes back to
            // `committed`. Before a first commit there is no such state to return to, and the step
            // changes nothing.
            auto r = reopen_loaded(model_file_bytes(c), enc);
            ASSERT_TRUE(r) << to_text(r.error());
            c = std::move(*r);
            model = committed;
        }
        if (held) { ASSERT_EQ(*held, seen); }
        const std::string diff = compare(c, model);
        ASSERT_EQ(diff, "") << "seed " << seed;
    }
}

TEST(PagedModel, RandomRunsMatchAMap) {
    model_run(1, false, 90);
    model_run(2, true, 60);
}

TEST(PagedModelSlow, LongerRandomRunsMatchAMap) {
    for (std::uint64_t seed : {11u, 12u, 13u, 14u}) model_run(seed, false, 400);
    for (std::uint64_t seed : {15u, 16u}) model_run(seed, true, 300);
}

// --- torn commits with trees ---------------------------------------------------------------

struct Scenario {
    Bytes first;  // the file after its first commit
    Model before, after;
};

// 300 entries at no more than 64 to a page need at least five leaves, so the records tree has an
// inner page as well.
void first_changes(TsbContainer& c, Model& m) {
    std::vector<KeyValue> batch;
    for (int i = 0; i < 300; ++i) batch.emplace_back(key_of(fmt::format("r{:04}", i)), Bytes(20, 'a' + i % 26));
    for (const auto& [k, v] : batch) m["records"][k] = v;
    ASSERT_TRUE(paged_tree_put_batch(c, "records", batch));
    ASSERT_TRUE(paged_tree_put(c, "settings", key_of("theme"), key_of("jade")));
    m["settings"][key_of("theme")] = key_of("jade");
}

// One commit then carries a replaced value, a new tree with a large value and a removed tree.
// Container and model must be changed alike, or the later comparison means nothing.
void second_changes(TsbContainer& c, Model& m) {
    ASSERT_TRUE(paged_tree_put(c, "records", key_of("r0150"), key_of("mới")));
    ASSERT_TRUE(paged_tree_put(c, "folders", key_of("f1"), Bytes(70'000, 'f')));
    m["records"][key_of("r0150")] = key_of("mới");
    m["folders"][key_of("f1")] = Bytes(70'000, 'f');
    remove_tree(c, "settings");
    m.erase("settings");
}

Scenario make_scenario(bool enc) {
    Scenario s;
    MemoryStorage mem;
    TsbContainer c = make_container(mem, enc);
    first_changes(c, s.before);
    EXPECT_TRUE(commit_v3(c));
    s.first = mem.snapshot();
    // second_changes edits the model it is given, so it needs the first state to start from. The
    // container is changed here but not committed: the tests repeat those changes on a container
    // opened from `first`.
    s.after = s.before;
    second_changes(c, s.after);
    return s;
}

TEST(PagedTorn, EveryCutInsideTheLastCommitFallsBack) {
    for (bool enc : {false, true}) {
        SCOPED_TRACE(enc ? "encrypted" : "plain");
        Scenario s = make_scenario(enc);
        FaultStorage store(s.first);
        // The container owns a copy of `store`, yet `store` reports what it wrote, so the copies
        // share their state.
        auto c = open_container(std::make_unique<FaultStorage>(store), testing::creds_for(enc), OpenMode::Write,
                                std::make_unique<testing::SeededEntropy>(5));
        ASSERT_TRUE(c && load_roots_v2(*c));
        Model m = s.before;
        second_changes(*c, m);
        ASSERT_TRUE(commit_v3(*c));
        const Bytes full = store.current();
        ASSERT_GT(full.size(), s.first.size() + 500);
        // Runs from none of the second commit to all of it, one byte at a time. One byte short is
        // still generation 1 with the old contents; only the complete file gives generation 2.
        for (std::uint64_t len = s.first.size(); len <= full.size(); ++len) {
            SCOPED_TRACE(len);
            const Bytes cut(full.begin(), full.begin() + static_cast<long>(len));
            auto r = reopen_loaded(cut, enc);
            ASSERT_TRUE(r) << to_text(r.error());
            const bool whole = len == full.size();
            EXPECT_EQ(r->manifest.generation, whole ? 2u : 1u);
            ASSERT_EQ(compare(*r, whole ? s.after : s.before), "");
        }
    }
}

TEST(PagedTorn, FaultsAtEveryAppendAndSyncOfACommit) {
    struct Action {
        const char* name;
        FaultAction action;
    };
    const Action actions[] = {
        {"fail", FaultAction::Fail}, {"power cut", FaultAction::PowerCut}, {"tear", FaultAction::Tear}};
    for (bool enc : {false, true}) {
        Scenario s = make_scenario(enc);
        std::uint64_t calls = 0;
        // n is the call at which the fault strikes. It grows until a commit finishes without
        // reaching it, so the test needs no fixed number of calls.
        for (std::uint64_t n = 1;; ++n) {
            bool any_fired = false;
            for (const Action& a : actions) {
                SCOPED_TRACE(fmt::format("{} {} at call {}", enc ? "encrypted" : "plain", a.name, n));
                FaultStorage store(s.first);
                auto c = open_container(std::make_unique<FaultStorage>(store), testing::creds_for(enc), OpenMode::Write,
                                        std::make_unique<testing::SeededEntropy>(5));
                ASSERT_TRUE(c && load_roots_v2(*c));
                Model m = s.before;
                second_changes(*c, m);
                // Armed after opening and changing, so that the fault can strike only inside
                // commit_v3.
                store.arm(FaultPlan{std::nullopt, n, a.action, 7});
                auto g = commit_v3(*c);
                // The commit ended before call n, so it must succeed, and the remaining actions
                // are skipped.
                if (!store.fired()) {
                    ASSERT_TRUE(g);
                    break;
                }
                any_fired = true;
                ASSERT_FALSE(g);
                auto r = reopen_loaded(store.after_crash(), enc);
                ASSERT_TRUE(r) << to_text(r.error());
                // A commit that reports failure may still be complete in the file if the fault
                // hits late. The old state and the new one are both accepted; compare rejects a
                // mixture.
                const bool landed = r->manifest.generation == 2;
                ASSERT_EQ(compare(*r, landed ? s.after : s.before), "");
                if (a.action == FaultAction::Fail) {
                    // A passing error: the same open container commits again and loses nothing.
                    ASSERT_EQ(compare(*c, s.after), "");
                    auto again = commit_v3(*c);
                    ASSERT_TRUE(again) << to_text(again.error());
                    auto back = reopen_loaded(store.current(), enc);
                    ASSERT_TRUE(back);
                    ASSERT_EQ(compare(*back, s.after), "");
                }
            }
            if (!any_fired) break;
            calls = n;
        }
        // Pages, chunks, roots, sync, manifest, trailer, sync: every one was hit.
        EXPECT_GE(calls, 8u);
    }
}

// --- whole files, mutated ------------------------------------------------------------------

TEST(PagedMutation, MutatedContainersOpenAndReadWithErrorsOnly) {
    for (bool enc : {false, true}) {
        MemoryStorage mem;
        TsbContainer c = make_container(mem, enc);
        Model m;
        first_changes(c, m);
        ASSERT_TRUE(paged_tree_put(c, "blobs", key_of("x"), Bytes(70'000, 'x')));
        ASSERT_TRUE(commit_v3(c));
        const Bytes good = mem.snapshot();
        std::mt19937_64 rng(9111 + enc);
        int opened = 0, refused = 0;
        for (int i = 0; i < (enc ? 300 : 1500); ++i) {
            Bytes f = good;
            for (int k = static_cast<int>(rng() % 3); k >= 0; --k) {
                // Mostly behind the prologue, where the pages are.
                const std::size_t at = 4224 + rng() % (f.size() - 4224);
                if (rng() % 8 == 0)
                    f.resize(at);
                else
                    f[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
            auto r = reopen(f, enc, OpenMode::Read);
            // A refusal while opening or loading the roots is an expected outcome. For files that
            // do open, the reads below may fail too; they just have to return.
            if (!r || !load_roots_v2(*r)) {
                ++refused;
                continue;
            }
            ++opened;
            for (const auto& [name, root] : std::map<std::string, PageRef>(r->roots)) {
                (void)check_tree(*r, root);
                std::optional<Key> after;
                // Ten scans of at most 100 entries bound the reading, even if damaged pages gave
                // keys that do not advance.
                for (int page = 0; page < 10; ++page) {
                    auto s = paged_tree_scan(*r, root, {}, after, 100);
                    if (!s || s->empty()) break;
                    after = s->back().first;
                }
            }
        }
        EXPECT_GT(opened, 0) << "encrypted " << enc;
        EXPECT_GT(refused, 0) << "encrypted " << enc;
    }
}

TEST(PagedScan, PagingWithStartAfterVisitsEveryKeyOnce) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    std::mt19937_64 rng(77);
    std::map<Key, Bytes> want;
    BulkTreeBuilder bb;
    for (int i = 0; i < 5000; ++i) {
        // i picks a window of three, 0 to 2, then 3 to 5, then 6 to 8, so keys ascend without
        // duplicates whatever is drawn. Padding to six digits makes text order the numeric order;
        // the largest possible key is 014999.
        Key k = key_of(fmt::format("{:06}", i * 3 + rng() % 3));
        want[k] = Bytes(rng() % 30, 'v');
        ASSERT_TRUE(bulk_tree_push(bb, c, k, want[k]));
    }
    auto root = bulk_tree_finish(bb, c);
    ASSERT_TRUE(root && *root);
    // Limit 1 stops after every key, 7 leaves a last page of 2 after 714 full ones, and 1000
    // divides 5000 exactly, so there the end shows only as an empty page.
    for (std::size_t limit : {1u, 7u, 1000u}) {
        std::vector<Key> seen;
        std::optional<Key> after;
        for (;;) {
            auto s = paged_tree_scan(c, PageRef::of_stored(**root), {}, after, limit);
            ASSERT_TRUE(s);
            if (s->empty()) break;
            for (auto& [k, v] : *s) seen.push_back(k);
            after = s->back().first;
        }
        // Sizes come first: std::equal without an end for `want` reads it as far as `seen` goes,
        // and equal sizes keep that in range.
        ASSERT_EQ(seen.size(), want.size()) << limit;
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), want.begin(),
                               [](const Key& a, const auto& kv) { return a == kv.first; }));
    }
}

}  // namespace
}  // namespace velqa::tsb
