#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "ab-search/board.hpp"
#include "ab-search/driver.hpp"
#include "ab-search/fen.hpp"
#include "datagen.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/features.hpp"
#include "model-runtime/nnue_writer.hpp"

using namespace velqa::datagen;

namespace {

const modelrt::NnueNetwork& catalogue() {
    static const auto net = catalogue_network();
    return *net;
}

GameRecord parse(std::string_view line) {
    auto g = parse_game_line(line);
    EXPECT_TRUE(g.has_value()) << line;
    return g.value_or(GameRecord{});
}

// Board after the given moves from the start position.
absearch::EngineBoard replay(std::initializer_list<std::string_view> moves) {
    absearch::EngineBoard b = absearch::start_board();
    for (auto m : moves) absearch::engine_make_move(b, *absearch::parse_move_text(m));
    return b;
}

// Random float weights in the trainer's ranges.
FloatNetwork random_float_network(std::uint32_t pairs, std::size_t stacks, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    FloatNetwork n;
    n.pairs = pairs;
    const std::size_t w = 2 * pairs;
    n.ft_b.resize(w);
    for (auto& x : n.ft_b) x = 0.3f + 0.2f * u(rng);
    n.ft_w.resize(kFeatureCount * w);
    for (auto& x : n.ft_w) x = 0.08f * u(rng);
    n.psqt.resize(kFeatureCount);
    for (auto& x : n.psqt) x = 40.0f * u(rng);
    n.stacks.resize(stacks);
    for (FloatStack& s : n.stacks) {
        // Scaled by width: fc0's sums stay in a trained network's range, where the integer
        // layers follow the float ones (wider unscaled sums saturate).
        for (std::size_t i = 0; i < 32 * w; ++i) s.fc0_w.push_back(0.5f * std::sqrt(16.0f / float(w)) * u(rng));
        for (int i = 0; i < 32; ++i) s.fc0_b.push_back(0.3f * u(rng));
        for (int i = 0; i < 32 * 64; ++i) s.fc1_w.push_back(0.3f * u(rng));
        for (int i = 0; i < 32; ++i) s.fc1_b.push_back(0.3f * u(rng));
        for (int i = 0; i < 128; ++i) s.fc2_w.push_back(u(rng));
        s.fc2_b.push_back(u(rng));
    }
    return n;
}

}  // namespace

TEST(DatagenGameLine, ReadsResultScoresAndMates) {
    const GameRecord g = parse("B h2e2:x h9g7:-35 b0c2:m-2 b9c7:+12");
    EXPECT_EQ(g.result, 'B');
    ASSERT_EQ(g.plies.size(), 4u);
    EXPECT_FALSE(g.plies[0].score);
    EXPECT_EQ(*g.plies[1].score, -35);
    EXPECT_TRUE(g.plies[2].mate);
    EXPECT_EQ(*g.plies[2].score, -1);
    EXPECT_EQ(*g.plies[3].score, 12);
    for (const char* bad : {"", "X h2e2:1", "R h2e2", "R h2e2:abc", "R h2e2:m3"})
        EXPECT_FALSE(parse_game_line(bad).has_value()) << bad;
}

TEST(DatagenConvert, RecordsMatchTheEngineFeatureSet) {
    Converted c;
    ASSERT_TRUE(convert_game(catalogue(), parse("B h2e2:x h9g7:40 h0g2:x i9h9:x e2e6:m+1"), c));
    ASSERT_EQ(c.records.size(), 2u);
    // Black to move after h2e2; Black won, so the side to move's result is +1.
    const PositionRecord& r0 = c.records[0];
    EXPECT_EQ(r0.stm, 1);
    EXPECT_EQ(r0.result, 1);
    EXPECT_EQ(r0.score, 40);
    EXPECT_EQ(r0.flags, kScored);
    EXPECT_EQ(r0.from, *absearch::parse_move_text("h9g7") / 90);
    EXPECT_EQ(r0.to, *absearch::parse_move_text("h9g7") % 90);
    EXPECT_EQ(r0.capture, 0);
    EXPECT_EQ(c.records[1].flags, kMate);
    EXPECT_EQ(c.records[1].score, 30000);
    EXPECT_EQ(c.records[1].result, -1);
    EXPECT_EQ(c.records[1].capture, 1);  // the cannon takes the soldier

    const absearch::EngineBoard b = replay({"h2e2"});
    auto f = modelrt::extract_features(catalogue(), b.mailbox, 1);
    ASSERT_TRUE(f);
    ASSERT_EQ(r0.n_us, f->us.position_features.size() + f->us.relation_features.size());
    std::vector<std::uint16_t> us(c.features.begin(), c.features.begin() + r0.n_us);
    std::vector<std::uint16_t> want;
    for (auto x : f->us.position_features) want.push_back(std::uint16_t(x));
    for (auto x : f->us.relation_features) want.push_back(std::uint16_t(kRelationBase + x));
    EXPECT_EQ(us, want);
    EXPECT_EQ(r0.material, modelrt::material_evaluation(b.mailbox, 1));
    EXPECT_EQ(0, std::memcmp(r0.mailbox, b.mailbox.data(), 90));
    EXPECT_EQ(c.features.size(), std::size_t(r0.n_us + r0.n_them + c.records[1].n_us + c.records[1].n_them));
}

TEST(DatagenConvert, IllegalMoveDropsTheWholeGame) {
    Converted c;
    EXPECT_FALSE(convert_game(catalogue(), parse("R h2e2:5 h9h5:3"), c));
    EXPECT_TRUE(c.records.empty());
    EXPECT_TRUE(c.features.empty());
}

// A quantised network must evaluate as the trainer's float model, within rounding.
// Shapes: pairs within the engine's first block of 32, and pairs that need a second block (the
// evaluator skips blocks past the used pairs, so a wider network runs other lanes).
TEST(DatagenExport, QuantisedNetworkFollowsTheFloatModel) {
    for (const auto& [pairs, stacks] : {std::pair<std::uint32_t, std::size_t>{8, 16}, {40, 1}}) {
        SCOPED_TRACE(testing::Message() << pairs << " pairs, " << stacks << " stacks");
        const FloatNetwork n = random_float_network(pairs, stacks, 7);
        auto round_trip = read_float_network(write_float_network(n));
        ASSERT_TRUE(round_trip);
        EXPECT_EQ(round_trip->ft_w, n.ft_w);
        auto bytes = quantise_network(*round_trip, "test");
        ASSERT_TRUE(bytes);
        auto net = modelrt::load_nnue_network(*bytes);
        ASSERT_TRUE(net) << net.error();

        Converted c;
        ASSERT_TRUE(convert_game(
            catalogue(), parse("D h2e2:1 h9g7:1 h0g2:1 i9h9:1 i0h0:1 b9c7:1 c3c4:1 h7i7:1 h0h6:1 c6c5:1 e2e6:1"), c));
        std::size_t at = 0;
        for (const PositionRecord& r : c.records) {
            std::array<std::uint8_t, 90> board;
            std::memcpy(board.data(), r.mailbox, 90);
            const auto engine = modelrt::evaluate_board_full(*net, board, r.stm);
            ASSERT_TRUE(engine);
            const double f = float_evaluate(n, r.stack, {c.features.data() + at, r.n_us},
                                            {c.features.data() + at + r.n_us, r.n_them});
            at += r.n_us + r.n_them;
            EXPECT_NEAR(double(*engine), f, 4.0 + 0.03 * std::abs(f)) << "stack " << int(r.stack);
        }
        // Damaged dumps are refused, not read half-way.
        auto dump = write_float_network(n);
        dump.pop_back();
        EXPECT_FALSE(read_float_network(dump));
        dump.push_back(0);
        dump.push_back(0);
        EXPECT_FALSE(read_float_network(dump));
    }
}

// Training goes on from a shipped file: its float weights quantise to the same bytes.
TEST(DatagenImport, NetworkFileQuantisesBackToItsBytes) {
    struct Case {
        std::uint32_t pairs;
        std::size_t stacks;
        std::uint32_t read_pairs;  // count_active_pairs rounds up to 32
    };
    for (const Case& k : {Case{32, 1, 32}, Case{8, 16, 32}, Case{64, 1, 64}}) {
        const auto bytes = quantise_network(random_float_network(k.pairs, k.stacks, 11), "a network");
        ASSERT_TRUE(bytes);
        const auto back = unquantise_network(*bytes);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->pairs, k.read_pairs);
        EXPECT_EQ(back->stacks.size(), k.stacks);
        const auto again = quantise_network(*back, "a network");
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == *bytes) << k.pairs << " pairs, " << k.stacks << " stacks";
    }
}

// What no float network holds is refused rather than read in part.
TEST(DatagenImport, RefusesWeightsAFloatNetworkCannotHold) {
    modelrt::NnueFileContents c = modelrt::random_nnue_contents({});
    EXPECT_FALSE(unquantise_network(modelrt::encode_nnue(c)));  // PSQT buckets differ
    for (auto* psqt : {&c.position_psqt, &c.relation_psqt})
        for (std::size_t i = 0; i < psqt->size(); ++i) (*psqt)[i] = (*psqt)[i - i % modelrt::kPsqtBuckets];
    // Only the first 32 pairs in use, but fc0 still reads the rest.
    const auto unused = [](std::size_t d) { return d % 512 >= 32; };
    for (std::size_t d = 0; d < modelrt::kHalfDims; ++d)
        if (unused(d)) c.biases[d] = 0;
    for (auto* weights : {&c.position_weights, &c.relation_weights})
        for (std::size_t i = 0; i < weights->size(); ++i)
            if (unused(i % modelrt::kHalfDims)) (*weights)[i] = 0;
    EXPECT_FALSE(unquantise_network(modelrt::encode_nnue(c)));
    for (auto& s : c.stacks)
        for (std::size_t i = 0; i < s.fc0_weights.size(); ++i)
            if (unused(i % modelrt::kFc0Inputs)) s.fc0_weights[i] = 0;
    const auto back = unquantise_network(modelrt::encode_nnue(c));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->pairs, 32u);
}
