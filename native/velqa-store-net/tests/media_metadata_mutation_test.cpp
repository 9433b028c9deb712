// Seeded mutations of a media metadata reply through the strict reader and the index lookup:
// no input breaks them, and each sees both outcomes, or the loop tests nothing. Run under
// ASan/UBSan too.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "text_mutation.hpp"
#include "velqa-store-net/media/metadata.hpp"

namespace velqa::storenet {
namespace {

std::string metadata_mutate(std::string s, std::mt19937_64& rng) {
    return testing::mutate_text(std::move(s), rng, "{}[]\":,= 0123456789ABCDEFGVWXZaz+/_\\\x80", 3, 2, 16);
}

TEST(MediaMetadataMutation, RepliesAreReadOrRefusedNeverBroken) {
    std::ifstream in(std::string(VELQA_SOURCE_DIR) + "/native/velqa-store-net/fuzz/seeds/media-metadata-reply.json");
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string seed = ss.str();
    ASSERT_TRUE(read_signed_document(seed));
    std::mt19937_64 rng(178);
    int read = 0, refused = 0, found = 0, missed = 0;
    for (int i = 0; i < 20'000; ++i) {
        const std::string input = metadata_mutate(seed, rng);
        const auto doc = read_signed_document(input);
        (doc ? read : refused) += 1;
        if (!doc) continue;
        EXPECT_TRUE(read_signed_document(write_signed_document(*doc))) << input;
        for (const auto& x : doc->indexes) (decode_asset_index(doc->indexes, x.asset_id) ? found : missed) += 1;
    }
    EXPECT_GT(read, 500);
    EXPECT_GT(refused, 5000);
    EXPECT_GT(found, 200);
    EXPECT_GT(missed, 50);
}

}  // namespace
}  // namespace velqa::storenet
