// Damaged libraries under the repair readers: kept sources cut or flipped (with a bad and
// with a recomputed CRC), a lost chunk frame, a report cut or flipped, then seeded random
// damage. Every reader answers with a container code or its own text, never a crash.
#include "velqa-app/repair/repair_candidates.hpp"
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/source_evidence.hpp"

#include "repair_fixtures.hpp"

#include "velqa-tsb/crypto.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velqa::app {
namespace {

using namespace testing;

struct Sample {
    tsb::Bytes bytes;
    std::string source_key;
    std::vector<tsb::SegEntry> chunks;
    std::string game;
};

Sample sample_library() {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    std::string source(1'048'576 + 300, '\0');
    std::mt19937_64 rng(3);
    for (auto& c : source) c = static_cast<char>(rng());
    auto info = tsb::store_kept_source(lib, "big.pgn", "record", bv(source));
    EXPECT_TRUE(info);
    Sample s;
    s.source_key = info->sha256;
    s.game = add_game(lib, flat_from_rows({{std::nullopt, ""}, {0, "h2e2"}, {1, "h9g7"}}), s.source_key, 0);
    formats::ImportArtifact artifact;
    EXPECT_TRUE(write_source_evidence(lib, s.source_key, artifact));
    RepairReport report{"formats-v2.1", "1", "0", {}, {}, true};
    EXPECT_TRUE(write_repair_report(lib, report));
    EXPECT_TRUE(write_repair_candidate(lib, "formats-v2.1/" + s.game, flat_from_rows({{std::nullopt, ""}})));
    EXPECT_TRUE(tsb::commit_tsb_library(lib));
    for (std::uint64_t i = 0; i < 2; ++i) {
        auto v = tsb::paged_tree_get_named(lib.container, "source_chunks", tsb::source_chunk_key(s.source_key, i));
        EXPECT_TRUE(v && *v);
        s.chunks.push_back(*tsb::decode_blob_ref(**v));
    }
    s.bytes = storage.snapshot();
    return s;
}

// A reader's answer: a container code, or a text from the repair's own list.
bool known_failure(const std::string& e) {
    static constexpr std::string_view kTexts[] = {
        "repair report missing",   "repair incomplete", "record ordinal", "UUID",
        "repaired tree invariant", " at line ",         "utf-8"};
    if (e.starts_with("TSB-E") && e.size() == 7) return true;
    for (auto t : kTexts)
        if (e.find(t) != std::string::npos) return true;
    return false;
}

// Runs every reader over the damaged bytes; none may crash. The repaired-library check
// must fail unless `may_pass`.
void read_all(const tsb::Bytes& bytes, const Sample& s, bool may_pass, const std::string& what) {
    auto lib = reopen_memory(bytes);
    if (!lib) return;  // a container that does not open is the open's failure
    auto report = load_repair_report(*lib, test_services());
    if (report) {
        EXPECT_TRUE(may_pass) << what;
    } else {
        EXPECT_TRUE(known_failure(report.error())) << what << ": " << report.error();
    }
    auto evidence = load_source_evidence(*lib, s.source_key);
    if (!evidence) {
        EXPECT_TRUE(known_failure(evidence.error())) << what << ": " << evidence.error();
    }
    auto page = load_repair_candidates(*lib, s.game, 0);
    if (!page) {
        EXPECT_TRUE(known_failure(page.error())) << what << ": " << page.error();
    }
    (void)default_repair_services().read_book_source(*lib, s.source_key);
}

void put_crc(tsb::Bytes& b, const tsb::SegEntry& e) {
    const std::size_t at = e.offset + e.frame_len - 4;
    const std::uint32_t crc = tsb::crc32_ieee(tsb::ByteView(b.data() + e.offset, e.frame_len - 4));
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

TEST(RepairDamageSlow, NamedDamage) {
    const Sample s = sample_library();
    read_all(s.bytes, s, true, "undamaged");
    auto intact = reopen_memory(s.bytes);
    ASSERT_TRUE(intact);
    ASSERT_TRUE(load_repair_report(*intact, test_services()));

    struct Case {
        const char* name;
        std::function<void(tsb::Bytes&)> damage;
    };
    const auto& c1 = s.chunks[1];
    const Case cases[] = {
        {"chunk byte flipped, bad CRC", [&](tsb::Bytes& b) { b[c1.offset + 60] ^= 0x10; }},
        {"chunk byte flipped, CRC recomputed",
         [&](tsb::Bytes& b) {
             b[c1.offset + 60] ^= 0x10;
             put_crc(b, c1);
         }},
        {"chunk frame lost", [&](tsb::Bytes& b) { std::fill_n(b.begin() + c1.offset, 52, 0); }},
        {"first chunk cut short",
         [&](tsb::Bytes& b) {
             const auto& c0 = s.chunks[0];
             std::fill_n(b.begin() + c0.offset + c0.frame_len / 2, c0.frame_len / 2, 0);
         }},
    };
    for (const auto& c : cases) {
        tsb::Bytes b = s.bytes;
        c.damage(b);
        auto lib = reopen_memory(b);
        ASSERT_TRUE(lib) << c.name;
        auto report = load_repair_report(*lib, test_services());
        ASSERT_FALSE(report) << c.name;
        EXPECT_TRUE(report.error().starts_with("TSB-E")) << c.name << ": " << report.error();
        // The bytes themselves read only when the frame still checks; their digest then
        // tells them apart (the run's "Source SHA-256 mismatch").
        auto bytes = default_repair_services().read_book_source(*lib, s.source_key);
        if (bytes) { EXPECT_NE(formats::hex_text(*bytes), s.source_key) << c.name; }
    }

    // The stored report cut or flipped: the reader's text with its position.
    for (
        std::string text :
        {std::string(R"({"revision":"formats-v2.1","repai)"),
         std::string(
             R"({"revision":"formats-v2.1","repaired":"1","skipped":"0","conflicts":[],"books":[],"completed":trxe})")}) {
        auto lib = reopen_memory(s.bytes);
        ASSERT_TRUE(tsb::paged_tree_put(lib->container, kRepairReportsTree, bv("formats-v2.1"), bv(text)));
        auto report = load_repair_report(*lib, test_services());
        ASSERT_FALSE(report);
        EXPECT_NE(report.error().find(" at line 1 column "), std::string::npos) << report.error();
    }
}

TEST(RepairDamageSlow, SeededRandomDamage) {
    const Sample s = sample_library();
    std::mt19937_64 rng(20261216);
    for (int round = 0; round < 300; ++round) {
        tsb::Bytes b = s.bytes;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly outside the big chunk frames, where the trees and the report live.
            const std::size_t tail = s.chunks[1].offset + s.chunks[1].frame_len;
            std::size_t at = rng() % b.size();
            if (b.size() > tail && rng() % 4 != 0) at = tail + rng() % (b.size() - tail);
            switch (rng() % 3) {
                case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
                default: b.resize(std::max<std::size_t>(at, 4224)); break;
            }
        }
        read_all(b, s, true, "round " + std::to_string(round));
    }
}

}  // namespace
}  // namespace velqa::app
