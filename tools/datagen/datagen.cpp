/*
 * Turns annotated games into training records and converts networks between a float form and the
 * quantised NNUE file. Game text is parsed into a GameRecord, which convert_game replays from the
 * start position, extracting features with the tables of catalogue_network. On the network side,
 * float dumps are read and written, quantise_network and unquantise_network map between the two
 * forms, and float_evaluate scores a position in doubles. These parts share one feature numbering,
 * position features first and relation features from kRelationBase on, and one set of scales, so a
 * change to either must reach them together.
 */
#include "datagen.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "ab-search/board.hpp"
#include "ab-search/driver.hpp"
#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/features.hpp"
#include "model-runtime/nnue_writer.hpp"

namespace velqa::datagen {

namespace {

// Eight bytes without a terminator, followed by the pair count at offset 8 and the stack count at
// offset 12; the floats begin at offset 16.
constexpr std::string_view kFloatMagic = "TSNF0001";

// Integer scales of the file (see the evaluator): transformer values x255, fc0 weights
// x128 on inputs x127, fc1 and fc2 weights x64 on inputs x127.
constexpr double kFtScale = 255.0;
// A layer's bias is added to products of weight and input, so it is scaled by both factors: an fc0
// bias of 1.0 is stored as 128 * 127 = 16256, an fc1 or fc2 bias of 1.0 as 64 * 127 = 8128.
constexpr double kFc0Scale = 128.0, kFc1Scale = 64.0, kFc2Scale = 64.0;
constexpr double kInputScale = 127.0;
// About 0.00874, so an fc2 output of 1.0, which is 8128 in integer units, is worth about 71 score
// units.
constexpr double kOutputScale = 9600.0 / 16384.0 / 16.0 * 100.0 / 419.0;  // per unit of v
// 134.08, so a PSQT value of 1.0 is stored as 134.
constexpr double kPsqtScale = 32.0 * 419.0 / 100.0;                       // per score unit
// Works out to exactly 127/128, so an input of 1.0 gives 0.9921875 and the cap at 1.0 is reached
// only at about 1.004.
constexpr double kSquareGain = 16256.0 * 16256.0 / 2097152.0 / 127.0;     // squared activation

// The words are views into s, so the text behind it must outlive them. Runs of blanks give no
// empty words, and a carriage return at the end of the line is dropped.
std::vector<std::string_view> split_spaces(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r' && s[j] != '\n') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// from_chars does not accept a leading plus, so it is removed first. The whole text must be used
// up: "12a" is refused, and so is a number too large for int. out may have been changed even when
// the result is false.
bool parse_int(std::string_view s, int& out) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

std::int8_t to_i8(float w, double scale) {
    return static_cast<std::int8_t>(std::clamp<long>(std::lround(double(w) * scale), -128, 127));
}
// Clamps while still a double, which holds both limits exactly; casting a value outside the int32
// range would be undefined.
std::int32_t to_i32(double v) {
    return static_cast<std::int32_t>(std::clamp<double>(std::round(v), -2147483648.0, 2147483647.0));
}

// Reads n floats; false when the dump is short.
bool take_floats(std::span<const std::uint8_t> bytes, std::size_t& pos, std::size_t n, std::vector<float>& out) {
    // Relies on pos never passing bytes.size(), so the subtraction cannot wrap. Testing before the
    // resize means a short dump does not cause a large allocation.
    if (bytes.size() - pos < 4 * n) return false;
    out.resize(n);
    // Copied as bytes because the data in the dump need not be aligned for float.
    if (n) std::memcpy(out.data(), bytes.data() + pos, 4 * n);
    pos += 4 * n;
    return true;
}

void put_floats(std::vector<std::uint8_t>& out, const std::vector<float>& v) {
    const std::size_t at = out.size();
    out.resize(at + 4 * v.size());
    if (!v.empty()) std::memcpy(out.data() + at, v.data(), 4 * v.size());
}

// Has no lower limit because the square is never negative: -0.5 gives about 0.248 here but 0 from
// clip_act. Each layer passes on both forms, so the sign of an output is not lost.
double square_act(double z) { return std::min(z * z * kSquareGain, 1.0); }
double clip_act(double z) { return std::clamp(z, 0.0, 1.0); }

}  // namespace

// Reads a result letter followed by plies of the form MOVE:SCORE. The moves are kept as text and
// are not checked here; convert_game does that against the board.
std::expected<GameRecord, std::string> parse_game_line(std::string_view line) {
    const auto words = split_spaces(line);
    if (words.empty() || words[0].size() != 1 || std::string_view("RBD").find(words[0][0]) == std::string_view::npos)
        return std::unexpected("game line must start with R, B or D");
    GameRecord g;
    g.result = words[0][0];
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        // Splits at the first colon, so a further colon lands in the score and is refused there.
        const auto colon = w.find(':');
        if (colon == std::string_view::npos) return std::unexpected("ply without score: " + std::string(w));
        Ply p;
        p.move = std::string(w.substr(0, colon));
        const std::string_view s = w.substr(colon + 1);
        int v = 0;
        // An "x" leaves the score empty. The ply is still kept because the replay needs its move,
        // but it produces no record.
        if (s == "x") {
        } else if (s.size() > 2 && s[0] == 'm' && (s[1] == '+' || s[1] == '-') && parse_int(s.substr(2), v)) {
            // Only the sign of a mate survives: "m+3" becomes score 1 with mate set and "m-2"
            // becomes -1. The distance is parsed just to reject malformed text.
            p.score = s[1] == '+' ? 1 : -1;
            p.mate = true;
        } else if (parse_int(s, v)) {
            p.score = v;
        } else {
            return std::unexpected("bad score: " + std::string(w));
        }
        g.plies.push_back(std::move(p));
    }
    return g;
}

// Builds the two feature catalogues that convert_game needs for extraction. The weights, biases
// and PSQT arrays get their full sizes but no trained values, so this network is not meant for
// evaluation.
std::unique_ptr<modelrt::NnueNetwork> catalogue_network() {
    auto net = std::make_unique<modelrt::NnueNetwork>();
    net->relation_catalogue = modelrt::WipedVec<std::uint16_t>(modelrt::kRelationCatalogueLen);
    net->position_catalogue = modelrt::WipedVec<std::uint16_t>(modelrt::kPositionCatalogueLen);
    modelrt::build_feature_catalogues(net->relation_catalogue.span(), net->position_catalogue.span());
    net->biases = modelrt::WipedVec<std::int32_t>(modelrt::kHalfDims);
    net->relation_weights = modelrt::WipedVec<std::int8_t>(modelrt::kRelationFeatures * modelrt::kHalfDims);
    net->relation_psqt = modelrt::WipedVec<std::int32_t>(modelrt::kRelationFeatures * modelrt::kPsqtBuckets);
    net->position_weights = modelrt::WipedVec<std::int8_t>(modelrt::kPositionFeatures * modelrt::kHalfDims);
    net->position_psqt = modelrt::WipedVec<std::int32_t>(modelrt::kPositionFeatures * modelrt::kPsqtBuckets);
    return net;
}

// Replays the game and writes one record per scored ply, describing the position before that ply's
// move. Records and features are gathered locally and appended only after the last move, so an
// illegal move returns an error and leaves out unchanged.
std::expected<void, std::string> convert_game(const modelrt::NnueNetwork& catalogue, const GameRecord& game,
                                              Converted& out) {
    absearch::EngineBoard board = absearch::start_board();
    std::vector<PositionRecord> records;
    std::vector<std::uint16_t> features;
    std::size_t skipped = 0;
    for (const Ply& ply : game.plies) {
        const auto move = absearch::parse_move_text(ply.move);
        absearch::MoveList legal;
        absearch::generate_legal_moves(board, false, legal);
        // Unscored plies are checked too, since the later positions depend on their moves.
        if (!move || !legal.contains(*move)) return std::unexpected("illegal move " + ply.move);
        if (ply.score) {
            const int stm = board.side_to_move;
            auto f = modelrt::extract_features(catalogue, board.mailbox, stm);
            // A position whose features cannot be extracted is counted and left out, but its move
            // is still played below so that the rest of the game can be used.
            if (!f) {
                ++skipped;
            } else {
                PositionRecord r{};
                // A mate becomes plus or minus 30000 and other scores are clamped to the same
                // range, so a score of 45000 is stored as 30000 and fits 16 bits. The sign is kept
                // as written in the game.
                r.score = static_cast<std::int16_t>(ply.mate ? (*ply.score > 0 ? 30000 : -30000)
                                                             : std::clamp(*ply.score, -30000, 30000));
                const int red = game.result == 'R' ? 1 : game.result == 'B' ? -1 : 0;
                // Turns the result to the side to move: with a Black win red is -1, which stays -1
                // when side 0 moves and becomes 1 when side 1 moves.
                r.result = static_cast<std::int8_t>(stm == 0 ? red : -red);
                // Counts of the mover and of the opponent. The stack choice takes them in this
                // order, so it depends on who is to move.
                const auto& cu = f->counts[stm];
                const auto& ct = f->counts[1 - stm];
                r.stack = static_cast<std::uint8_t>(modelrt::choose_layer_stack(
                    cu[modelrt::kRook], ct[modelrt::kRook], cu[modelrt::kCannon] + cu[modelrt::kHorse],
                    ct[modelrt::kCannon] + ct[modelrt::kHorse]));
                // Appends one perspective's features, position features first and relation
                // features shifted by kRelationBase so that the two ranges do not collide, and
                // returns how many were added.
                const auto add = [&](const modelrt::PerspectiveFeatures& pf) {
                    for (std::uint32_t x : pf.position_features) features.push_back(static_cast<std::uint16_t>(x));
                    for (std::uint32_t x : pf.relation_features)
                        features.push_back(static_cast<std::uint16_t>(kRelationBase + x));
                    return static_cast<std::uint16_t>(pf.position_features.size() + pf.relation_features.size());
                };
                // The order matters: features of all records share one flat list and a record
                // keeps only its two counts, so a reader has to walk them as us, then them, record
                // after record.
                r.n_us = add(f->us);
                r.n_them = add(f->them);
                r.stm = static_cast<std::uint8_t>(stm);
                // Capped so that the clock fits into one byte.
                r.halfmove = static_cast<std::uint8_t>(std::min<std::uint32_t>(board.halfmove_clock, 120));
                // Counts entries equal to the current key, going back two at a time from the
                // latest so that the same side is to move, and stops at three. With five entries
                // it visits the fifth, third and first; the index then becomes 0 instead of
                // wrapping below zero.
                int reps = 0;
                const std::size_t n = board.key_history.size();
                for (std::size_t idx = n; idx >= 1 && reps < 3; idx = idx >= 2 ? idx - 2 : 0)
                    if (board.key_history[idx - 1] == board.key) ++reps;
                r.reps = static_cast<std::uint8_t>(reps);
                r.in_check = absearch::side_in_check(board, board.side_to_move) ? 1 : 0;
                r.from = static_cast<std::uint8_t>(absearch::move_from(*move));
                r.to = static_cast<std::uint8_t>(absearch::move_to(*move));
                // Read while the captured piece is still on the board, and after r.to is set,
                // which it uses as the index.
                r.capture = board.mailbox[r.to] != modelrt::kEngineEmpty ? 1 : 0;
                r.flags = ply.mate ? kMate : kScored;
                r.material = static_cast<std::int16_t>(
                    std::clamp(modelrt::material_evaluation(board.mailbox, stm), -30000, 30000));
                // The 90 points of the board as they stand before the move.
                std::memcpy(r.mailbox, board.mailbox.data(), 90);
                records.push_back(r);
            }
        }
        // Must stay after the recording above, and runs for unscored and skipped plies as well.
        absearch::engine_make_move(board, *move);
    }
    out.records.insert(out.records.end(), records.begin(), records.end());
    out.features.insert(out.features.end(), features.begin(), features.end());
    out.skipped += skipped;
    return {};
}

// Accepts only a dump of the exact length that its header implies; both a short one and one with
// extra bytes are refused.
std::expected<FloatNetwork, std::string> read_float_network(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 16 || std::memcmp(bytes.data(), kFloatMagic.data(), 8) != 0)
        return std::unexpected("not a float network dump");
    FloatNetwork n;
    std::uint32_t stacks = 0;
    std::memcpy(&n.pairs, bytes.data() + 8, 4);
    std::memcpy(&stacks, bytes.data() + 12, 4);
    // Limits the sizes before they are multiplied, so a damaged header cannot ask for huge arrays.
    // One stack means that the same layers serve each bucket.
    if (n.pairs == 0 || n.pairs > 512 || (stacks != 1 && stacks != 16))
        return std::unexpected("float network dump has bad sizes");
    const std::size_t w = 2 * std::size_t(n.pairs);
    std::size_t pos = 16;
    // The arrays have no lengths or tags of their own, so this order must match
    // write_float_network. The && chain stops at the first array that is too short.
    bool ok = take_floats(bytes, pos, w, n.ft_b) && take_floats(bytes, pos, kFeatureCount * w, n.ft_w) &&
              take_floats(bytes, pos, kFeatureCount, n.psqt);
    n.stacks.resize(stacks);
    for (FloatStack& s : n.stacks)
        ok = ok && take_floats(bytes, pos, 32 * w, s.fc0_w) && take_floats(bytes, pos, 32, s.fc0_b) &&
             take_floats(bytes, pos, 32 * 64, s.fc1_w) && take_floats(bytes, pos, 32, s.fc1_b) &&
             take_floats(bytes, pos, 128, s.fc2_w) && take_floats(bytes, pos, 1, s.fc2_b);
    if (!ok) return std::unexpected("float network dump is truncated");
    if (pos != bytes.size()) return std::unexpected("float network dump has trailing bytes");
    return n;
}

// Writes the layout that read_float_network expects. Lengths are not stored, so the arrays must
// already have the sizes that follow from pairs.
std::vector<std::uint8_t> write_float_network(const FloatNetwork& n) {
    std::vector<std::uint8_t> out(kFloatMagic.begin(), kFloatMagic.end());
    modelrt::append_u32le(out, n.pairs);
    modelrt::append_u32le(out, static_cast<std::uint32_t>(n.stacks.size()));
    put_floats(out, n.ft_b);
    put_floats(out, n.ft_w);
    put_floats(out, n.psqt);
    for (const FloatStack& s : n.stacks) {
        put_floats(out, s.fc0_w);
        put_floats(out, s.fc0_b);
        put_floats(out, s.fc1_w);
        put_floats(out, s.fc1_b);
        put_floats(out, s.fc2_w);
        put_floats(out, s.fc2_b);
    }
    return out;
}

// Scales, rounds and saturates the float weights into the file's integers, so values outside the
// integer range are changed. A network with fewer than 512 pairs is spread over the full width,
// and the lanes it does not use stay zero.
std::expected<std::vector<std::uint8_t>, std::string> quantise_network(const FloatNetwork& n,
                                                                       const std::string& description) {
    const std::size_t h = n.pairs, w = 2 * h;
    if (h == 0 || h > 512 || n.ft_b.size() != w || n.ft_w.size() != kFeatureCount * w ||
        n.psqt.size() != kFeatureCount || (n.stacks.size() != 1 && n.stacks.size() != 16))
        return std::unexpected("float network has bad sizes");
    // Maps a float lane to its place in the file, where the second half starts at 512 whatever h
    // is: with h = 256, lane 300 becomes 512 + 44 = 556. The same map serves the accumulator,
    // whose halves are multiplied pairwise, and the fc0 inputs, whose halves are the two sides.
    const auto dim = [h](std::size_t j) { return j < h ? j : 512 + (j - h); };
    modelrt::NnueFileContents c;
    c.description = description;
    c.biases.assign(modelrt::kHalfDims, 0);
    // Stored in 32 bits but held to the 16-bit range.
    for (std::size_t j = 0; j < w; ++j) c.biases[dim(j)] = std::clamp(to_i32(n.ft_b[j] * kFtScale), -32768, 32767);
    c.position_weights.assign(modelrt::kPositionFeatures * modelrt::kHalfDims, 0);
    c.relation_weights.assign(modelrt::kRelationFeatures * modelrt::kHalfDims, 0);
    c.position_psqt.assign(modelrt::kPositionFeatures * modelrt::kPsqtBuckets, 0);
    c.relation_psqt.assign(modelrt::kRelationFeatures * modelrt::kPsqtBuckets, 0);
    for (std::size_t f = 0; f < kFeatureCount; ++f) {
        const bool rel = f >= kRelationBase;
        // Index within its own table, as the file keeps relation and position features apart while
        // the float form has them in one run.
        const std::size_t g = rel ? f - kRelationBase : f;
        std::int8_t* dst = (rel ? c.relation_weights.data() : c.position_weights.data()) + g * modelrt::kHalfDims;
        for (std::size_t j = 0; j < w; ++j) dst[dim(j)] = to_i8(n.ft_w[f * w + j], kFtScale);
        std::int32_t* ps = (rel ? c.relation_psqt.data() : c.position_psqt.data()) + g * modelrt::kPsqtBuckets;
        // The float form has one PSQT value per feature, so it is repeated in each bucket.
        // unquantise_network relies on this when it refuses buckets that differ.
        std::fill(ps, ps + modelrt::kPsqtBuckets, to_i32(n.psqt[f] * kPsqtScale));
    }
    for (std::size_t k = 0; k < modelrt::kLayerStacks; ++k) {
        // A single stack is copied to each bucket; otherwise bucket k takes stack k.
        const FloatStack& s = n.stacks[n.stacks.size() == 1 ? 0 : k];
        // The check at the top covers only the transformer arrays, so each stack's sizes are
        // tested before they are indexed.
        if (s.fc0_w.size() != 32 * w || s.fc0_b.size() != 32 || s.fc1_w.size() != 32 * 64 || s.fc1_b.size() != 32 ||
            s.fc2_w.size() != 128 || s.fc2_b.size() != 1)
            return std::unexpected("float network layer has bad sizes");
        modelrt::NnueStackContents& o = c.stacks[k];
        // Rows have the file's full width, and the zeros left in unused lanes keep those inputs
        // from adding anything.
        o.fc0_weights.assign(32 * modelrt::kFc0Inputs, 0);
        o.fc0_biases.resize(32);
        for (std::size_t r = 0; r < 32; ++r) {
            for (std::size_t j = 0; j < w; ++j)
                o.fc0_weights[r * modelrt::kFc0Inputs + dim(j)] = to_i8(s.fc0_w[r * w + j], kFc0Scale);
            o.fc0_biases[r] = to_i32(s.fc0_b[r] * kFc0Scale * kInputScale);
        }
        o.fc1_weights.resize(32 * 64);
        o.fc1_biases.resize(32);
        for (std::size_t i = 0; i < 32 * 64; ++i) o.fc1_weights[i] = to_i8(s.fc1_w[i], kFc1Scale);
        for (std::size_t r = 0; r < 32; ++r) o.fc1_biases[r] = to_i32(s.fc1_b[r] * kFc1Scale * kInputScale);
        o.fc2_weights.resize(128);
        for (std::size_t i = 0; i < 128; ++i) o.fc2_weights[i] = to_i8(s.fc2_w[i], kFc2Scale);
        o.fc2_biases = {to_i32(s.fc2_b[0] * kFc2Scale * kInputScale)};
    }
    return modelrt::encode_nnue(c);
}

// Reverses quantise_network up to what rounding and saturation have already lost. The pair count
// is not stored as such but found with count_active_pairs.
std::expected<FloatNetwork, std::string> unquantise_network(std::span<const std::uint8_t> file) {
    auto loaded = modelrt::load_nnue_network(file);
    if (!loaded) return std::unexpected(loaded.error());
    const modelrt::NnueNetwork& net = *loaded;
    const std::size_t h = modelrt::count_active_pairs(net), w = 2 * h;
    if (h == 0) return std::unexpected("network has no used accumulator pairs");
    const auto dim = [h](std::size_t j) { return j < h ? j : 512 + (j - h); };
    // Tells which file lanes the float form can hold: with h = 256 these are 0 to 255 and 512 to
    // 767.
    const auto used = [h](std::size_t d) { return d < h || (d >= 512 && d < 512 + h); };
    // What a float network cannot hold is refused before its large arrays are filled.
    for (const auto* psqt : {&net.position_psqt, &net.relation_psqt})
        for (std::size_t i = 0; i < psqt->size(); ++i)
            if ((*psqt)[i] != (*psqt)[i - i % modelrt::kPsqtBuckets])
                return std::unexpected("network has PSQT buckets that differ");
    // Weights on unused lanes have no place in the float form. Dropping a non-zero one would
    // silently change the network, so it is refused.
    for (const modelrt::LayerStack& l : net.layer_stacks)
        for (std::size_t i = 0; i < l.fc0.weights.size(); ++i)
            if (!used(i % modelrt::kFc0Inputs) && l.fc0.weights[i] != 0)
                return std::unexpected("network's fc0 reads lanes past the used pairs");

    FloatNetwork n;
    n.pairs = static_cast<std::uint32_t>(h);
    n.ft_b.resize(w);
    for (std::size_t j = 0; j < w; ++j) n.ft_b[j] = float(net.biases[dim(j)] / kFtScale);
    n.ft_w.resize(kFeatureCount * w);
    n.psqt.resize(kFeatureCount);
    for (std::size_t f = 0; f < kFeatureCount; ++f) {
        const bool rel = f >= kRelationBase;
        const std::size_t g = rel ? f - kRelationBase : f;
        const std::int8_t* src = (rel ? net.relation_weights : net.position_weights).data() + g * modelrt::kHalfDims;
        for (std::size_t j = 0; j < w; ++j) n.ft_w[f * w + j] = float(src[dim(j)] / kFtScale);
        // Reads only the first bucket, which is enough because the check above has shown the
        // others to be equal.
        n.psqt[f] = float((rel ? net.relation_psqt : net.position_psqt)[g * modelrt::kPsqtBuckets] / kPsqtScale);
    }
    const auto& stacks = net.layer_stacks;
    const auto same = [](const modelrt::FcLayer& a, const modelrt::FcLayer& b) {
        return std::ranges::equal(a.weights.span(), b.weights.span()) &&
               std::ranges::equal(a.biases.span(), b.biases.span());
    };
    // Finds out whether the stacks are identical to the first. If so a single one is returned,
    // which undoes the copying in quantise_network.
    const bool one = std::all_of(stacks.begin(), stacks.end(), [&](const modelrt::LayerStack& s) {
        return same(s.fc0, stacks[0].fc0) && same(s.fc1, stacks[0].fc1) && same(s.fc2, stacks[0].fc2);
    });
    for (std::size_t k = 0; k < (one ? 1 : stacks.size()); ++k) {
        const modelrt::LayerStack& l = stacks[k];
        FloatStack s;
        for (std::size_t r = 0; r < 32; ++r)
            for (std::size_t j = 0; j < w; ++j)
                s.fc0_w.push_back(float(l.fc0.weights[r * modelrt::kFc0Inputs + dim(j)] / kFc0Scale));
        for (std::size_t r = 0; r < 32; ++r) s.fc0_b.push_back(float(l.fc0.biases[r] / (kFc0Scale * kInputScale)));
        for (std::size_t i = 0; i < 32 * 64; ++i) s.fc1_w.push_back(float(l.fc1.weights[i] / kFc1Scale));
        for (std::size_t r = 0; r < 32; ++r) s.fc1_b.push_back(float(l.fc1.biases[r] / (kFc1Scale * kInputScale)));
        for (std::size_t i = 0; i < 128; ++i) s.fc2_w.push_back(float(l.fc2.weights[i] / kFc2Scale));
        s.fc2_b.push_back(float(l.fc2.biases[0] / (kFc2Scale * kInputScale)));
        n.stacks.push_back(std::move(s));
    }
    return n;
}

// Scores a position from the view of us, without the rounding of the integer network. Both lists
// use the shared feature numbering. stack is ignored when the network has only one.
double float_evaluate(const FloatNetwork& n, int stack, std::span<const std::uint16_t> us,
                      std::span<const std::uint16_t> them) {
    const std::size_t h = n.pairs, w = 2 * h;
    const FloatStack& s = n.stacks[n.stacks.size() == 1 ? 0 : std::size_t(stack)];
    std::vector<double> x(w);
    double psqt = 0.0;
    for (int side = 0; side < 2; ++side) {
        const auto feats = side == 0 ? us : them;
        std::vector<double> acc(n.ft_b.begin(), n.ft_b.end());
        for (std::uint16_t f : feats) {
            for (std::size_t j = 0; j < w; ++j) acc[j] += n.ft_w[std::size_t(f) * w + j];
            // The opponent's features count negatively, so a feature present in both lists cancels
            // out of this sum.
            psqt += side == 0 ? n.psqt[f] : -n.psqt[f];
        }
        // Each pair gives one value, the product of lane j and lane h + j after clipping. The side
        // to move fills the first h inputs and the opponent the next h.
        for (std::size_t j = 0; j < h; ++j) x[side * h + j] = clip_act(acc[j]) * clip_act(acc[h + j]);
    }
    std::array<double, 32> z0{}, z1{};
    // Four blocks of 32: fc0 squared, fc0 clipped, fc1 squared, fc1 clipped. fc1 reads the first
    // 64 and fc2 all 128, so the loops must run in this order.
    std::array<double, 128> a{};
    for (std::size_t r = 0; r < 32; ++r) {
        double v = s.fc0_b[r];
        for (std::size_t j = 0; j < w; ++j) v += s.fc0_w[r * w + j] * x[j];
        z0[r] = v;
        a[r] = square_act(v);
        a[32 + r] = clip_act(v);
    }
    for (std::size_t r = 0; r < 32; ++r) {
        double v = s.fc1_b[r];
        for (std::size_t i = 0; i < 64; ++i) v += s.fc1_w[r * 64 + i] * a[i];
        z1[r] = v;
        a[64 + r] = square_act(v);
        a[96 + r] = clip_act(v);
    }
    double z2 = s.fc2_b[0];
    for (std::size_t i = 0; i < 128; ++i) z2 += s.fc2_w[i] * a[i];
    // The raw fc0 outputs 30 and 31 also reach the result directly through their difference. The
    // two terms have different integer scales, 8128 for fc2 and 16256 for fc0, so each is scaled
    // by its own before they are added.
    const double v = z2 * kFc2Scale * kInputScale + (z0[30] - z0[31]) * kFc0Scale * kInputScale;
    // psqt is added after the scaling because it is already in score units.
    return v * kOutputScale + psqt;
}

}  // namespace velqa::datagen
