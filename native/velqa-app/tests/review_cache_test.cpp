// The review cache file: keys, the engine identity, the file's JSON both ways, taking a stored
// file over, and writing it.
#include "velqa-app/study/game_review.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "book_fixtures.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"

namespace velqa::app {
namespace {

using namespace testing;

// Checks the review cache from its key to its file on disk. Keys and the engine identity are
// compared with digests made by the shell tools sha256sum and zstd, so both must be installed
// where the tests run. sample() is the one review that the JSON, take-over and writing tests
// share, and its exact text is the golden string. A stored review is used again only for the same
// game, while a different engine identity merely marks it stale.
record::NodeId id_of(const char (&text)[9]) {
    record::NodeId id;
    // The parameter type takes exactly eight characters and the closing NUL; the NUL is not
    // copied.
    std::copy(text, text + 8, id.bytes.begin());
    return id;
}

TEST(ReviewCache, KeysMatchSha256sum) {
    // The bytes are printed as decimal character codes: 'a' is 97 and '1' is 49.
    EXPECT_EQ(node_id_debug_text(id_of("abcd1234")), "NodeId([97, 98, 99, 100, 49, 50, 51, 52])");
    EXPECT_EQ(review_game_key(std::nullopt, id_of("00000000")), "NodeId([48, 48, 48, 48, 48, 48, 48, 48])");
    // Only an absent id falls back to the node id; one that is present but empty is returned as it
    // is.
    EXPECT_EQ(review_game_key(std::string(), id_of("abcd1234")), "");
    EXPECT_EQ(review_settings_key(20, 1900, 4), kReviewSettingsKey);
    for (const std::string game : {"NodeId([97, 98, 99, 100, 49, 50, 51, 52])", "0190aa-key", ""}) {
        const std::string text = game + "|" + std::string(kReviewSettingsKey);
        // printf '%s' adds no newline and leaves the text uninterpreted, so exactly the bytes of
        // `text` are hashed.
        const std::string theirs = run("printf '%s' " + shell_quote(text) + " | sha256sum");
        // The key is the first 32 of the 64 hex digits.
        EXPECT_EQ(review_cache_key(game, kReviewSettingsKey), theirs.substr(0, 32)) << game;
    }
    EXPECT_EQ(base::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ReviewCache, EngineIdentityNamesTheNetworksTheEngineLoads) {
    const std::string nets = std::string(VELQA_SOURCE_DIR) + "/native/assets/networks/";
    auto digest = [&](const char* name) {
        // Hashes the unpacked network, so packing the same network differently leaves the identity
        // unchanged. sha256sum prints a file name after the digest, and the first 64 characters
        // cut it off.
        return run("zstd -q -d -c " + shell_quote(nets + name) + " | sha256sum").substr(0, 64);
    };
    EXPECT_EQ(review_engine_identity(), "{\"engine\":\"Tarsu B\",\"nnue_sha256\":\"" + digest("nnue.zst") +
                                            "\",\"policy_architecture\":\"global-attention-v1\",\"policy_sha256\":\"" +
                                            digest("policy.zst") + "\"}");
}

ReviewFile sample() {
    // from_start is not set here, yet the golden text has it as true, so the test also fixes that
    // default.
    ReviewFile f;
    f.engine = "{\"engine\":\"Tarsu B\"}";
    f.root_fen = kStartFen;
    f.moves = {"h2e2", "h9g7"};
    // Ply 0 has a score, a best move and a line; ply 2 has only a mate. Between them, cp, mate and
    // best each appear once with a value and once as null. Ply 1 is missing, since evaluations may
    // have gaps.
    f.evals[0] = SavedEval{35, std::nullopt, "h2e2", {SavedLine{{"h2e2", "h9g7"}, 35, std::nullopt, 12}}};
    f.evals[2] = SavedEval{std::nullopt, -3, std::nullopt, {}};
    return f;
}

TEST(ReviewCache, FileJsonGoldenAndReadBack) {
    const std::string golden =
        "{\"version\":1,\"engine\":\"{\\\"engine\\\":\\\"Tarsu B\\\"}\",\"root_fen\":\"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/"
        "P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 "
        "1\",\"from_start\":true,\"moves\":[\"h2e2\",\"h9g7\"],\"evals\":{\"0\":{\"cp\":"
        "35,\"mate\":null,\"best\":\"h2e2\",\"lines\":[{\"pv\":[\"h2e2\",\"h9g7\"],\"cp\":35,\"mate\":null,\"depth\":"
        "12}]},"
        "\"2\":{\"cp\":null,\"mate\":-3,\"best\":null,\"lines\":[]}}}";
    EXPECT_EQ(review_file_json(sample()), golden);
    EXPECT_EQ(parse_review_file(golden), sample());
    EXPECT_TRUE(base::parse_json(golden));

    // The reader also accepts arrays, with values in field order: in [null,2,"b0c2",...] the 2 is
    // the mate. The plies may come in any order, and one evaluation here is an object inside the
    // array form.
    auto arrays = parse_review_file(
        "[1,\"e\",\"f\",true,[\"h2e2\"],{\"1\":[null,2,\"b0c2\",[[[\"b0c2\"],null,null,null]]],\"0\":{\"lines\":[]}}]");
    ASSERT_TRUE(arrays) << arrays.error();
    EXPECT_EQ(arrays->evals.at(1).mate, 2);
    EXPECT_EQ(arrays->evals.at(1).lines.at(0).pv, (std::vector<std::string>{"b0c2"}));
    EXPECT_EQ(arrays->evals.at(0), SavedEval{});  // only "lines": no score, no best move

    struct Bad {
        std::string text;
        const char* error_start;
    } bad[] = {
        {golden + "x", "trailing characters"},
        {"{\"version\":1}", "missing field `engine`"},
        {"{\"version\":1,\"version\":1}", "duplicate field `version`"},
        {"[1,\"e\",\"f\",true,[],{\"0\":{\"cp\":1}}]", "missing field `lines`"},
        {"[1,\"e\",\"f\",true,[],{\"0\":{\"lines\":[{\"cp\":1}]}}]", "missing field `pv`"},
        {"[1,\"e\",\"f\",true,[],{\"x\":{\"lines\":[]}}]", "invalid ply `x`"},
        {"[1,\"e\",\"f\",true,[],{\"0\":7}]", "invalid type: integer `7`, expected struct SavedEval"},
        {"\"no\"", "invalid type: string \"no\", expected struct ReviewFile"},
    };
    for (const auto& b : bad) {
        auto r = parse_review_file(b.text);
        ASSERT_FALSE(r) << b.text;
        // Only the start is compared, so a message may go on after it, for example with a
        // position.
        EXPECT_TRUE(r.error().starts_with(b.error_start)) << r.error();
    }
}

TEST(ReviewCache, TakeOverAndWriting) {
    const auto s = sample();
    const std::string id = review_engine_identity();
    ReviewFile same = s;
    // Only the engine differs from the sample, so this is the one take-over here that must come
    // back fresh.
    same.engine = id;
    auto taken = take_over_review_file(same, kStartFen, s.moves, true, id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->evals, s.evals);
    EXPECT_FALSE(taken->stale);
    EXPECT_TRUE(take_over_review_file(s, kStartFen, s.moves, true, id)->stale);           // another identity
    EXPECT_FALSE(take_over_review_file(s, kStartFen, {"h2e2", "b9c7"}, true, s.engine));  // one move different
    // A stored game that merely begins with the same moves is not enough; the whole list must
    // match.
    EXPECT_FALSE(take_over_review_file(s, kStartFen, {"h2e2"}, true, s.engine));
    // The same position without the trailing FEN fields is refused too, as the start is compared
    // as text.
    EXPECT_FALSE(take_over_review_file(s, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w", s.moves,
                                       true, s.engine));
    EXPECT_FALSE(take_over_review_file(s, kStartFen, s.moves, false, s.engine));
    EXPECT_FALSE(take_over_review_file(std::nullopt, kStartFen, s.moves, true, s.engine));

    TempDir dir;
    // The data folder does not exist yet, so the write below has to create the folders on the way.
    const auto path = review_file_path(dir / "data", review_cache_key("k", kReviewSettingsKey));
    EXPECT_FALSE(read_review_file(path));
    ASSERT_TRUE(write_review_file(path, s));
    EXPECT_EQ(read_review_file(path), s);
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    // The mask drops the file type bits that st_mode also carries. Only the owner may open the
    // folder or read the file.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    write_file(path, std::vector<std::uint8_t>{'{', '}'});
    EXPECT_FALSE(read_review_file(path));  // unparsable: as if absent
    const auto blocked = dir / "plain" / "reviews" / "x.json";
    write_file(dir / "plain" / "reviews", std::vector<std::uint8_t>{'x'});  // a file where the folder goes
    // The folder cannot be created where a plain file has its name, and that has to come back as a
    // failed write.
    EXPECT_FALSE(write_review_file(blocked, s));
}

}  // namespace
}  // namespace velqa::app
