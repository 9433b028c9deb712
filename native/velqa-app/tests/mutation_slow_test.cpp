// Damaged catalogs and opening-tree stores: readers give errors, never crash or hang.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "velqa-app/library/catalog.hpp"
#include "velqa-app/study/opening_store.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;

// Applies one to four random edits: overwrite a byte, insert one, erase up to eight, or cut the
// text off. The pool mixes JSON syntax, digits and letters of its literals with a control byte and
// bytes that are not valid UTF-8.
std::string mutate(std::string s, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    const char pool[] = "{}[],:\"\\ 0123456789-.eEtrufalsn\x01\x80\xff";
    // An empty text ends the loop, since a remainder by size zero is undefined.
    for (int e = 0; e < edits && !s.empty(); ++e) {
        std::size_t at = rng() % s.size();
        switch (rng() % 4) {
            // The minus one leaves out the terminating zero byte of the pool.
            case 0: s[at] = pool[rng() % (sizeof pool - 1)]; break;
            case 1: s.insert(at, 1, pool[rng() % (sizeof pool - 1)]); break;
            case 2: s.erase(at, 1 + rng() % 8); break;
            default: s.resize(at); break;
        }
    }
    return s;
}

struct Counts {
    int accepted = 0, refused = 0;
};

TEST(ReaderMutationSlow, CatalogAndOpeningStoreSurviveDamage) {
    // One library is written as an object and the other as an array, so damage reaches both forms
    // the reader knows.
    const std::string catalog =
        R"({"version": 1, "libraries": [{"uuid": "0123abcd-0000-4000-8000-000000000001", "file": "personal.tsb",)"
        R"( "name": "Kho", "role": "default", "suggest": true, "open_with": "app"}, ["u", "b.tsb", "B", "user",)"
        R"( false, "password"]], "migrations": {"tsm_folder": "done"}})";
    const std::string store =
        R"({"version":1,"trees":[{"id":"t1","description":"Pháo đầu","human_red":true,"level":3,"record":)"
        R"({"meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"F","root":{"id":"00000000",)"
        R"("move_uci":"","children":[{"id":"00000001","move_uci":"h2e2"}]}}}],)"
        R"("battle":{"enabled":true,"mode":"All","selected":["t1"]}})";

    std::string tmpl = (fs::temp_directory_path() / "velqa-mut-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    // The fixed seed gives the same damaged texts on every run, so a failure can be repeated.
    std::mt19937_64 rng(20261216);
    Counts cat, trees;
    for (int i = 0; i < 4000; ++i) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before load_catalog reads it.
        std::ofstream(dir / "catalog.json", std::ios::binary | std::ios::trunc) << mutate(catalog, rng);
        (load_catalog(dir) ? cat.accepted : cat.refused)++;
        (read_opening_catalog(mutate(store, rng)) ? trees.accepted : trees.refused)++;
    }
    fs::remove_all(dir);
    // Both outcomes happen, so the loop reaches past the first checks.
    EXPECT_GT(cat.accepted, 0);
    EXPECT_GT(cat.refused, 0);
    EXPECT_GT(trees.accepted, 0);
    EXPECT_GT(trees.refused, 0);
}

}  // namespace
}  // namespace velqa::app
