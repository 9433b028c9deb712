// The quick reader of query headers against the full decoder: the same facts for every header
// our writer makes, and on damaged bytes either the same facts or the full decoder's answer.
#include "velqa-tsb/query_facts.hpp"

#include "velqa-tsb/tbv.hpp"

#include "velqa-base/json_writer.hpp"

#include "library_fixtures.hpp"

#include <random>

namespace velqa::tsb {
namespace {

using namespace testing;

// Record n lands at index n - 1, so out[0] is the one made with n = 1. The tests below pick
// records by index and expect certain facts of them, so changing a field here can change what they
// must expect.
std::vector<StoredRecord> headers() {
    std::vector<StoredRecord> out;
    for (std::uint8_t n = 1; n <= 6; ++n) {
        StoredRecord r;
        r.game_id = test_game_id(n);
        r.ordinal = std::to_string(n * 1000);
        r.start_fen = "x";
        r.node_count = "1";
        r.revision = "1";
        r.modified_at = n % 2 ? "1700000000123" : "+17";
        r.meta.title = "Ván " + std::to_string(n);
        r.meta.red = "Lại Lý Huynh";
        // The length 3 is needed: a string built from the bare literal would stop at the 00 byte
        // and hold just "a".
        r.meta.black = n == 3 ? std::string("a\0b", 3) : "Hứa Ngân Xuyên";
        out.push_back(std::move(r));
    }
    // A repeated folder and the largest 32-bit number; the facts must keep both copies and their
    // order.
    out[0].folders = {3, 3, 0xFFFFFFFFu};
    out[0].meta.tags = {"khai cuộc", "", "tàn"};
    out[0].meta.result = record::GameResult::Draw;
    out[0].meta.user_stars = 5;
    out[0].extra["tsb.suspect"] = base::Json(true);
    out[0].extra["tsb.ply_main"] = base::Json(std::uint64_t{41});
    out[1].trashed = true;
    out[1].extra["tsb.suspect"] = base::Json(std::string("true"));  // not the JSON value true
    out[1].meta.result = record::GameResult::Black;
    out[2].purged = true;
    out[2].trashed = true;
    out[2].meta.source_metadata["i18n.src.red"] = "許銀川";
    out[3].extra["tsb.suspect"] = base::Json(false);
    out[3].modified_at = "";
    out[4].record_extra = record::JsonMap{{"i18n.src.meta", base::Json("x")}};
    out[4].aliases = {test_game_id(9)};
    out[5].meta.user_stars = 255;
    out[5].folders = {0};
    // The index generation and record hash of each kind a position search meets.
    out[0].extra["tsb.index_gen"] = base::Json(std::uint64_t{3});
    out[0].extra["tsb.record_hash"] = base::Json(std::string("00112233445566778899aabbccddeeff"));
    out[1].extra["tsb.index_gen"] = base::Json(std::string("2"));
    out[1].extra["tsb.record_hash"] = base::Json(std::string("not hex"));
    out[3].extra["tsb.index_gen"] = base::Json(std::int64_t{-1});
    out[3].extra["tsb.record_hash"] = base::Json(std::uint64_t{7});
    // One past the signed 64-bit range and more, so a reader that went through a signed integer
    // would not give this number back.
    out[4].extra["tsb.index_gen"] = base::Json((std::uint64_t{1} << 63) + 5);
    out[4].extra["tsb.record_hash"] = base::Json(std::string("00112233445566778899AABBCCDDEEFF"));
    out[5].extra["tsb.record_hash"] = base::Json(std::string("00112233445566778899aabbccddee"));
    return out;
}

// Each record is encoded once, then read both ways, with and without its texts. The comparisons
// with fixed values after the loop catch a mistake that both readers share, which comparing them
// with each other cannot show.
TEST(HeaderFacts, QuickReaderGivesTheFullDecodersFacts) {
    for (const StoredRecord& r : headers()) {
        auto blob = encode_stored_record(r);
        ASSERT_TRUE(blob) << r.game_id;
        auto full = decode_stored_record(*blob);
        ASSERT_TRUE(full);
        for (const bool texts : {false, true}) {
            const auto quick = read_header_facts_quick(*blob, texts);
            ASSERT_TRUE(quick.has_value()) << r.game_id;
            EXPECT_EQ(*quick, header_facts_of(*full, texts)) << r.game_id;
        }
    }
    const HeaderFacts f = header_facts_of(headers()[0]);
    EXPECT_TRUE(f.suspect);
    EXPECT_EQ(f.folders, (std::vector<std::uint32_t>{3, 3, 0xFFFFFFFFu}));
    EXPECT_FALSE(header_facts_of(headers()[1]).suspect);
    EXPECT_FALSE(header_facts_of(headers()[1]).live());
    EXPECT_EQ(f.index_gen, 3u);
    EXPECT_TRUE(f.record_hash);
    // Values that don't count are read as absent, not refused. The generations here are text,
    // negative and missing; the hashes are not hex, a number, and 30 digits where 32 are needed.
    for (std::size_t i : {1, 3, 5}) {
        EXPECT_EQ(header_facts_of(headers()[i]).index_gen, 0u) << i;
        EXPECT_FALSE(header_facts_of(headers()[i]).record_hash) << i;
    }
    EXPECT_EQ(header_facts_of(headers()[4]).index_gen, (std::uint64_t{1} << 63) + 5);

    // A header stored as JSON text is left to the full decoder.
    const StoredRecord plain = headers()[0];
    auto value = stored_record_to_json_value(plain);
    ASSERT_TRUE(value);
    const std::string text = base::write_json(*value);
    // The view borrows the bytes of text, which must outlive each read through it.
    const ByteView json(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_FALSE(read_header_facts_quick(json).has_value());
    auto facts = decode_header_facts(json, true);
    ASSERT_TRUE(facts);
    EXPECT_EQ(*facts, header_facts_of(plain, true));
    // The count shows that texts were really gathered; the equality above would also hold if both
    // sides had left them out.
    EXPECT_EQ(facts->texts.size(), 7u);
}

TEST(HeaderFacts, DamagedBytesGiveTheFullDecodersAnswerOrItsFacts) {
    // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
    std::mt19937 rng(20261217);
    std::size_t quick_answers = 0, refused = 0;
    for (const StoredRecord& r : headers()) {
        const Bytes blob = *encode_stored_record(r);
        for (int round = 0; round < 1500; ++round) {
            Bytes m = blob;
            const int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits; ++e) {
                // The remainder needs a non-empty buffer, which the refill at the end of each edit
                // keeps true for the next one.
                const std::size_t at = rng() % m.size();
                switch (rng() % 3) {
                    case 0: m[at] = static_cast<std::uint8_t>(rng()); break;
                    case 1: m.erase(m.begin() + static_cast<std::ptrdiff_t>(at)); break;
                    // Cutting at a position inside the buffer drops at least one byte, and at = 0
                    // drops them all.
                    default: m.resize(at); break;
                }
                if (m.empty()) m.push_back(0xC5);
            }
            // Even rounds read without texts and odd rounds with them, so both modes meet damage.
            const bool texts = round % 2 == 1;
            const auto quick = read_header_facts_quick(m, texts);
            auto full = decode_stored_record(m);
            auto answer = decode_header_facts(m, texts);
            // A quick answer does not require the full decoder to accept the bytes. The facts are
            // compared only when it does, but decode_header_facts must return the quick answer
            // either way.
            if (quick) {
                ++quick_answers;
                EXPECT_TRUE(tbv_decode(m).has_value());  // the quick reader checked the whole encoding
                if (full) {
                    EXPECT_EQ(*quick, header_facts_of(*full, texts));
                }
                ASSERT_TRUE(answer);
                EXPECT_EQ(*answer, *quick);
            } else {
                // With no quick answer, decode_header_facts must succeed or fail exactly as the
                // full decoder does.
                EXPECT_EQ(answer.has_value(), full.has_value());
                if (full && answer) {
                    EXPECT_EQ(*answer, header_facts_of(*full, texts));
                }
            }
            if (!answer) ++refused;
        }
    }
    // Both counters must move, or the loop would have passed without trying one of the outcomes.
    EXPECT_GT(quick_answers, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace velqa::tsb
