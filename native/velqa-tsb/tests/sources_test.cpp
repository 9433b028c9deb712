// Kept sources: ranges across chunks, the length texts, missing and short chunks, and
// verification against sha256sum of the same bytes.
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"

#include "container_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <random>

namespace velqa::tsb {
namespace {

using testing::make_container;
using velqa::base::Json;

// Stores a source as the library database does: 1 MiB chunk frames, 72-byte chunk keys,
// SourceInfo with its length as text. `length_text` overrides the stored length.
void store_source(TsbContainer& c, const std::string& key, const Bytes& bytes,
                  std::optional<std::string> length_text = std::nullopt, bool json_refs = false) {
    // A source of 4 MiB + 10 bytes gives five chunks, the last with 10 bytes. An empty source
    // gives no chunk at all, but its SourceInfo is still stored below.
    for (std::uint64_t n = 0; n * kSourceChunkBytes < bytes.size(); ++n) {
        const std::size_t at = static_cast<std::size_t>(n * kSourceChunkBytes);
        const std::size_t len = std::min<std::size_t>(kSourceChunkBytes, bytes.size() - at);
        auto e = append_frame(c, static_cast<std::uint8_t>(FrameKind::ValueChunk), ByteView(bytes).subspan(at, len));
        // ASSERT_TRUE returns from this helper only, not from the test that called it. It also
        // needs the helper to return void.
        ASSERT_TRUE(e);
        // The tree does not hold the chunk's bytes but a reference to the frame they were appended
        // in.
        const std::string ref = R"({"$tsb_blob":)" + seg_entry_json_text(*e) + "}";
        // Readers have to accept the reference both as plain JSON text and as a TBV blob. Most
        // tests store the blob form, and json_refs selects the text.
        Bytes value = json_refs ? key_of(ref) : *tbv_encode_blob(*velqa::base::parse_json(ref));
        ASSERT_TRUE(paged_tree_put(c, "source_chunks", source_chunk_key(key, n), value));
    }
    // The sha256 member repeats the key as given, whether or not it is the digest of the bytes.
    // The tests rely on this to store sources that must fail verification.
    Json::Object info{{"sha256", Json(key)},
                      {"name", Json("ván.xqf")},
                      {"family", Json("xqf")},
                      {"length", Json(length_text.value_or(std::to_string(bytes.size())))},
                      {"aliases", Json(Json::Array{})}};
    ASSERT_TRUE(paged_tree_put(c, "sources", key_of(key), *tbv_encode_blob(Json(info))));
}

// The same size and seed give the same bytes in each run, since the standard fixes the output of
// this generator.
Bytes pattern(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Takes the digest from the outside tool, which prints 64 hex digits before the file name. If the
// command fails, the result is shorter, so callers that depend on it should check its size.
std::string sha256sum_of(const Bytes& b) {
    testing::TempDir dir;
    const auto path = dir / "source.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    auto r = testing::run_command("sha256sum " + path.string());
    return r.out.substr(0, 64);
}

// Has the form of a digest but is not the digest of the bytes stored under it. Range reads work
// all the same, because they do not verify the content.
const std::string kKey(64, 'a');

TEST(KeptSource, RangesAndRefusals) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    // Ten bytes more than four chunks, so a read of the largest permitted size can start inside
    // the first chunk. From offset 5 it takes the rest of chunk 0, chunks 1 to 3 whole, and 5
    // bytes of chunk 4.
    const Bytes src = pattern(4 * kSourceChunkBytes + 10, 1);
    store_source(c, kKey, src, std::nullopt, true);  // chunk references as JSON text
    // Chunk 0 ends at byte 1,048,576, so this read takes 6 bytes from chunk 0 and 14 from chunk 1.
    auto across = read_source_bytes(c, kKey, 1'048'570, 20);
    ASSERT_TRUE(across) << to_text(across.error());
    EXPECT_EQ(*across, Bytes(src.begin() + 1'048'570, src.begin() + 1'048'590));
    auto four = read_source_bytes(c, kKey, 5, kSourceReadMax);
    ASSERT_TRUE(four);
    EXPECT_EQ(*four, Bytes(src.begin() + 5, src.begin() + 5 + kSourceReadMax));
    // An offset equal to the length is still in range as long as nothing is asked for. One byte
    // further is refused, as the second case below shows.
    EXPECT_EQ(*read_source_bytes(c, kKey, src.size(), 0), Bytes{});
    struct Case {
        const char* name;
        std::uint64_t offset, size;
        TsbError want;
    };
    // The last case guards the addition: UINT64_MAX + 2 wraps round to 1, which would pass as an
    // end inside the source if only the sum were compared.
    const Case cases[] = {
        {"above 4 MiB", 0, kSourceReadMax + 1, TsbError::limit("source page <= 4 MiB")},
        {"offset past the end", src.size() + 1, 0, TsbError::bad_schema("source range")},
        {"range past the end", src.size() - 5, 6, TsbError::bad_schema("source range")},
        {"overflow", UINT64_MAX, 2, TsbError::bad_schema("source range")},
    };
    for (const Case& k : cases) EXPECT_EQ(read_source_bytes(c, kKey, k.offset, k.size).error(), k.want) << k.name;
    EXPECT_EQ(read_source_bytes(c, std::string(64, 'b'), 0, 1).error(), TsbError::bad_schema("source missing"));
    // The source is missing and the size is too large. The size error wins, so the limit is
    // checked before the source is looked up.
    EXPECT_EQ(read_source_bytes(c, std::string(64, 'b'), 0, kSourceReadMax + 1).error(),
              TsbError::limit("source page <= 4 MiB"));
    // For a missing source, verification reports NotFound, while a range read reports a schema
    // error. Callers cannot treat the two alike.
    EXPECT_EQ(verify_kept_source(c, std::string(64, 'b')).error(), TsbError::of(TsbErrorKind::NotFound));
}

TEST(KeptSource, LengthTextsAndShortChunks) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    const Bytes src = pattern(600, 2);
    const std::string plus(64, 'c');
    // The stored length governs, not the number of bytes in the chunks. With "+512" over 600
    // bytes, 500 + 12 ends exactly at the limit, and 500 + 13 is refused although the byte is
    // there. A leading plus sign is accepted.
    store_source(c, plus, src, "+512");
    EXPECT_EQ(*read_source_bytes(c, plus, 500, 12), Bytes(src.begin() + 500, src.begin() + 512));
    EXPECT_EQ(read_source_bytes(c, plus, 500, 13).error(), TsbError::bad_schema("source range"));
    int i = 0;
    // The last text is 2^64, one more than a 64-bit length can hold. It must be refused rather
    // than wrap to 0.
    for (const char* bad : {"-5", "+", "", "12a", "18446744073709551616"}) {
        // Pads the counter with zeros to 64 digits, which gives each bad length a key of its own
        // in the usual size.
        const std::string key = fmt::format("{:064}", i++);
        store_source(c, key, src, bad);
        EXPECT_EQ(read_source_bytes(c, key, 0, 1).error(), TsbError::bad_schema("source length")) << bad;
        EXPECT_EQ(verify_kept_source(c, key).error(), TsbError::bad_schema("source length")) << bad;
    }
    const std::string shorter(64, 'd');
    // Claims 2,000,000 bytes, which would need two chunks, while only chunk 0 exists and holds
    // 600. Ranges now pass the length check and fail later, when the chunks are read.
    store_source(c, shorter, src, "2000000");  // chunks hold 600 bytes
    EXPECT_EQ(*read_source_bytes(c, shorter, 0, 600), src);
    // Bytes 590 to 599 are there, but the range needs ten more from the same chunk. The read fails
    // as a whole instead of returning a short result.
    EXPECT_EQ(read_source_bytes(c, shorter, 590, 20).error(), TsbError::bad_schema("empty source chunk"));
    // This offset is the first byte of chunk 1, which was never stored, so the lookup of the chunk
    // fails.
    EXPECT_EQ(read_source_bytes(c, shorter, kSourceChunkBytes, 1).error(),
              TsbError::bad_schema("source chunk missing"));
}

TEST(KeptSource, SourceInfoForms) {
    const SourceInfo want{"ab", "n", "f", "3", {"x", "y"}};
    // The object form may have blanks around it and the unknown member "z". The array form carries
    // the same five values by position.
    auto obj = decode_source_info(
        key_of(R"( {"sha256":"ab","name":"n","family":"f","length":"3","aliases":["x","y"],"z":1} )"));
    ASSERT_TRUE(obj) << to_text(obj.error());
    EXPECT_EQ(*obj, want);
    EXPECT_EQ(*decode_source_info(key_of(R"(["ab","n","f","3",["x","y"]])")), want);
    // In turn: a length given as a number, aliases left out, an array of four values, a member
    // given twice, broken JSON, and bytes that start like a TBV blob but do not decode. All of
    // them must end as BadSchema.
    for (const char* bad : {R"({"sha256":"ab","name":"n","family":"f","length":3,"aliases":[]})",
                            R"({"sha256":"ab","name":"n","family":"f","aliases":[]})", R"(["ab","n","f","3"])",
                            R"({"sha256":"ab","sha256":"ab","name":"n","family":"f","length":"3","aliases":[]})",
                            "{\"sha256\":\n}", "\xC5\x01\x09"}) {
        auto r = decode_source_info(key_of(bad));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, TsbErrorKind::BadSchema) << bad;
    }
    // The break comes after a newline, so the message has to count lines and name the second one.
    EXPECT_NE(decode_source_info(key_of("{\"sha256\":\n}")).error().message.find("line 2"), std::string::npos);
}

TEST(KeptSourceSlow, VerifyAgreesWithSha256sum) {
    if (!testing::have_tool("sha256sum")) GTEST_SKIP() << "sha256sum missing";
    for (bool enc : {false, true}) {
        MemoryStorage mem;
        TsbContainer c = make_container(mem, enc);
        // The sizes cover no chunk, a single byte, one full chunk, a second chunk of one byte, and
        // nine chunks. Nine MiB is above the limit for one range read, so verification must not be
        // bound by that limit.
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{kSourceChunkBytes},
                              std::size_t{kSourceChunkBytes + 1}, std::size_t{9 * kSourceChunkBytes}}) {
            SCOPED_TRACE(n);
            const Bytes src = pattern(n, n + 7);
            const std::string key = sha256sum_of(src);
            // Stops here if the tool printed no digest. Otherwise a short key would lead to
            // misleading failures further on.
            ASSERT_EQ(key.size(), 64u);
            store_source(c, key, src);
            EXPECT_TRUE(verify_kept_source(c, key));
        }
        // Same key, other bytes.
        const Bytes src = pattern(3000, 5);
        Bytes changed = src;
        // Flips one bit and leaves the length at 3000, so nothing but the digest can show the
        // change.
        changed[1234] ^= 1;
        const std::string key = sha256sum_of(src);
        store_source(c, key, changed);
        EXPECT_EQ(verify_kept_source(c, key).error(), TsbError::bad_schema("source SHA-256 mismatch"));
        // An empty source verifies only under the digest of nothing.
        store_source(c, std::string(64, 'e'), {});
        // No chunk exists and the length is 0, yet the digest is still computed and compared. An
        // empty source is not accepted without that check.
        EXPECT_EQ(verify_kept_source(c, std::string(64, 'e')).error(), TsbError::bad_schema("source SHA-256 mismatch"));
        ASSERT_TRUE(commit_v3(c));
    }
}

TEST(KeptSourceMutation, ValueReadersSurviveMutatedInput) {
    // The fixed seed makes the run repeatable, so an input that causes a failure comes up again in
    // the next run.
    std::mt19937_64 rng(9120);
    // Source infos and chunk references, each in TBV and in JSON text, so the mutations start from
    // input that reaches both decoders. Each reader is also given the seeds meant for the others.
    const std::vector<Bytes> seeds = {
        *tbv_encode_blob(
            *velqa::base::parse_json(R"({"sha256":"ab","name":"n","family":"f","length":"3","aliases":["x"]})")),
        key_of(R"(["ab","n","f","3",["x","y"]])"),
        *tbv_encode_blob(*velqa::base::parse_json(
            R"({"$tsb_blob":{"seg_id":7,"kind":11,"offset":9000,"frame_len":60,"aux_a":60,"aux_b":0}})")),
        key_of(R"([{"seg_id":7,"kind":11,"offset":9000,"frame_len":60,"aux_a":60,"aux_b":0}])")};
    // Indexed by has_value(): false counts in slot 0 and true in slot 1.
    std::array<int, 2> infos{}, refs{}, values{};  // refused, accepted
    for (int i = 0; i < 20000; ++i) {
        Bytes b = seeds[rng() % seeds.size()];
        // k starts at 0, 1 or 2, which gives one to three changes. The loop ends early once the
        // bytes are empty, since there is then no byte left to pick.
        for (int k = static_cast<int>(rng() % 3); k >= 0 && !b.empty(); --k) {
            // About one change in five cuts the input to a random length from 0 to its present
            // size, so it never grows. The others overwrite one byte.
            if (rng() % 5 == 0)
                b.resize(rng() % (b.size() + 1));
            else if (!b.empty())
                b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        }
        ++infos[decode_source_info(b).has_value()];
        ++refs[decode_blob_ref(b).has_value()];
        ++values[decode_stored_value(b).has_value()];
        (void)collect_value_refs(b);
    }
    // Both outcomes must occur for each reader. If no input were accepted or none refused, the run
    // would exercise only half of the code and still pass.
    for (const auto& counts : {infos, refs, values}) {
        EXPECT_GT(counts[0], 0);
        EXPECT_GT(counts[1], 0);
    }
}

}  // namespace
}  // namespace velqa::tsb

namespace velqa::tsb {
namespace {

TEST(KeptSourceTool, PrintsTheSameBytesAsDd) {
    const std::string tool = std::string(VELQA_BINARY_DIR) + "/tools/tsbtool/tsbtool";
    if (!std::filesystem::exists(tool) || !testing::have_tool("dd")) GTEST_SKIP() << "tsbtool not built";
    testing::TempDir dir;
    const auto raw = dir / "source.bin";
    const Bytes src = pattern(2 * kSourceChunkBytes + 333, 9);
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(src.data()), static_cast<long>(src.size()));
    const std::string key = sha256sum_of(src);
    {
        // The block closes the container and its storage before the tool starts, so the file and
        // its lock are free when the other process opens it.
        auto s = open_file_storage(dir / "lib.tsb", true);
        ASSERT_TRUE(s);
        auto c = create_container(std::move(*s), KeySlotSpec::none());
        ASSERT_TRUE(c);
        store_source(*c, key, src);
        // The tool reads the file from disk in another process, so the source has to be committed
        // first.
        ASSERT_TRUE(commit_v3(*c));
    }
    const std::string lib = (dir / "lib.tsb").string();
    auto same = [&](const std::string& args, const std::string& dd) {
        // Both outputs go through sha256sum, so binary data is compared as one line of text.
        auto a = testing::run_command(tool + " source " + lib + " " + key + args + " | sha256sum");
        // The flags make dd count skip and count in bytes although the block size is 1 MiB, so the
        // numbers match the tool's offset and size. Without them, skip=1048570 would mean that
        // many blocks.
        auto b = testing::run_command("dd if=" + raw.string() + " bs=1M iflag=skip_bytes,count_bytes status=none " +
                                      dd + " | sha256sum");
        EXPECT_EQ(a.out, b.out) << args;
    };
    same("", "");
    same(" 1048570 20", "skip=1048570 count=20");
    same(" 0 0", "count=0");
}

}  // namespace
}  // namespace velqa::tsb
