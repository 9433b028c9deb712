/*
 * Turns the bytes of a network file into an NnueNetwork and clears weight memory again. After the
 * fixed 12-byte header, one Cursor moves through the input strictly in file order, and a failing
 * reader step hands up an error text that ends the load. Once the input is used up, the loader
 * builds the feature catalogues and scans the weights for parts that later work may skip. The
 * wiping routines serve the destructor and the move assignment as well as other callers.
 */
#include "model-runtime/nnue.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "model-runtime/features.hpp"
#include "velqa-base/wipe.hpp"

namespace modelrt {

namespace {

constexpr const char* kTruncated = "truncated NNUE";
constexpr const char* kUnsupported = "unsupported NNUE format/hash";

// The caller must have checked that four bytes are present. Assembling by shifts makes the result
// independent of host byte order and alignment: FA 8A 44 6A gives 0x6A448AFA.
std::uint32_t read_u32le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::expected<std::uint32_t, std::string> take_u32(Cursor& c) {
    auto b = take_bytes(c, 4);
    if (!b) return std::unexpected(b.error());
    return read_u32le(b->data());
}

// Whether n more bytes are present, without taking them.
std::expected<void, std::string> need(const Cursor& c, std::size_t n) {
    Cursor probe = c;
    if (auto b = take_bytes(probe, n); !b) return std::unexpected(b.error());
    return {};
}

}  // namespace

NnueNetwork& NnueNetwork::operator=(NnueNetwork&& o) noexcept {
    // The self-check is essential: the wipe comes first, so assigning a network to itself would
    // otherwise erase the weights it is meant to keep.
    if (this != &o) {
        wipe_nnue_network(*this);
        biases = std::move(o.biases);
        relation_weights = std::move(o.relation_weights);
        relation_psqt = std::move(o.relation_psqt);
        position_weights = std::move(o.position_weights);
        position_psqt = std::move(o.position_psqt);
        layer_stacks = std::move(o.layer_stacks);
        relation_catalogue = std::move(o.relation_catalogue);
        position_catalogue = std::move(o.position_catalogue);
        active_pairs = o.active_pairs;
        uses_relations = o.uses_relations;
        relation_rows_used = o.relation_rows_used;
    }
    return *this;
}

NnueNetwork::~NnueNetwork() { wipe_nnue_network(*this); }

std::expected<std::span<const std::uint8_t>, std::string> take_bytes(Cursor& c, std::size_t n) noexcept {
    // Tested before the addition below, which could otherwise wrap round and pass the length
    // check. On either error the cursor stays where it was; on success the span points into the
    // input, so it is valid only as long as those bytes are.
    if (n > std::numeric_limits<std::size_t>::max() - c.pos) return std::unexpected("size overflow");
    if (c.pos + n > c.data.size()) return std::unexpected(kTruncated);
    auto out = c.data.subspan(c.pos, n);
    c.pos += n;
    return out;
}

std::expected<void, std::string> expect_hash(Cursor& c, std::uint32_t expected) noexcept {
    auto v = take_u32(c);
    if (!v) return std::unexpected(v.error());
    if (*v != expected) return std::unexpected(kUnsupported);
    return {};
}

// The expected count comes from the size of out, not from the file; the stored length only bounds
// the payload. After an error, out may already hold some decoded values, so the caller has to
// discard it.
std::expected<void, std::string> read_leb128_block(Cursor& c, std::span<std::int32_t> out) noexcept {
    auto magic = take_bytes(c, kLeb128Magic.size());
    if (!magic) return std::unexpected(magic.error());
    if (std::memcmp(magic->data(), kLeb128Magic.data(), kLeb128Magic.size()) != 0)
        return std::unexpected("invalid signed block");
    auto len = take_u32(c);
    if (!len) return std::unexpected(len.error());
    auto payload = take_bytes(c, *len);
    if (!payload) return std::unexpected(payload.error());

    const std::uint8_t* p = payload->data();
    const std::size_t n = payload->size();
    std::size_t at = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int64_t value = 0;
        int k = 0;
        std::uint8_t byte = 0;
        do {
            if (at >= n) return std::unexpected(kTruncated);
            byte = p[at++];
            // Each byte carries seven bits, lowest group first, and its top bit says that another
            // follows. For B8 7E the groups are 56 and 126, giving 56 + 126 * 128 = 16184 before
            // the sign is applied.
            value |= std::int64_t(byte & 0x7F) << (7 * k);
            ++k;
            // Five groups make 35 bits, enough for an i32. Refusing a sixth also keeps the shifts
            // well inside the 64-bit accumulator.
            if (k == 5 && (byte & 0x80)) return std::unexpected("signed block overflow");
        } while (byte & 0x80);
        // Bit 6 of the last byte is the sign. In the example above k is 2 and the bit is set, so
        // 16184 - 16384 = -200.
        if (byte & 0x40) value -= std::int64_t(1) << (7 * k);
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return std::unexpected("signed value overflow");
        out[i] = static_cast<std::int32_t>(value);
    }
    // Having enough values is not sufficient: the payload must end exactly with the last one, or
    // the stored length and the expected count disagree.
    if (at != n) return std::unexpected("signed block has trailing bytes");
    return {};
}

std::expected<void, std::string> read_raw_weights(Cursor& c, std::span<std::int8_t> out) noexcept {
    auto b = take_bytes(c, out.size());
    if (!b) return std::unexpected(b.error());
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), b->data(), out.size());
    return {};
}

std::expected<void, std::string> read_fc_layer(Cursor& c, std::uint32_t inputs, std::uint32_t outputs,
                                               FcLayer& out) noexcept {
    out.inputs = inputs;
    out.outputs = outputs;
    out.biases = WipedVec<std::int32_t>(outputs);
    // These biases are plain 4-byte little-endian integers, unlike the transformer biases, which
    // come as a LEB128 block.
    auto b = take_bytes(c, std::size_t(outputs) * 4);
    if (!b) return std::unexpected(b.error());
    for (std::uint32_t o = 0; o < outputs; ++o)
        out.biases[o] = static_cast<std::int32_t>(read_u32le(b->data() + 4 * o));
    out.weights = WipedVec<std::int8_t>(std::size_t(inputs) * outputs);
    if (auto r = read_raw_weights(c, out.weights.span()); !r) return r;
    // Cleared first so that a layer object read into twice cannot keep the packed copy of its
    // former shape.
    out.packed = WipedVec<std::int8_t>();
    if (inputs % 4 == 0 && outputs % 4 == 0) {
        out.packed = WipedVec<std::int8_t>(std::size_t(inputs) * outputs);
        // Four consecutive inputs of one output lie side by side, followed by the same four inputs
        // of the next output. With 64 inputs and 32 outputs, input 5 of output 3 moves from
        // weights[197] to packed[(1 * 32 + 3) * 4 + 1] = packed[141]. The 128 -> 1 layer fails the
        // test above and stays unpacked.
        for (std::uint32_t o = 0; o < outputs; ++o)
            for (std::uint32_t i = 0; i < inputs; ++i)
                out.packed[((i / 4) * std::size_t(outputs) + o) * 4 + i % 4] = out.weights[std::size_t(o) * inputs + i];
    }
    return {};
}

std::expected<NnueNetwork, std::string> load_nnue_network(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() > kNnueMaxFileBytes) return std::unexpected("NNUE size rejected");
    if (bytes.size() < 4) return std::unexpected(kTruncated);
    // Each header field is judged as soon as its bytes exist, so a 6-byte input with a wrong
    // version is reported as unsupported, while one with the right version is reported as
    // truncated.
    if (read_u32le(bytes.data()) != kNnueVersion) return std::unexpected(kUnsupported);
    if (bytes.size() < 8) return std::unexpected(kTruncated);
    if (read_u32le(bytes.data() + 4) != kNnueNetworkHash) return std::unexpected(kUnsupported);
    if (bytes.size() < 12) return std::unexpected(kTruncated);
    const std::uint32_t desc_len = read_u32le(bytes.data() + 8);
    if (desc_len > kNnueMaxDescription) return std::unexpected("oversized description");

    // The header was read directly, so the cursor starts behind its 12 bytes. The description is
    // stepped over without looking at its contents.
    Cursor c{bytes, 12};
    if (auto d = take_bytes(c, desc_len); !d) return std::unexpected(d.error());
    if (auto r = expect_hash(c, kNnueTransformerHash); !r) return std::unexpected(r.error());

    // Built up locally: on any failure its destructor wipes what was read so far.
    NnueNetwork net;
    net.biases = WipedVec<std::int32_t>(kHalfDims);
    if (auto r = read_leb128_block(c, net.biases.span()); !r) return std::unexpected(r.error());
    // The block reader accepts the full i32 range, but a bias must survive the round trip through
    // i16: 40000 would come back as -25536 and is refused.
    for (std::size_t i = 0; i < kHalfDims; ++i)
        if (net.biases[i] != static_cast<std::int16_t>(net.biases[i])) return std::unexpected("bias outside i16");

    // Raw blocks are checked for presence before their memory is taken, so a short file
    // costs no large allocation.
    if (auto r = need(c, kRelationFeatures * kHalfDims); !r) return std::unexpected(r.error());
    net.relation_weights = WipedVec<std::int8_t>(kRelationFeatures * kHalfDims);
    if (auto r = read_raw_weights(c, net.relation_weights.span()); !r) return std::unexpected(r.error());
    net.relation_psqt = WipedVec<std::int32_t>(kRelationFeatures * kPsqtBuckets);
    if (auto r = read_leb128_block(c, net.relation_psqt.span()); !r) return std::unexpected(r.error());
    if (auto r = need(c, kPositionFeatures * kHalfDims); !r) return std::unexpected(r.error());
    net.position_weights = WipedVec<std::int8_t>(kPositionFeatures * kHalfDims);
    if (auto r = read_raw_weights(c, net.position_weights.span()); !r) return std::unexpected(r.error());
    net.position_psqt = WipedVec<std::int32_t>(kPositionFeatures * kPsqtBuckets);
    if (auto r = read_leb128_block(c, net.position_psqt.span()); !r) return std::unexpected(r.error());

    // Reserving all stacks up front means that adding one never moves those already read.
    net.layer_stacks.reserve(kLayerStacks);
    for (std::size_t s = 0; s < kLayerStacks; ++s) {
        if (auto r = expect_hash(c, kNnueLayerStackHash); !r) return std::unexpected(r.error());
        LayerStack& st = net.layer_stacks.emplace_back();
        if (auto r = read_fc_layer(c, kFc0Inputs, kFc0Outputs, st.fc0); !r) return std::unexpected(r.error());
        if (auto r = read_fc_layer(c, kFc1Inputs, kFc1Outputs, st.fc1); !r) return std::unexpected(r.error());
        if (auto r = read_fc_layer(c, kFc2Inputs, kFc2Outputs, st.fc2); !r) return std::unexpected(r.error());
    }
    // The shapes are fixed, so a complete file ends exactly here; leftover bytes mean a different
    // layout.
    if (c.pos != bytes.size()) return std::unexpected("trailing NNUE bytes");

    net.relation_catalogue = WipedVec<std::uint16_t>(kRelationCatalogueLen);
    net.position_catalogue = WipedVec<std::uint16_t>(kPositionCatalogueLen);
    // The catalogues are computed, not read. Their counts must match the constants that sized the
    // weight blocks above. The position count is compared before the multiplication by buckets:
    // 689 placements, not 689 * 24 = 16,536 features.
    const CatalogueSizes sizes = build_feature_catalogues(net.relation_catalogue.span(), net.position_catalogue.span());
    if (sizes.position != kPositionPlacements)
        return std::unexpected(fmt::format("position catalogue size {}", sizes.position));
    if (sizes.relation != kRelationFeatures)
        return std::unexpected(fmt::format("relation catalogue size {}", sizes.relation));
    net.active_pairs = count_active_pairs(net);
    net.relation_rows_used = std::any_of(net.relation_weights.data(),
                                         net.relation_weights.data() + net.relation_weights.size(),
                                         [](std::int8_t w) { return w != 0; });
    // The PSQT is scanned only if all weight rows are zero. Zero rows with a non-zero PSQT entry
    // leave uses_relations true and relation_rows_used false.
    net.uses_relations = net.relation_rows_used ||
                         std::any_of(net.relation_psqt.data(), net.relation_psqt.data() + net.relation_psqt.size(),
                                     [](std::int32_t w) { return w != 0; });
    return net;
}

std::uint32_t count_active_pairs(const NnueNetwork& n) noexcept {
    // OR of every weight row: a lane is in use when this or its bias is non-zero.
    std::array<std::uint8_t, kHalfDims> used{};
    // OR keeps any set bit, whereas a sum could cancel: 3 and -3 add up to 0, but 0x03 | 0xFD is
    // 0xFF. Empty blocks give zero rows and are passed over.
    for (const WipedVec<std::int8_t>* block : {&n.relation_weights, &n.position_weights}) {
        const std::size_t rows = block->size() / kHalfDims;
        const std::int8_t* w = block->data();
        for (std::size_t r = 0; r < rows; ++r, w += kHalfDims)
            for (std::size_t i = 0; i < kHalfDims; ++i) used[i] |= std::uint8_t(w[i]);
    }
    // The smaller bound keeps the loop within the array when the network is empty or has been
    // wiped.
    for (std::size_t i = 0; i < std::min(kHalfDims, n.biases.size()); ++i)
        if (n.biases[i] != 0) used[i] = 1;
    constexpr std::size_t kPairs = kHalfDims / 2, kStep = 32;
    std::size_t last = 0;  // one past the last pair in use
    // Lanes p and p + 512 form one pair, and either of them being in use keeps it.
    for (std::size_t p = 0; p < kPairs; ++p)
        if (used[p] != 0 || used[p + kPairs] != 0) last = p + 1;
    // Rounds up to whole steps of 32: 70 becomes 96, 512 stays 512, and 0 stays 0 for a network
    // with no weights or biases set.
    return std::uint32_t((last + kStep - 1) / kStep * kStep);
}

void wipe_fc_layer(FcLayer& layer) noexcept {
    layer.biases.wipe();
    layer.weights.wipe();
    layer.packed.wipe();
}

void wipe_nnue_network(NnueNetwork& n) noexcept {
    n.biases.wipe();
    n.relation_weights.wipe();
    n.relation_psqt.wipe();
    n.position_weights.wipe();
    n.position_psqt.wipe();
    // The layer arrays have to be wiped before clear() destroys the stacks that own them. The
    // scalar fields, such as active_pairs, keep their values.
    for (LayerStack& s : n.layer_stacks) {
        wipe_fc_layer(s.fc0);
        wipe_fc_layer(s.fc1);
        wipe_fc_layer(s.fc2);
    }
    n.layer_stacks.clear();
    n.relation_catalogue.wipe();
    n.position_catalogue.wipe();
}

void wipe_key32(std::array<std::uint8_t, 32>& key) noexcept {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead when
    // the key is not read again.
    volatile std::uint8_t* p = key.data();
    for (std::size_t i = 0; i < 32; ++i) p[i] = 0;
}

namespace {
template <class T>
void wipe_and_free(std::vector<T>& buf) noexcept {
    velqa::base::secure_wipe(buf.data(), buf.size() * sizeof(T));
    // clear() keeps the allocation, so the second wipe can cover the whole capacity, including
    // slack where earlier, longer contents may remain. The swap then gives the buffer to a
    // temporary that frees it at the end of the statement; clear() alone would leave it allocated.
    buf.clear();
    velqa::base::secure_wipe(buf.data(), buf.capacity() * sizeof(T));
    std::vector<T>().swap(buf);
}
}  // namespace

void wipe_and_free_bytes(std::vector<std::uint8_t>& buf) noexcept { wipe_and_free(buf); }
void wipe_and_free_f32s(std::vector<float>& buf) noexcept { wipe_and_free(buf); }
void wipe_and_free_i32s(std::vector<std::int32_t>& buf) noexcept { wipe_and_free(buf); }

}  // namespace modelrt
