/*
 * Runs assemble_chunked_object over a table of cases. Each case builds a map that fits its chunks,
 * then applies an edit that may spoil that map. A case with an error text must be refused with
 * exactly that text, and one with an empty text must give the chunks' bytes joined in order. Two
 * cases also swap the id, which shows where the id check stands among the others.
 */
#include "velqa-store/chunked_object.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velqa::store {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kChunkObjectId = "01HZ0000000000000000000001";

// The bytes step by 7 and wrap at 256: chunk_of(3, 1) is 1, 8, 15.
Bytes chunk_of(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
    return b;
}

// The digest is taken over the joined bytes, not per chunk, so the map agrees with the chunks
// until a case edits it.
ChunkMap map_of(const std::vector<Bytes>& chunks) {
    ChunkMap m;
    Bytes whole;
    for (const auto& c : chunks) {
        m.lengths.push_back(std::uint32_t(c.size()));
        whole.insert(whole.end(), c.begin(), c.end());
    }
    m.entries = chunks.size();
    m.total = whole.size();
    m.sha256 = content::sha256_digest(whole);
    return m;
}

// These are views, so the chunks must outlive the result.
std::vector<std::span<const std::uint8_t>> spans(const std::vector<Bytes>& chunks) {
    return {chunks.begin(), chunks.end()};
}

TEST(ChunkedObject, JoinsOnlyWhatTheMapDescribes) {
    const std::vector<Bytes> good = {chunk_of(3, 1), chunk_of(4, 2), chunk_of(1000, 3)};
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::function<void(ChunkMap&)> edit;
        std::string error;  // empty: joined
        std::string_view id = kChunkObjectId;
    };
    // Chunks of 3 and 5 bytes against lengths {3, 4} give the length error even though the id
    // "short" is bad too, so lengths are checked before the id. An empty list is refused as
    // missing although its counts agree at zero.
    const std::vector<Case> cases = {
        {"three chunks", good, [](ChunkMap&) {}, ""},
        {"one chunk unchanged", {chunk_of(5, 9)}, [](ChunkMap&) {}, ""},
        {"no chunks, no entries", {}, [](ChunkMap&) {}, std::string(kChunksMissing)},
        {"three lengths, two entries", good, [](ChunkMap& m) { m.entries = 2; }, std::string(kChunksMissing)},
        {"two lengths for three chunks", good, [](ChunkMap& m) { m.lengths.pop_back(); }, std::string(kChunksMissing)},
        {"lengths 3 and 4, total 8", {chunk_of(3, 1), chunk_of(4, 2)}, [](ChunkMap& m) { m.total = 8; },
         std::string(kChunkLengthMismatch)},
        {"a chunk one byte longer, bad id unread", {chunk_of(3, 1), chunk_of(5, 2)},
         [](ChunkMap& m) { m.lengths = {3, 4}; m.total = 7; }, std::string(kChunkLengthMismatch), "short"},
        {"id of 25 characters", good, [](ChunkMap&) {}, "ULID phải dài 26 ký tự", "01HZ000000000000000000001"},
        {"one byte changed", {chunk_of(3, 1), chunk_of(4, 2), chunk_of(1000, 3)},
         [](ChunkMap& m) { m.sha256.bytes[0] ^= 1; }, std::string(kChunkDigestMismatch)},
    };
    for (const Case& c : cases) {
        ChunkMap m = map_of(c.chunks);
        c.edit(m);
        const auto got = assemble_chunked_object(c.id, m, spans(c.chunks));
        if (!c.error.empty()) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        Bytes whole;
        for (const auto& ch : c.chunks) whole.insert(whole.end(), ch.begin(), ch.end());
        EXPECT_EQ(Bytes(got->bytes().begin(), got->bytes().end()), whole) << c.name;
    }
}

}  // namespace
}  // namespace velqa::store
