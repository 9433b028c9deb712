/*
 * Decides from the recorded load result whether a save may go ahead. A loaded state passes at
 * once, an unreadable one is refused, and a corrupt one first has its bytes written to a new file
 * beside the original. The state becomes loaded only after that copy has succeeded, so a failed
 * attempt is repeated when the caller next tries to save.
 */
#include "velqa-base/state_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "velqa-base/file_io.hpp"
#include "velqa-base/utf8.hpp"

namespace velqa::base {
namespace {

namespace fs = std::filesystem;

// Copies the bytes into a new file beside the guarded one; the inner error text on failure.
std::expected<void, std::string> write_corrupt_copy(const fs::path& folder, std::string_view file_name,
                                                    std::uint64_t stamp, std::string_view bytes) {
    const fs::path first = folder / fmt::format("{}.corrupt-{}", file_name, stamp);
    if (first.empty() || !first.has_parent_path() || (first.has_root_path() && first.relative_path().empty()))
        return std::unexpected(std::string("Thiếu thư mục đích"));
    const fs::path parent = first.parent_path();
    if (int err = make_folders(parent)) return std::unexpected(parent.string() + ": " + system_error_text(err));
    const std::string name = first.filename().string();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return std::unexpected(std::string("Tên tệp không hợp lệ"));

    fs::path path = first;
    int fd = -1;
    for (unsigned n = 0;; ++n) {
        // Later tries add a number to the first name: x.corrupt-5, then x.corrupt-5-1, and so on
        // up to x.corrupt-5-10000.
        if (n > 0) path = parent / fmt::format("{}-{}", name, n);
        // O_EXCL makes the open fail when the name exists, even as a symbolic link, so an earlier
        // copy is not overwritten. Mode 0600 keeps the learner's data private to the user.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) break;
        if (errno != EEXIST) return std::unexpected(path.string() + ": " + system_error_text(errno));
        if (n == kCorruptCopyAlternatives) return std::unexpected(first.string() + ": quá nhiều bản trùng tên");
    }
    int err = write_all_fd(fd, bytes);
    if (!err) err = full_flush_fd(fd);
    // close runs whatever happened before, so the descriptor is not leaked, but its error counts
    // only if no earlier step failed: the text reports the first cause.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err) err = flush_folder(parent);
    if (err) {
        ::unlink(path.c_str());
        return std::unexpected(path.string() + ": " + system_error_text(err));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> back_up_corrupt_before_write(StateFileLoad& state, const fs::path& folder,
                                                              std::string_view file_name, std::string_view label,
                                                              std::uint64_t stamp) {
    if (std::holds_alternative<StateLoaded>(state)) return {};
    if (const auto* unreadable = std::get_if<StateUnreadable>(&state)) {
        return std::unexpected(fmt::format(
            "Không ghi {} vì tệp cũ chưa đọc được ({}); dữ liệu cũ được giữ nguyên, hãy sửa quyền/tệp rồi mở lại.",
            label, unreadable->error));
    }
    const auto& corrupt = std::get<StateCorrupt>(state);
    if (auto copied = write_corrupt_copy(folder, file_name, stamp, corrupt.bytes); !copied)
        return std::unexpected(fmt::format("Không giữ được bản {} hỏng: {}", label, copied.error()));
    // This assignment destroys the bytes that `corrupt` refers to, so it has to come after the
    // copy.
    state = StateLoaded{};
    return {};
}

std::uint64_t state_file_stamp(std::chrono::system_clock::time_point t) {
    // floor: a time a fraction of a second before the epoch is before it too
    const auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    // Half a second before the epoch floors to -1 and gives 0; 1.9 seconds after it gives 1.
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::uint64_t state_file_stamp_now() { return state_file_stamp(std::chrono::system_clock::now()); }

}  // namespace velqa::base
