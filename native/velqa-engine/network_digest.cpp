/*
 * Computes the SHA-256 of a regular file as 64 lower-case hex digits, reading it in 64 KiB pieces
 * so that a large network is never held in memory whole. Any failure to open, read or hash ends in
 * an error text, with no partial digest.
 */
#include "velqa-engine/network_digest.hpp"
#include "velqa-base/file_io.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model-runtime/user_network.hpp"

namespace velqa::engine {

namespace {

// Closes the descriptor on each return path below; -1 marks a failed open, which has nothing to
// close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<std::string, std::string> network_file_sha256(const std::string& path) {
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return std::unexpected("không đọc được tệp mạng: " + base::system_error_text(errno));
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so the file examined is the one
    // that is read even if the path is replaced meanwhile.
    if (::fstat(f.fd, &st) != 0)
        return std::unexpected("không đọc được tệp mạng: " + base::system_error_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("không đọc được tệp mạng: không phải tệp thường"));

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("không tính được mã băm của tệp mạng"));
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(f.fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before it got data, so it is tried again.
            if (errno == EINTR) continue;
            return std::unexpected("không đọc được tệp mạng: " + base::system_error_text(errno));
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        // Counted from the bytes read and not from st_size, so a file that grows during the loop
        // still stops at the limit.
        if (total > modelrt::kUserNetworkMaxBytes) return std::unexpected(std::string("tệp mạng quá lớn"));
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
            return std::unexpected(std::string("không tính được mã băm của tệp mạng"));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 32)
        return std::unexpected(std::string("không tính được mã băm của tệp mạng"));
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: the byte 0xAF becomes "af".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

}  // namespace velqa::engine
