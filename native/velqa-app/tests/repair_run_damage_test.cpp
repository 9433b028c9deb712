// The repair run over damaged libraries: kept sources cut or flipped (with a bad and with a
// recomputed CRC), a lost chunk frame, a repair state that is not JSON, the library cut at
// its tail, a source that reads as garbage. Each ends with the run's error or a finished
// run, and what it committed still holds every game and edit of the library before.
#include "velqa-app/repair/repair_run.hpp"
#include "velqa-app/repair/repair_verify.hpp"

#include "repair_run_fixture.hpp"

#include "velqa-tsb/crypto.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velqa::app {
namespace {

using namespace testing;

void put_damage_crc(tsb::Bytes& b, const tsb::SegEntry& e) {
    const std::uint32_t crc = tsb::crc32_ieee(tsb::ByteView(b.data() + e.offset, e.frame_len - 4));
    for (int i = 0; i < 4; ++i) b[e.offset + e.frame_len - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

TEST(RepairRunDamage, Table) {
    RepairFixture f;
    const tsb::Bytes clean = f.bytes();
    const std::string pgn = f.key_of["hai-van.pgn"];
    auto chunk = tsb::paged_tree_get_named(f.lib.container, "source_chunks", tsb::source_chunk_key(pgn, 0));
    ASSERT_TRUE(chunk && *chunk);
    const tsb::SegEntry frame = *tsb::decode_blob_ref(**chunk);
    // A stored chunk reads back changed; a deflated one fails to inflate.
    const bool stored_codec = clean[frame.offset + 5] == 0;

    struct Case {
        const char* name;
        std::function<void(tsb::Bytes&)> damage_bytes;
        std::function<void(tsb::TsbLibrary&)> damage_library;
        std::string error;  // a prefix of the run's error; empty: the run finishes
    };
    const Case cases[] = {
        {"kept source cut",
         [&](tsb::Bytes& b) { std::fill_n(b.begin() + frame.offset + frame.frame_len / 2, frame.frame_len / 2, 0); },
         {},
         "TSB-E"},
        {"kept source flipped, bad CRC", [&](tsb::Bytes& b) { b[frame.offset + 60] ^= 0x04; }, {}, "TSB-E"},
        {"kept source flipped, CRC recomputed",
         [&](tsb::Bytes& b) {
             b[frame.offset + 60] ^= 0x04;
             put_damage_crc(b, frame);
         },
         {},
         stored_codec ? "Source SHA-256 mismatch" : "TSB-E"},
        {"chunk frame lost", [&](tsb::Bytes& b) { std::fill_n(b.begin() + frame.offset, 52, 0); }, {}, "TSB-E"},
        {"repair state not JSON",
         {},
         [&](tsb::TsbLibrary& lib) {
             ASSERT_TRUE(tsb::paged_tree_put(lib.container, "repair_state",
                                             bv("formats-v2.1/" + f.game_of["hai-van.pgn#0"]), bv("{\"status\":")));
             ASSERT_TRUE(tsb::commit_tsb_library(lib));
         },
         "EOF while parsing"},
        {"library cut at its tail", [&](tsb::Bytes& b) { b.resize(b.size() - 40); }, {}, ""},
        {"source read as garbage",
         {},
         [&](tsb::TsbLibrary& lib) {
             std::string junk(5000, '\0');
             std::mt19937_64 rng(5);
             for (auto& c : junk) c = static_cast<char>(rng());
             auto info = tsb::store_kept_source(lib, "rac.pgn", "record", bv(junk));
             ASSERT_TRUE(info);
             auto stored = tsb::get_stored_record(lib.container, f.game_of["tap.cbl#1"]);
             (*stored)->meta.source_metadata["source.sha256"] = info->sha256;
             ASSERT_TRUE(tsb::put_stored_record(lib.container, **stored));
             ASSERT_TRUE(tsb::commit_tsb_library(lib));
         },
         ""},
    };
    for (const auto& c : cases) {
        tsb::Bytes bytes = clean;
        if (c.damage_bytes) c.damage_bytes(bytes);
        Reopened lib(bytes);
        ASSERT_TRUE(lib.lib) << c.name;
        if (c.damage_library) c.damage_library(*lib);
        const tsb::Bytes before_run = lib.storage.snapshot();
        auto report = repair_library_games(*lib, default_repair_services());
        if (c.error.empty()) {
            EXPECT_TRUE(report) << c.name << ": " << report.error();
        } else {
            ASSERT_FALSE(report) << c.name;
            EXPECT_TRUE(report.error().starts_with(c.error) || report.error().find(c.error) != std::string::npos)
                << c.name << ": " << report.error();
        }
        Reopened original(before_run);
        Reopened after(lib.storage.snapshot());
        ASSERT_TRUE(after.lib) << c.name;
        EXPECT_TRUE(verify_repair_invariants(*original, *after, default_repair_services())) << c.name;
    }
}

TEST(RepairRunDamageSlow, SeededDamage) {
    RepairFixture f;
    const tsb::Bytes clean = f.bytes();
    std::mt19937_64 rng(85);
    int finished = 0, failed = 0;
    for (int round = 0; round < 120; ++round) {
        tsb::Bytes b = clean;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = 4224 + rng() % (b.size() - 4224);
            b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        Reopened lib(b, false);
        if (!lib.lib) continue;
        auto report = repair_library_games(*lib, default_repair_services());
        report ? ++finished : ++failed;
    }
    EXPECT_GT(finished + failed, 0);
}

}  // namespace
}  // namespace velqa::app
