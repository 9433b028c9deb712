/*
 * Loads a whole file and turns it away, cheapest test first, before a recursive JSON reader sees
 * it: size, then UTF-8, then bracket depth. The measured depth travels with the text, since the
 * caller uses it to choose the stack to parse on.
 */
#include "velqa-shell-desktop/startup/guarded_json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velqa-base/json.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-base/file_io.hpp"

namespace velqa::shell {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(base::system_error_text(errno));
    std::string out;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before any bytes arrived, so it is simply tried again.
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return std::unexpected(base::system_error_text(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::expected<GuardedText, std::string> read_guarded_text(const std::filesystem::path& path, std::size_t limit,
                                                          std::string_view too_large) {
    struct stat st {};
    // A file known to be too large is refused before it is read into memory.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) {
        return std::unexpected(std::string(too_large));
    }
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Repeats the limit on the bytes really read: stat may have failed, the path may not be a
    // regular file, or the file may have grown since.
    if (bytes->size() > limit) return std::unexpected(std::string(too_large));
    if (auto ok = base::validate_utf8(*bytes); !ok) return std::unexpected(ok.error().message());
    const std::size_t depth = base::json_bracket_depth(*bytes, kGuardedMaxNesting);
    if (depth > kGuardedMaxNesting) {
        return std::unexpected(
            record::tsm_error_message({record::TsmError::Kind::InvalidStructure, "JSON depth limit"}));
    }
    return GuardedText{std::move(*bytes), depth};
}

void large_stack_thread_failed() {
    std::fputs("spawn thread stack lớn\n", stderr);
    // Abort ends the process without unwinding, which keeps the noreturn promise the template
    // relies on before it dereferences the result.
    std::abort();
}

}  // namespace velqa::shell
