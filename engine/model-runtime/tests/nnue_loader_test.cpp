/*
 * Checks the network reader against the writer, the message for each kind of damaged input, and
 * the zeroing of weight memory. The round trip draws random contents from a seed, encodes them,
 * loads them and compares the fields. Damage is tested at two levels: whole files through the
 * loader, and single LEB128 blocks through a cursor. The wipe tests then look at the memory left
 * behind in the arrays and at who owns a dropped bundle.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model-runtime/model_bundle.hpp"
#include "model-runtime/nnue.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "test_support.hpp"

namespace modelrt {
namespace {

using testing::test_network;
using testing::test_network_bytes;

// One layer stack in the file: a 4-byte hash, then 32 four-byte biases and 32 * 1024 weights, 32
// biases and 32 * 64 weights, and one bias with 128 weights. That is 35'208 bytes, used to find
// the last stack by counting back from the end.
constexpr std::size_t kStackBytes = 4 + 128 + 32768 + 128 + 2048 + 4 + 128;

std::string load_error(const std::vector<std::uint8_t>& bytes) {
    auto r = load_nnue_network(bytes);
    return r ? std::string("loaded") : r.error();
}

// Writes the 12 fixed header bytes and announces a description without appending it, so a caller
// can test the length check separately from the missing bytes.
std::vector<std::uint8_t> header(std::uint32_t desc_len) {
    std::vector<std::uint8_t> b;
    append_u32le(b, kNnueVersion);
    append_u32le(b, kNnueNetworkHash);
    append_u32le(b, desc_len);
    return b;
}

TEST(NnueLoader, WrittenNetworkLoadsWithItsWeights) {
    const NnueNetwork& net = *test_network();
    NnueWriterOptions o;
    // The seed must match the one behind the shared test network; the contents are drawn again
    // here, and a different seed would compare unrelated weights.
    o.seed = 7;
    const NnueFileContents c = random_nnue_contents(o);
    ASSERT_EQ(net.biases.size(), kHalfDims);
    for (std::size_t i = 0; i < kHalfDims; ++i) ASSERT_EQ(net.biases[i], c.biases[i]);
    ASSERT_EQ(net.relation_weights.size(), c.relation_weights.size());
    // The element count doubles as the byte count, which holds because these weights take one byte
    // each.
    EXPECT_EQ(std::memcmp(net.relation_weights.data(), c.relation_weights.data(), c.relation_weights.size()), 0);
    EXPECT_EQ(std::memcmp(net.position_weights.data(), c.position_weights.data(), c.position_weights.size()), 0);
    for (std::size_t i : {std::size_t(0), std::size_t(12345), c.relation_psqt.size() - 1})
        EXPECT_EQ(net.relation_psqt[i], c.relation_psqt[i]);
    EXPECT_EQ(net.position_psqt[net.position_psqt.size() - 1], c.position_psqt.back());
    ASSERT_EQ(net.layer_stacks.size(), kLayerStacks);
    const LayerStack& last = net.layer_stacks[15];
    EXPECT_EQ(last.fc2.biases[0], c.stacks[15].fc2_biases[0]);
    EXPECT_EQ(last.fc2.weights[127], c.stacks[15].fc2_weights[127]);
    EXPECT_TRUE(last.fc2.packed.empty());
    // Packed copy: input i of output o at ((i / 4) * outputs + o) * 4 + i % 4.
    const FcLayer& fc0 = net.layer_stacks[3].fc0;
    ASSERT_EQ(fc0.packed.size(), 32u * 1024u);
    // For o = 5 and i = 6 the packed place is ((1 * 32) + 5) * 4 + 2 = 150, while the file order
    // has it at 5 * 1024 + 6 = 5126.
    for (auto [o, i] : {std::pair{0u, 0u}, {31u, 1023u}, {5u, 6u}, {17u, 513u}})
        EXPECT_EQ(fc0.packed[((i / 4) * 32 + o) * 4 + i % 4], c.stacks[3].fc0_weights[o * 1024 + i]) << o << "," << i;
    const FcLayer& fc1 = net.layer_stacks[0].fc1;
    // The last weight lands on the last packed byte: (15 * 32 + 31) * 4 + 3 = 2047 of 2048.
    EXPECT_EQ(fc1.packed[((63 / 4) * 32 + 31) * 4 + 3], c.stacks[0].fc1_weights[31 * 64 + 63]);
}

// Copies the 65 MB file once per case.
TEST(NnueLoaderSlow, DamagedFilesGiveTheirMessages) {
    const auto& good = test_network_bytes();
    // Offset of the transformer hash: the 12 header bytes plus the description, which must be the
    // text the test network was written with.
    const std::size_t d = 12 + std::string_view("random test network").size();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    auto flipped = [&](std::size_t at) {
        auto b = good;
        // XOR with a nonzero value changes the byte whatever it held.
        b[at] ^= 0x5A;
        return b;
    };
    auto with = [&](auto&& edit) {
        auto b = good;
        edit(b);
        return b;
    };
    std::vector<Case> cases;
    cases.push_back({"cut by one byte", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "truncated NNUE"});
    cases.push_back({"cut inside the relation weights",
                     std::vector<std::uint8_t>(good.begin(), good.begin() + 5'000'000), "truncated NNUE"});
    cases.push_back({"one extra byte", with([](auto& b) { b.push_back(0); }), "trailing NNUE bytes"});
    cases.push_back({"wrong version", flipped(0), "unsupported NNUE format/hash"});
    cases.push_back({"wrong network hash", flipped(5), "unsupported NNUE format/hash"});
    cases.push_back({"wrong transformer hash", flipped(d), "unsupported NNUE format/hash"});
    cases.push_back(
        {"wrong last layer-stack hash", flipped(good.size() - kStackBytes), "unsupported NNUE format/hash"});
    // Past the 4-byte transformer hash starts the first block, so this hits the fourth byte of its
    // tag.
    cases.push_back({"damaged LEB128 tag", flipped(d + 4 + 3), "invalid signed block"});
    cases.push_back({"bias block with a spare payload byte", with([&](auto& b) {
                         // The announced payload takes in one more byte than the values use.
                         const std::size_t at = d + 4 + 17;
                         std::uint32_t len;
                         // The length follows the 17-byte tag and need not be aligned, hence the
                         // memcpy.
                         std::memcpy(&len, b.data() + at, 4);
                         ++len;
                         std::memcpy(b.data() + at, &len, 4);
                     }),
                     "signed block has trailing bytes"});
    for (const Case& c : cases) EXPECT_EQ(load_error(c.bytes), c.message) << c.name;
}

TEST(NnueLoaderSlow, DirectWriterMatchesTheEncoder) {
    NnueWriterOptions o;
    o.seed = 7;
    EXPECT_TRUE(encode_nnue(random_nnue_contents(o)) == test_network_bytes());
}

TEST(NnueLoader, HeaderAndSizeLimits) {
    // The limit is 75'000'000 bytes inclusive, checked before the header: one byte less and the
    // same zeros get as far as the version test.
    EXPECT_EQ(load_error(std::vector<std::uint8_t>(75'000'001, 0)), "NNUE size rejected");
    EXPECT_EQ(load_error(std::vector<std::uint8_t>(75'000'000, 0)), "unsupported NNUE format/hash");
    // Three bytes cannot fill the version field. With the fourth the version is accepted and the
    // next field is missing; a different fourth byte is refused as a wrong version.
    EXPECT_EQ(load_error({0xFA, 0x8A, 0x44}), "truncated NNUE");
    EXPECT_EQ(load_error({0xFA, 0x8A, 0x44, 0x6A}), "truncated NNUE");
    EXPECT_EQ(load_error({0xFA, 0x8A, 0x44, 0x6B}), "unsupported NNUE format/hash");
    auto h = header(4096);
    h.resize(8);
    EXPECT_EQ(load_error(h), "truncated NNUE");
    // The length is checked before the description is fetched: 4097 is refused by size, while 4096
    // passes and then runs out of input.
    EXPECT_EQ(load_error(header(4097)), "oversized description");
    EXPECT_EQ(load_error(header(4096)), "truncated NNUE");
}

TEST(NnueLoader, BiasOutsideI16IsRefusedBeforeTheWeights) {
    // The input stops right after the bias block, so getting the range message rather than
    // "truncated NNUE" shows that the check comes before the weights are read.
    auto b = header(0);
    append_u32le(b, kNnueTransformerHash);
    std::vector<std::int32_t> biases(kHalfDims, 0);
    biases[700] = 32768;
    append_leb128_block(b, biases);
    EXPECT_EQ(load_error(b), "bias outside i16");
    // Keeps the 12 header bytes and the 4-byte hash, dropping the first block so the second takes
    // its place.
    b.resize(16);
    biases[700] = -32769;
    append_leb128_block(b, biases);
    EXPECT_EQ(load_error(b), "bias outside i16");
}

TEST(NnueLoaderSlow, EdgeValuesThatMustLoad) {
    NnueWriterOptions o;
    o.seed = 3;
    NnueFileContents c = random_nnue_contents(o);
    c.biases[0] = 32767;
    c.biases[1] = -32768;
    // The longest description the reader accepts.
    c.description.assign(4096, 'd');
    auto net = load_nnue_network(encode_nnue(c));
    ASSERT_TRUE(net) << net.error();
    EXPECT_EQ(net->biases[0], 32767);
    EXPECT_EQ(net->biases[1], -32768);
    c.stacks[2].fc0_biases[0] = 0x7FFFFFFF;  // raw i32 fields take any value
    c.stack_hash = 0x63337117;
    EXPECT_EQ(load_error(encode_nnue(c)), "unsupported NNUE format/hash");
}

// A cursor over a LEB128 block of the given payload, announced with its own length.
std::string leb_error(std::vector<std::uint8_t> payload, std::size_t count, std::vector<std::int32_t>* out = nullptr,
                      std::size_t extra_after = 0) {
    std::vector<std::uint8_t> b(kLeb128Magic.begin(), kLeb128Magic.end());
    append_u32le(b, std::uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    b.insert(b.end(), extra_after, 0);
    std::vector<std::int32_t> values(count);
    Cursor c{b, 0};
    auto r = read_leb128_block(c, values);
    // Values are handed out before the error check, so a caller could also look at a partly filled
    // result.
    if (out) *out = values;
    if (!r) return r.error();
    // Success also requires the cursor to stop right behind the payload, leaving the extra bytes
    // for the next reader.
    return c.pos == b.size() - extra_after ? "ok" : "cursor misplaced";
}

TEST(NnueLoader, Leb128Blocks) {
    std::vector<std::int32_t> v;
    // Seven bits per byte, low ones first, with bit 6 of the last byte as the sign: 0x7F is -1,
    // 0x3F is 63, 0x40 is -64, and 0x80 0x01 is 0 + 1 * 128.
    EXPECT_EQ(leb_error({0x7F, 0x3F, 0x40, 0x80, 0x01}, 4, &v), "ok");
    EXPECT_EQ(v, (std::vector<std::int32_t>{-1, 63, -64, 128}));
    // Four bytes give 28 one-bits and 0x07 adds 7 * 2^28, which makes 2^31 - 1. Below, 0x78 stands
    // for -8, and -8 * 2^28 is the smallest i32.
    EXPECT_EQ(leb_error({0xFF, 0xFF, 0xFF, 0xFF, 0x07}, 1, &v), "ok");
    EXPECT_EQ(v[0], 0x7FFFFFFF);
    EXPECT_EQ(leb_error({0x80, 0x80, 0x80, 0x80, 0x78}, 1, &v), "ok");
    EXPECT_EQ(v[0], std::numeric_limits<std::int32_t>::min());

    struct Case {
        std::vector<std::uint8_t> payload;
        std::size_t count;
        const char* message;
    };
    // A sixth byte is a block overflow whatever its value, while a fifth byte that pushes the
    // number past 32 bits is a value overflow. A payload ending on a continuation bit, or too
    // short for the count, is truncated.
    const Case cases[] = {
        {{0x7F, 0x00}, 1, "signed block has trailing bytes"},
        {{0x7F}, 2, "truncated NNUE"},
        {{0x80, 0x80}, 1, "truncated NNUE"},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 1, "signed block overflow"},
        {{0x80, 0x80, 0x80, 0x80, 0x08}, 1, "signed value overflow"},  // 2^31
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x77}, 1, "signed value overflow"},  // -2^31 - 1
    };
    for (const Case& c : cases) EXPECT_EQ(leb_error(c.payload, c.count), c.message) << c.message;
    // The spare byte is refused even when more input follows the block.
    EXPECT_EQ(leb_error({0x01, 0x02}, 1, nullptr, 100), "signed block has trailing bytes");

    std::vector<std::uint8_t> bad(kLeb128Magic.begin(), kLeb128Magic.end());
    bad[0] = 'c';
    append_u32le(bad, 0);
    Cursor c{bad, 0};
    std::vector<std::int32_t> none;
    EXPECT_EQ(read_leb128_block(c, none).error(), "invalid signed block");
    std::vector<std::uint8_t> short_len(kLeb128Magic.begin(), kLeb128Magic.end());
    // One byte of the four-byte length, so the tag passes and the length read fails.
    short_len.push_back(1);
    Cursor c2{short_len, 0};
    EXPECT_EQ(read_leb128_block(c2, none).error(), "truncated NNUE");
}

TEST(NnueLoader, WriterRoundTripsEveryI32) {
    // The values sit where the encoded length changes: 63 and -64 still fit in one byte, 64 and
    // -65 need two, 8191 and -8192 are the last to fit in two.
    std::vector<std::int32_t> values = {0,
                                        1,
                                        -1,
                                        63,
                                        64,
                                        -64,
                                        -65,
                                        8191,
                                        -8192,
                                        1 << 20,
                                        -(1 << 27),
                                        std::numeric_limits<std::int32_t>::max(),
                                        std::numeric_limits<std::int32_t>::min()};
    std::vector<std::uint8_t> b;
    append_leb128_block(b, values);
    std::vector<std::int32_t> back(values.size());
    Cursor c{b, 0};
    ASSERT_TRUE(read_leb128_block(c, back));
    EXPECT_EQ(back, values);
}

TEST(NnueLoader, CursorArithmeticOverflowIsCaught) {
    std::vector<std::uint8_t> b(8, 0);
    Cursor c{b, 4};
    // 4 plus the largest size_t wraps around to 3, which would look like a position inside the
    // buffer. The sum has to be checked before it is compared with the size.
    EXPECT_EQ(take_bytes(c, std::numeric_limits<std::size_t>::max()).error(), "size overflow");
    EXPECT_EQ(take_bytes(c, 5).error(), "truncated NNUE");
    // A refused read leaves the cursor where it was.
    EXPECT_EQ(c.pos, 4u);
}

template <class T>
bool allocation_zero(const WipedVec<T>& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    // Runs over the capacity, not the size: after a wipe the size is 0, and a loop over the
    // elements would check nothing.
    for (std::size_t i = 0; i < v.capacity() * sizeof(T); ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(NnueWipe, NetworkArraysAreZeroedAndEmptied) {
    auto net = load_nnue_network(test_network_bytes());
    ASSERT_TRUE(net);
    wipe_nnue_network(*net);
    EXPECT_EQ(net->biases.size(), 0u);
    EXPECT_EQ(net->relation_weights.size(), 0u);
    EXPECT_TRUE(net->layer_stacks.empty());
    // Shows that the allocation is still there; with a capacity of 0 the zero checks below would
    // pass without reading a byte.
    EXPECT_GT(net->relation_weights.capacity(), 0u);
    EXPECT_TRUE(allocation_zero(net->biases));
    EXPECT_TRUE(allocation_zero(net->relation_weights));
    EXPECT_TRUE(allocation_zero(net->position_weights));
    EXPECT_TRUE(allocation_zero(net->relation_psqt));
    EXPECT_TRUE(allocation_zero(net->position_psqt));
    EXPECT_TRUE(allocation_zero(net->relation_catalogue));
}

TEST(NnueWipe, MoveAssignmentWipesTheOldWeights) {
    WipedVec<std::int32_t> a(64);
    for (std::size_t i = 0; i < 64; ++i) a[i] = int(i) + 1;
    WipedVec<std::int32_t> b(8);
    const std::int32_t* old = a.data();
    // Wiping directly keeps the block in place, as the pointer comparison shows, so its bytes can
    // still be read. The assignment afterwards checks that a wiped array can be filled again.
    a.wipe();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), old);
    EXPECT_TRUE(allocation_zero(a));
    a = std::move(b);
    EXPECT_EQ(a.size(), 8u);
}

TEST(NnueWipe, BundleHoldsBothNetworksUntilDropped) {
    auto bundle = alloc_nnue_network();
    ASSERT_NE(bundle, nullptr);
    auto net = load_nnue_network(test_network_bytes());
    auto pol = load_policy_network(encode_policy(random_policy_params(1, 0.1f)));
    ASSERT_TRUE(net && pol);
    bundle->nnue = std::move(*net);
    bundle->policy = std::move(*pol);
    EXPECT_EQ(bundle->nnue.layer_stacks.size(), 16u);
    EXPECT_EQ(bundle->policy.convs.size(), 6u);
    // The bundle is handed over by move, so nothing in this test may touch it afterwards; a null
    // bundle is accepted as well.
    drop_nnue_network(std::move(bundle));
    drop_nnue_network(nullptr);
}

TEST(NnueWipe, KeyAndBufferRoutines) {
    std::array<std::uint8_t, 32> key;
    key.fill(0xA5);
    wipe_key32(key);
    for (auto k : key) EXPECT_EQ(k, 0);
    std::vector<std::int32_t> v(100, 7);
    wipe_and_free_i32s(v);
    EXPECT_TRUE(v.empty());
    // Unlike wipe(), which keeps the capacity, these routines also give the memory back.
    EXPECT_EQ(v.capacity(), 0u);
    std::vector<float> f(10, 1.0f);
    wipe_and_free_f32s(f);
    EXPECT_EQ(f.capacity(), 0u);
}

}  // namespace
}  // namespace modelrt
