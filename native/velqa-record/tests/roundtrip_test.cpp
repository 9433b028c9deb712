// Write-then-read over generated records, Python's view of our output, and a seeded
// mutation loop over the readers.
#include "random_record.hpp"
#include "test_util.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"
#include "velqa-record/tsm.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace velqa::record {
namespace {

std::string compact_record(const CanonicalRecord& rec) {
    base::JsonWriter w;
    write_canonical_record(w, rec);
    return w.take();
}

// Sends each record through the TSM bytes, the compact JSON text and the in-memory JSON values,
// and expects an equal record from all of them. The checks are ASSERTs because the following line
// dereferences the result.
TEST(RecordRoundTrip, GeneratedRecordsComeBackEqualInEveryForm) {
    testing::RandomRecords gen(20261215);
    for (int i = 0; i < 300; ++i) {
        const CanonicalRecord rec = gen.record();
        auto tsm = encode_tsm_record(rec);
        ASSERT_TRUE(tsm) << i;
        auto back = read_tsm_bytes(*tsm);
        ASSERT_TRUE(back) << i << ": " << tsm_error_message(back.error()) << "\n" << *tsm;
        ASSERT_EQ(*back, rec) << i << "\n" << *tsm;

        auto compact = deserialize_canonical_record(compact_record(rec));
        ASSERT_TRUE(compact) << i;
        ASSERT_EQ(*compact, rec) << i;

        auto meta_value = record_meta_to_json_value(rec.meta);
        ASSERT_TRUE(meta_value);
        ASSERT_EQ(record_meta_from_json_value(*meta_value).value(), rec.meta) << i;
        ASSERT_EQ(record_node_from_json_value(record_node_to_json_value(rec.root)).value(), rec.root) << i;
    }
}

TEST(RecordRoundTrip, OutputIsValidJsonForPython) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    // `mkdtemp` overwrites the six X characters in place, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/velqa-record-pyXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    testing::RandomRecords gen(7);
    std::string files;
    for (int i = 0; i < 40; ++i) {
        const CanonicalRecord rec = gen.record();
        const std::string base = std::string(dir) + "/r" + std::to_string(i);
        // The stream is a temporary that is destroyed at the end of the statement, which flushes
        // and closes the file before Python opens it.
        std::ofstream(base + ".tsm", std::ios::binary) << *encode_tsm_record(rec);
        std::ofstream(base + ".json", std::ios::binary) << compact_record(rec);
        files += " " + base + ".tsm " + base + ".json";
    }
    // The 512-move chain nests more than a thousand levels deep, which is beyond Python's usual
    // recursion limit; the script raises that limit for this file.
    std::ofstream(std::string(dir) + "/deep.tsm", std::ios::binary) << *encode_tsm_record(testing::chain_record(512));
    files += std::string(" ") + dir + "/deep.tsm";
    // Python must parse each file, and its strict parser agrees on the members we wrote.
    const std::string script = std::string(dir) + "/check.py";
    std::ofstream(script) << "import json, sys\n"
                             "sys.setrecursionlimit(10000)\n"
                             "for p in sys.argv[1:]:\n"
                             "    with open(p, encoding='utf-8') as f:\n"
                             "        d = json.load(f)\n"
                             "    assert isinstance(d, dict) and 'root' in d and 'meta' in d, p\n";
    // The exit status is stored before the directory is deleted and checked only afterwards, so
    // the files are cleaned up even when the script fails. A parse error or a failed assert makes
    // Python exit with a non-zero status.
    const int rc = std::system(("python3 " + script + files).c_str());
    std::system((std::string("rm -rf ") + dir).c_str());
    EXPECT_EQ(rc, 0);
}

// Applies one to four random edits to its own copy of the text, leaving the seed as it was. All
// randomness comes from `rng`, so a fixed seed repeats the same edits.
std::string mutate(std::string s, std::mt19937_64& rng) {
    static const char* kInserts[] = {"[",    "{", "]",     "}",    "\"",       "\\",  ",", ":",
                                     "null", "-", "1e999", "\xFF", "\xE1\xBB", "\\u", "0", " "};
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // `at` may equal the size, meaning the end of the text. That suits insert, erase and
        // substr, but overwriting a byte needs the extra check in case 0.
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
            case 0:
                if (at < s.size()) s[at] = static_cast<char>(rng());
                break;
            case 1: s.insert(at, kInserts[rng() % std::size(kInserts)]); break;
            case 2: s.erase(at, rng() % 8); break;
            case 3: s = s.substr(0, at); break;
            default: {
                // The empty check avoids a remainder by zero. Copying up to 31 bytes from
                // elsewhere in the text can repeat keys or whole members.
                const std::size_t from = s.empty() ? 0 : rng() % s.size();
                s.insert(at, s.substr(from, rng() % 32));
            }
        }
    }
    return s;
}

TEST(RecordReaderSlow, SeededMutationsNeverCrashAndAcceptedInputRoundTrips) {
    testing::RandomRecords gen(99);
    std::vector<std::string> seeds;
    for (int i = 0; i < 20; ++i) {
        const CanonicalRecord rec = gen.record();
        seeds.push_back(*encode_tsm_record(rec));
        seeds.push_back(compact_record(rec));
    }
    seeds.push_back(*encode_tsm_record(testing::chain_record(300)));
    for (int i = 0; i < 10; ++i) {
        FlatRecord flat = flatten_record_tree(gen.record());
        // Adds a diagnostic by hand so that the flat seeds contain one for the mutations to work
        // on.
        flat.diagnostics.push_back(Diagnostic{"c", "m", 1, std::nullopt});
        seeds.push_back(write_flat_record_json(flat));
    }
    std::mt19937_64 rng(12345);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string input = mutate(seeds[rng() % seeds.size()], rng);
        auto rec = read_tsm_bytes(input);
        if (rec) {
            ++accepted;
            // The comparison is between records, not texts: accepted input may differ from the
            // encoder's output in spacing or member order.
            auto again = read_tsm_bytes(*encode_tsm_record(*rec));
            ASSERT_TRUE(again);
            ASSERT_EQ(*again, *rec);
        } else {
            ++refused;
            ASSERT_FALSE(tsm_error_message(rec.error()).empty());
        }
        // The same bytes go to the other readers whichever form the seed had, so each also meets
        // input meant for another.
        if (auto flat = read_flat_record_json(input)) {
            auto again = read_flat_record_json(write_flat_record_json(*flat));
            ASSERT_TRUE(again);
            // This comparison has to come before the next statement, which moves `flat` away. The
            // unflatten result is ignored, since a flat record that reads well may still not form
            // a valid tree.
            ASSERT_EQ(*again, *flat);
            (void)unflatten_record(std::move(*flat));
        }
        (void)read_record_node_text(input);
        (void)base::parse_json(input);
        base::JsonReader r(input);
        (void)deserialize_record_meta(r);
    }
    // Without these two checks the loop could pass with every input accepted or every input
    // refused, leaving one branch untested.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velqa::record
