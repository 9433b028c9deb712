/*
 * Fixes the byte and JSON forms of the container's records, then checks the prologue that
 * create_container writes. The record tests encode a known value, compare its bytes or decode it
 * again, and expect a given TsbError for cut, repeated or badly ordered input. Several creation
 * tests pass create_container a copy of a MemoryStorage or FaultStorage and then inspect the
 * original, which works because such copies share their contents. The last test feeds randomly
 * changed records to the decoders, which may accept or refuse them but must return.
 */
#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/crypto.hpp"
#include "velqa-tsb/fault_storage.hpp"
#include "velqa-tsb/header_format.hpp"
#include "velqa-tsb/manifest.hpp"
#include "velqa-tsb/segentry_json.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <random>

namespace velqa::tsb {
namespace {

using testing::hex;

TEST(SegEntryBinary, KnownBytesAndTruncation) {
    const SegEntry e{1, 10, 4224, 100, 100, 0};
    // The offset is the one field here that needs two varint bytes: 4224 = 33 * 128 + 0, so the
    // low seven bits give 0x80 (zero plus the continuation bit) and the rest gives 0x21, which is
    // 33.
    EXPECT_EQ(hex(encode_seg_entry(e)),
              "010a80216464"
              "00");
    Bytes b = encode_seg_entry(e);
    ByteReader r(b);
    EXPECT_EQ(*decode_seg_entry(r), e);
    EXPECT_TRUE(r.at_end());
    // The input ends cleanly after seg_id, so the error has to come from reading the next field,
    // not from a half-read varint.
    const Bytes only_seg{0x01};
    ByteReader cut(only_seg);
    EXPECT_EQ(decode_seg_entry(cut).error(), TsbError::bad_schema("dữ liệu bị cắt cụt"));
}

TEST(SegEntryJson, WritesAllSixAndReadsAnyOrder) {
    const SegEntry e{7, 10, 4224, 300, 900, 0};
    EXPECT_EQ(seg_entry_json_text(e), R"({"seg_id":7,"kind":10,"offset":4224,"frame_len":300,"aux_a":900,"aux_b":0})");
    EXPECT_EQ(
        *decode_seg_entry_json_text(R"({"aux_b":0,"aux_a":900,"frame_len":300,"offset":4224,"kind":10,"seg_id":7})"),
        e);
    struct Case {
        const char* text;
        const char* message_start;
    };
    // One fault per text: an absent field, a repeated one, a string where a number belongs, a kind
    // too large for one byte, and an array in place of the object.
    const Case cases[] = {
        {R"({"seg_id":7,"kind":10,"offset":4224,"frame_len":300,"aux_a":900})", "missing field `aux_b`"},
        {R"({"seg_id":7,"seg_id":8,"kind":10,"offset":1,"frame_len":1,"aux_a":1,"aux_b":0})",
         "duplicate field `seg_id`"},
        {R"({"seg_id":"7","kind":10,"offset":1,"frame_len":1,"aux_a":1,"aux_b":0})", "invalid type: string \"7\""},
        {R"({"seg_id":7,"kind":300,"offset":1,"frame_len":1,"aux_a":1,"aux_b":0})", "invalid value: integer `300`"},
        {R"([7,10])", "invalid type: sequence"},
    };
    for (const Case& c : cases) {
        auto r = decode_seg_entry_json_text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, TsbErrorKind::BadSchema);
        // rfind with position 0 is a prefix test. The end of the message may change without
        // breaking this, the start may not.
        EXPECT_EQ(r.error().message.rfind(c.message_start, 0), 0u) << r.error().message;
    }
    // From a parsed value, as stored values hold it.
    auto v = velqa::base::parse_json(R"({"seg_id":7,"kind":10,"offset":4224,"frame_len":300,"aux_a":900,"aux_b":0})");
    ASSERT_TRUE(v);
    EXPECT_EQ(*decode_seg_entry_json(*v), e);
    // Five fields are absent and the error names kind, the first of them in writing order.
    auto missing = velqa::base::parse_json(R"({"seg_id":7})");
    EXPECT_EQ(decode_seg_entry_json(*missing).error(), TsbError::bad_schema("missing field `kind`"));
}

// The counters all differ, so two fields swapped between encoder and decoder would break the round
// trip. The time is negative to cover the sign, and the segments are contiguous: 4224 + 60 = 4284,
// 4284 + 54 = 4338.
CommitManifest sample_manifest() {
    CommitManifest m;
    m.generation = 4;
    m.committed_at_ms = -5;
    m.format_tag = "T3";
    m.next_seg_id = 10;
    m.next_game_ord = 3;
    m.next_dict_id = 2;
    m.next_folder_id = 5;
    m.features = {"book1"};
    m.segments = {{1, 2, 4224, 60, 0, 0}, {5, 12, 4284, 54, 54, 0}, {9, 21, 4338, 52, 0, 0}};
    m.live_records = 7;
    m.trashed_records = 1;
    m.dead_bytes = 99;
    m.properties = {{"posidx.pending", Bytes{1, 2, 3}}};
    return m;
}

TEST(Manifest, RoundTripAndSegmentOrder) {
    const CommitManifest m = sample_manifest();
    EXPECT_EQ(*decode_manifest(encode_manifest(m)), m);
    struct Case {
        std::vector<std::uint64_t> ids;
        bool ok;
    };
    // Ids must rise strictly and start above 0; gaps and an empty list are fine. A lone 0 is
    // refused just like a repeat or a step back.
    const Case cases[] = {{{1, 5, 9}, true}, {{3, 3}, false}, {{0}, false}, {{5, 4}, false}, {{}, true}};
    for (const Case& c : cases) {
        CommitManifest x = sample_manifest();
        x.segments.clear();
        for (auto id : c.ids) x.segments.push_back({id, 10, 4224, 52, 0, 0});
        // encode_manifest writes the segments in the order given without complaint; the order rule
        // is enforced on decoding.
        auto got = decode_manifest(encode_manifest(x));
        EXPECT_EQ(got.has_value(), c.ok) << c.ids.size();
        if (!c.ok) {
            EXPECT_EQ(got.error(), TsbError::bad_schema("segment không theo thứ tự seg_id"));
        }
    }
    // A manifest has to use up its input exactly: one byte more is an error, and empty input
    // counts as cut short.
    Bytes trailing = encode_manifest(m);
    trailing.push_back(0);
    EXPECT_EQ(decode_manifest(trailing).error(), TsbError::bad_schema("còn byte thừa"));
    EXPECT_EQ(decode_manifest(Bytes{}).error(), TsbError::bad_schema("dữ liệu bị cắt cụt"));
}

TEST(RootsRecord, SortedByNameBytes) {
    // An empty roots record is still two bytes: version 3, then a count of 0.
    EXPECT_EQ(encode_roots_record({}), (Bytes{3, 0}));
    RootsList r;
    r.emplace("settings", SegEntry{2, 10, 5000, 60, 60, 0});
    r.emplace("records", SegEntry{1, 10, 4224, 70, 80, 0});
    // "record" is a prefix of "records" and must sort before it. The names go in unsorted, so the
    // order read back below cannot come from the order of insertion.
    r.emplace("record", SegEntry{3, 10, 6000, 52, 52, 0});
    const Bytes b = encode_roots_record(r);
    ByteReader rd(b);
    EXPECT_EQ(*rd.read_u8(), 3);
    EXPECT_EQ(*rd.read_varint_u64(), 3u);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto n = rd.read_bytes_prefixed();
        names.emplace_back(reinterpret_cast<const char*>(n->data()), n->size());
        // Decoding the entry also moves the reader on to the next name, so a failure here would
        // make the later names meaningless.
        ASSERT_TRUE(decode_seg_entry(rd));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"record", "records", "settings"}));
    EXPECT_TRUE(rd.at_end());
}

// Pins the 64-byte layout: magic at 0, generation at 8, manifest offset and length at 16 and 24,
// previous trailer at 32, file id at 40, CRC at 60. The words at 28 and 56 are written as zero.
TEST(CommitTrailer, LayoutAndChecks) {
    const CommitTrailer t{3, 5000, 120, 4400, Uuid{0xAA, 0xBB}};
    const auto b = encode_commit_trailer(t);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "TSBTRAIL");
    EXPECT_EQ(load_u64_le(&b[8]), 3u);
    EXPECT_EQ(load_u64_le(&b[16]), 5000u);
    EXPECT_EQ(load_u32_le(&b[24]), 120u);
    EXPECT_EQ(load_u32_le(&b[28]), 0u);
    EXPECT_EQ(load_u64_le(&b[32]), 4400u);
    EXPECT_EQ(b[40], 0xAA);
    EXPECT_EQ(load_u32_le(&b[56]), 0u);
    // The CRC covers the 60 bytes before it, magic and zero words included.
    EXPECT_EQ(load_u32_le(&b[60]), crc32_ieee(ByteView(b.data(), 60)));
    EXPECT_EQ(*decode_commit_trailer(b), t);
    auto bad = b;
    // Byte 20 lies inside the manifest offset (16 to 23). The magic stays whole, so the CRC has to
    // catch the flipped bit.
    bad[20] ^= 1;
    EXPECT_FALSE(decode_commit_trailer(bad));
    bad = b;
    bad[0] = 'X';
    EXPECT_FALSE(decode_commit_trailer(bad));
}

Bytes read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(CreateContainer, MatchesTheGoldenPrologues) {
    struct Case {
        const char* file;
        KeySlotSpec spec;
    };
    const Case cases[] = {{"prologue_none.bin", KeySlotSpec::none()},
                          {"prologue_password.bin", KeySlotSpec::with_password("mật khẩu")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryStorage mem;
        // The seeded entropy makes the random parts of the prologue repeat from run to run;
        // without it the comparison with the stored file could not hold.
        auto made = create_container(std::make_unique<MemoryStorage>(mem), c.spec,
                                     std::make_unique<testing::SeededEntropy>(7));
        ASSERT_TRUE(made) << to_text(made.error());
        const Bytes got = mem.snapshot();
        // 128 header bytes plus two key slot areas of 2048 bytes each: 128 + 2 * 2048 = 4224,
        // which is also where the first frame will go.
        ASSERT_EQ(got.size(), 4224u);
        EXPECT_EQ(got, read_file(std::string(VELQA_TEST_DATA) + "/" + c.file));
        EXPECT_EQ(made->header.version, 3);
        EXPECT_EQ(made->store_version, 3);
        EXPECT_EQ(made->append_offset, 4224u);
        EXPECT_EQ(made->next_seg_id, 1u);
        EXPECT_EQ(made->key_slots.generation, 1u);
        EXPECT_TRUE(made->roots.empty());
        EXPECT_EQ(made->manifest, CommitManifest{});
        // The second key slot area starts at 128 + 2048 = 2176 and stays zero in a new container;
        // only the first one is filled.
        EXPECT_TRUE(std::all_of(got.begin() + 2176, got.end(), [](std::uint8_t x) { return x == 0; }));
    }
}

TEST(CreateContainer, RefusesNonEmptyAndSharedStores) {
    auto non_empty = std::make_unique<MemoryStorage>(Bytes{1});
    EXPECT_EQ(create_container(std::move(non_empty), KeySlotSpec::none()).error(),
              TsbError::bad_schema("tạo thư viện trên storage không rỗng"));
    testing::TempDir dir;
    // The first handle stays open for the whole test, which is what leaves the second without
    // exclusive access.
    auto first = open_file_storage(dir / "x.tsb", true);
    auto second = open_file_storage(dir / "x.tsb", false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(create_container(std::move(*second), KeySlotSpec::none()).error(), TsbError::of(TsbErrorKind::Locked));
    // A failed creation wrote nothing.
    EXPECT_EQ(*(*first)->len(), 0u);
}

TEST(CreateContainer, StorageFailuresPassThrough) {
    for (FaultOp op : {FaultOp::Append, FaultOp::WriteAt}) {
        FaultStorage store;
        // The plan fails the first call of the chosen operation. Creation makes just one call of
        // each, so the loop covers both of its writes.
        store.arm(FaultPlan{op, 1, FaultAction::Fail});
        auto c = create_container(std::make_unique<FaultStorage>(store), KeySlotSpec::none());
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), TsbError::io("lỗi ghi giả lập"));
    }
    FaultStorage store;
    // With a count that is never reached the plan does not fire, and the store serves only to
    // count calls.
    store.arm(FaultPlan{std::nullopt, UINT64_MAX});
    ASSERT_TRUE(create_container(std::make_unique<FaultStorage>(store), KeySlotSpec::none()));
    EXPECT_EQ(store.calls(), 2u);  // one append, one header rewrite, no sync
    // Nothing has been synced yet, so a new container is not durable until something later syncs
    // it.
    EXPECT_TRUE(store.durable().empty());
}

// Creation writes only the prologue. Until a first commit adds a trailer, opening the file again
// is an error and not an empty library.
TEST(CreateContainer, NewContainerHasNoCommit) {
    MemoryStorage mem;
    ASSERT_TRUE(create_container(std::make_unique<MemoryStorage>(mem), KeySlotSpec::none()));
    auto opened = open_container(std::make_unique<MemoryStorage>(mem), {}, OpenMode::Auto);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), TsbError::of(TsbErrorKind::NoValidTrailer));
}

TEST(RecordsMutation, DecodersSurviveMutatedInput) {
    std::mt19937_64 rng(9105);
    const Bytes manifest = encode_manifest(sample_manifest());
    // The large values spread over several varint bytes (300 takes two, 70000 three, 1 << 30
    // five), so that changed bytes also hit continuation bits.
    const Bytes seg = encode_seg_entry({300, 10, 1u << 30, 70000, 70000, 0});
    const auto trailer = encode_commit_trailer({3, 5000, 120, 4400, Uuid{1}});
    std::array<int, 2> manifests{}, entries{};  // refused, accepted
    for (int i = 0; i < 20000; ++i) {
        Bytes m = manifest, s = seg;
        auto t = trailer;
        for (int k = 0; k < 3; ++k) {
            // An earlier round may have cut m down to nothing, and a modulo by zero would be
            // undefined.
            if (!m.empty()) m[rng() % m.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            // The new size is between 0 and the current one, so the input can shrink or stay but
            // not grow.
            if (rng() % 4 == 0) m.resize(rng() % (m.size() + 1));
            if (!s.empty()) s[rng() % s.size()] = static_cast<std::uint8_t>(rng());
            t[rng() % 64] ^= static_cast<std::uint8_t>(rng());
        }
        // The bool serves as index: false counts in slot 0, true in slot 1.
        ++manifests[decode_manifest(m).has_value()];
        ByteReader r(s);
        ++entries[decode_seg_entry(r).has_value()];
        (void)decode_commit_trailer(t);
        (void)decode_seg_entry_json_text(std::string(m.begin(), m.end()));
    }
    // Both outcomes must occur. If everything were refused or everything accepted, the changes
    // would exercise only one side of the decoders.
    for (const auto& counts : {manifests, entries}) {
        EXPECT_GT(counts[0], 0);
        EXPECT_GT(counts[1], 0);
    }
}

}  // namespace
}  // namespace velqa::tsb
