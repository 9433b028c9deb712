/*
 * Reads a network file into memory, decompresses it if it starts with the zstd magic, and hands
 * the bytes to load_nnue_network. Both the file and the decompressed data are held to the same
 * limit, by letting each buffer grow to one byte past it and no further. Buffers that held file
 * data are wiped before they are released, including the smaller ones replaced during growth. Each
 * failure returns at once with a message for its stage.
 */
#include "model-runtime/user_network.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader, for the header error text
#include <zstd.h>

#include "velqa-base/wipe.hpp"

namespace modelrt {

namespace {

// The extra byte separates a file of exactly 75,000,000 bytes, which is allowed, from a longer
// one.
constexpr std::size_t kReadLimit = kUserNetworkMaxBytes + 1;

// A byte buffer wiped when released: it holds network weights.
struct WipedBytes {
    std::vector<std::uint8_t> v;
    ~WipedBytes() { velqa::base::secure_wipe(v); }
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The returned string is a copy, because strerror's own buffer may be overwritten by a later call.
std::string sys_error(int err) { return std::strerror(err); }

bool is_zstd(const std::vector<std::uint8_t>& b) {
    return b.size() >= 4 && b[0] == 0x28 && b[1] == 0xB5 && b[2] == 0x2F && b[3] == 0xFD;
}

std::expected<NnueNetwork, std::string> read_network(std::span<const std::uint8_t> bytes) {
    auto net = load_nnue_network(bytes);
    if (!net) return std::unexpected("định dạng mạng không được hỗ trợ: " + net.error());
    return net;
}

}  // namespace

std::expected<NnueNetwork, std::string> load_user_network(const std::string& path) noexcept {
    WipedBytes raw;
    {
        Fd f;
        f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (f.fd < 0) return std::unexpected("không mở được tệp mạng: " + sys_error(errno));
        // Grown in steps up to one byte past the limit, so an oversized file is never read whole.
        std::size_t got = 0;
        for (;;) {
            // Growing before the read means read is never asked for zero bytes, which would return
            // 0 and look like the end of the file. The sizes go from 1 MiB by doubling to 64 MiB,
            // and then to 75,000,001.
            if (got == raw.v.size()) {
                if (raw.v.size() == kReadLimit) break;
                // A separate vector is used because resizing in place could free the old block
                // with the weights still in it. After the swap, this one holds the wiped block and
                // releases it.
                std::vector<std::uint8_t> bigger(
                    std::min(kReadLimit, std::max<std::size_t>(1 << 20, raw.v.size() * 2)));
                if (got) std::memcpy(bigger.data(), raw.v.data(), got);
                velqa::base::secure_wipe(raw.v);
                raw.v.swap(bigger);
            }
            const ssize_t n = ::read(f.fd, raw.v.data() + got, raw.v.size() - got);
            if (n < 0) {
                // A signal interrupted the read before any data arrived, so it is simply tried
                // again.
                if (errno == EINTR) continue;
                return std::unexpected("không đọc được tệp mạng: " + sys_error(errno));
            }
            if (n == 0) break;
            got += std::size_t(n);
        }
        raw.v.resize(got);
    }
    if (raw.v.size() > kUserNetworkMaxBytes) return std::unexpected("tệp mạng quá lớn");
    if (!is_zstd(raw.v)) return read_network(raw.v);

    ZSTD_frameHeader header;
    const std::size_t hr = ZSTD_getFrameHeader(&header, raw.v.data(), raw.v.size());
    if (ZSTD_isError(hr)) return std::unexpected(std::string("tệp mạng nén zstd hỏng: ") + ZSTD_getErrorName(hr));
    // A positive result is the number of bytes the header needs, so the file ends inside its
    // header.
    if (hr != 0) return std::unexpected("tệp mạng nén zstd hỏng: phần đầu khung không đủ");

    WipedBytes out;
    {
        std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> ds(ZSTD_createDStream(), &ZSTD_freeDStream);
        if (!ds) return std::unexpected("không giải nén được tệp mạng: không đủ bộ nhớ");
        // The size in the header only sets the starting buffer, and the loop still grows it if
        // more data comes. The spare byte avoids one last growth: 70,000,000 declared bytes start
        // with 70,000,001. An unknown size, or one of 75,000,001 or more, starts at 1 MiB.
        const std::size_t initial = header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN &&
                                            header.frameContentSize < kReadLimit
                                        ? std::size_t(header.frameContentSize) + 1
                                        : std::size_t(1) << 20;
        out.v.resize(std::min(kReadLimit, initial));
        ZSTD_inBuffer in{raw.v.data(), raw.v.size(), 0};
        ZSTD_outBuffer ob{out.v.data(), out.v.size(), 0};
        // Nonzero means that a frame is unfinished. The loop therefore goes on until the input is
        // used up and the decoder has flushed its last output.
        std::size_t last = 1;
        while (in.pos < in.size || last != 0) {
            if (ob.pos == ob.size) {
                if (ob.size == kReadLimit) break;  // over the limit: the reader refuses it
                std::vector<std::uint8_t> bigger(std::min(kReadLimit, ob.size * 2));
                if (ob.pos) std::memcpy(bigger.data(), out.v.data(), ob.pos);
                velqa::base::secure_wipe(out.v);
                out.v.swap(bigger);
                // The output descriptor must point to the new block. Its position stays as it is,
                // since the earlier output was copied to the same offsets.
                ob.dst = out.v.data();
                ob.size = out.v.size();
            }
            const std::size_t before_in = in.pos, before_out = ob.pos;
            last = ZSTD_decompressStream(ds.get(), &ob, &in);
            if (ZSTD_isError(last))
                return std::unexpected(std::string("không giải nén được tệp mạng: ") + ZSTD_getErrorName(last));
            // All input is used, there is room for output, and the call still moved nothing, so
            // the frame is cut short. Without this test the loop would never end.
            if (in.pos == in.size && last != 0 && before_in == in.pos && before_out == ob.pos && ob.pos < ob.size)
                return std::unexpected("không giải nén được tệp mạng: dữ liệu nén bị cắt cụt");
        }
        out.v.resize(ob.pos);
    }
    // The compressed bytes are no longer needed, so they are wiped before the network is built
    // rather than on return.
    velqa::base::secure_wipe(raw.v);
    return read_network(out.v);
}

}  // namespace modelrt
