/*
 * Runs load_user_network on real files: plain, compressed, missing, oversized, cut and damaged.
 * The fixture gives each test its own temporary directory, writes byte vectors into it and
 * compresses them with the zstd command-line tool, which must be installed. Errors are compared in
 * full where the text is fixed, and by prefix where the rest comes from the system or the
 * decompressor.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model-runtime/nnue_writer.hpp"
#include "model-runtime/user_network.hpp"
#include "test_support.hpp"

namespace modelrt {
namespace {

namespace fs = std::filesystem;
using testing::test_network_bytes;

// Each case writes or compresses files of 65 to 75 MB.
class UserNetworkSlow : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel processes out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("velqa-usernet-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // Also runs after a fatal assertion in the test body, so the large files do not pile up.
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        // The temporary stream closes at the end of the statement, so the file is complete when
        // its path is returned.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    std::string compress(const std::string& path) {
        const std::string out = path + ".zst";
        // Level 1 keeps the large files quick to compress, and -f overwrites an earlier result.
        // The tool leaves its input file in place.
        const std::string cmd = "zstd -q -1 -f '" + path + "' -o '" + out + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    static std::string error_of(const std::string& path) {
        auto r = load_user_network(path);
        return r ? std::string("loaded") : r.error();
    }

    fs::path dir_;
};

TEST_F(UserNetworkSlow, PlainAndZstdCopiesLoadTheSameNetwork) {
    const std::string plain = write("net.nnue", test_network_bytes());
    const std::string packed = compress(plain);
    auto a = load_user_network(plain);
    auto b = load_user_network(packed);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    // Equal sizes are required first, because the comparison below takes its length from one side
    // and would read past a shorter other side.
    ASSERT_EQ(a->relation_weights.size(), b->relation_weights.size());
    EXPECT_EQ(0, std::memcmp(a->relation_weights.data(), b->relation_weights.data(), a->relation_weights.size()));
    EXPECT_EQ(0, std::memcmp(a->position_weights.data(), b->position_weights.data(), a->position_weights.size()));
    EXPECT_EQ(0, std::memcmp(a->position_psqt.data(), b->position_psqt.data(), 4 * a->position_psqt.size()));
    for (std::size_t s = 0; s < kLayerStacks; ++s)
        EXPECT_EQ(0,
                  std::memcmp(a->layer_stacks[s].fc0.packed.data(), b->layer_stacks[s].fc0.packed.data(), 32 * 1024));
}

TEST_F(UserNetworkSlow, FileErrors) {
    const std::string missing = (dir_ / "nothing-here.nnue").string();
    EXPECT_EQ(error_of(missing), "không mở được tệp mạng: No such file or directory");
    // Opening a directory for reading succeeds and only the read fails, which reaches the second
    // error text. rfind with position 0 matches at the start of the string only, so it acts as a
    // prefix test.
    EXPECT_EQ(error_of(dir_.string()).rfind("không đọc được tệp mạng: ", 0), 0u) << error_of(dir_.string());
    // Three bytes of the zstd magic are too few to be recognised as zstd, so the file goes to the
    // plain NNUE reader.
    EXPECT_EQ(error_of(write("tiny", {0x28, 0xB5, 0x2F})), "định dạng mạng không được hỗ trợ: truncated NNUE");
    // One byte over the limit is refused for its size. Exactly 75,000,000 bytes passes the size
    // check and is refused for its content.
    EXPECT_EQ(error_of(write("big", std::vector<std::uint8_t>(75'000'001, 0))), "tệp mạng quá lớn");
    EXPECT_EQ(error_of(write("limit", std::vector<std::uint8_t>(75'000'000, 0))),
              "định dạng mạng không được hỗ trợ: unsupported NNUE format/hash");
    // auto makes a copy here, so the bytes shared by the other tests are not shortened.
    auto cut = test_network_bytes();
    cut.resize(cut.size() - 100);
    EXPECT_EQ(error_of(write("cut.nnue", cut)), "định dạng mạng không được hỗ trợ: truncated NNUE");
}

TEST_F(UserNetworkSlow, DamagedZstdFiles) {
    // Magic, then a frame header descriptor with the reserved bit set.
    EXPECT_EQ(error_of(write("bad-header.zst", {0x28, 0xB5, 0x2F, 0xFD, 0x08, 0x00, 0x00}))
                  .rfind("tệp mạng nén zstd hỏng: ", 0),
              0u);
    // The magic is recognised, but the header is incomplete rather than invalid. That takes a
    // different branch with the same prefix.
    EXPECT_EQ(error_of(write("magic-only.zst", {0x28, 0xB5, 0x2F, 0xFD})).rfind("tệp mạng nén zstd hỏng: ", 0), 0u);

    // A valid zstd file whose content is not a network: decompression succeeds and the network
    // reader refuses the result.
    const std::string text = write("notes.txt", std::vector<std::uint8_t>(5000, 'x'));
    EXPECT_EQ(error_of(compress(text)), "định dạng mạng không được hỗ trợ: unsupported NNUE format/hash");

    const std::string plain = write("net.nnue", test_network_bytes());
    std::ifstream in(compress(plain), std::ios::binary);
    std::vector<std::uint8_t> z((std::istreambuf_iterator<char>(in)), {});
    auto half = z;
    // The input ends inside the frame, so the error has to come from decompression and not from
    // the network reader.
    half.resize(z.size() / 2);
    EXPECT_EQ(error_of(write("half.zst", half)).rfind("không giải nén được tệp mạng: ", 0), 0u);
    auto garbled = z;
    // XOR with a nonzero value changes all 64 bytes. The damage may stop the decompressor or only
    // produce wrong output, so either prefix is accepted.
    for (std::size_t i = z.size() / 3; i < z.size() / 3 + 64; ++i) garbled[i] ^= 0xA7;
    const std::string g = error_of(write("garbled.zst", garbled));
    EXPECT_TRUE(g.rfind("không giải nén được tệp mạng: ", 0) == 0 ||
                g.rfind("định dạng mạng không được hỗ trợ: ", 0) == 0)
        << g;
}

// The zeros compress to a small file, so the check on the file size passes and the limit has to
// hold during decompression.
TEST_F(UserNetworkSlow, DecompressedDataOverTheLimitIsRefusedByTheReader) {
    const std::string zeros = write("zeros", std::vector<std::uint8_t>(75'000'001, 0));
    const std::string packed = compress(zeros);
    fs::remove(zeros);
    EXPECT_EQ(error_of(packed), "định dạng mạng không được hỗ trợ: NNUE size rejected");
}

}  // namespace
}  // namespace modelrt
