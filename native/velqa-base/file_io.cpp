/*
 * Thin wrappers over POSIX file calls, which the atomic writer builds on. The low-level steps
 * return 0 or an errno value, and system_error_text turns that number into a message for the user,
 * so callers can add their own context first. Calls interrupted by a signal are repeated in the
 * write, flush and read loops. Descriptors opened here are closed on every path, except the one
 * open_examined_file hands to its caller.
 */
#include "velqa-base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace velqa::base {

std::string system_error_text(int err) {
    // The interface is Vietnamese, so the common causes are worded here rather than by
    // strerror; the rare rest keep the number, which is what a report needs.
    switch (err) {
        case 0: return "Không có lỗi";
        case ENOENT: return "Không có tệp hoặc thư mục này";
        case EACCES: return "Không có quyền truy cập";
        case EPERM: return "Thao tác không được phép";
        case ENOSPC: return "Đĩa đã đầy";
        case EDQUOT: return "Đã hết hạn mức dung lượng đĩa";
        case EROFS: return "Hệ thống tệp chỉ cho đọc";
        case EEXIST: return "Tệp đã tồn tại";
        case EISDIR: return "Đây là một thư mục";
        case ENOTDIR: return "Một phần của đường dẫn không phải thư mục";
        case ENOTEMPTY: return "Thư mục không trống";
        case ENAMETOOLONG: return "Tên tệp quá dài";
        case ELOOP: return "Đường dẫn là liên kết tượng trưng hoặc có quá nhiều liên kết lồng nhau";
        case EMFILE: return "Chương trình đang mở quá nhiều tệp";
        case ENFILE: return "Hệ thống đang mở quá nhiều tệp";
        case EIO: return "Lỗi vào/ra";
        case EBUSY: return "Tệp hoặc thiết bị đang bận";
        case ETXTBSY: return "Tệp đang được dùng";
        case EAGAIN: return "Tài nguyên tạm thời chưa sẵn sàng";
        case EINTR: return "Thao tác bị ngắt";
        case EXDEV: return "Không chuyển được giữa hai hệ thống tệp";
        case EFBIG: return "Tệp quá lớn";
        case ENOMEM: return "Không đủ bộ nhớ";
        case EINVAL: return "Đối số không hợp lệ";
        case ENODEV:
        case ENXIO: return "Không có thiết bị này";
        case ENOLCK: return "Không khóa được tệp";
        case ENOTSUP: return "Thao tác không được hỗ trợ";
        case ESTALE: return "Tệp trên mạng không còn hợp lệ";
        // A code without wording, such as 200, reads "Lỗi hệ thống (mã 200)".
        default: return fmt::format("Lỗi hệ thống (mã {})", err);
    }
}

std::string system_error_text(const std::error_code& error) {
    // Only these two categories carry errno numbers. In another category the same value means
    // something else, so its own message is used.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return system_error_text(error.value());
    return error.message();
}

int full_flush_fd(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int write_all_fd(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // A write may take only part of the bytes: with 10 left and 4 taken, the next round starts
        // 4 further on with 6 left.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this, a write that makes no progress would loop forever.
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

int flush_folder(const std::filesystem::path& folder) {
    // An empty folder is the parent of a bare file name, meaning the current directory.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int err = full_flush_fd(dir);
    ::close(dir);
    return err;
}

FileRead read_file_if_present(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an ordinary outcome and gives the default result, apart from the
        // Failed kind.
        if (errno == ENOENT) return {};
        return {FileRead::Kind::Failed, system_error_text(errno)};
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return {FileRead::Kind::Failed, system_error_text(err)};
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {FileRead::Kind::Read, std::move(bytes)};
}

// Makes each level in turn: for "/a/b" it skips "/", then makes "/a" and "/a/b". An empty path
// makes nothing and succeeds.
int make_folders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (part.empty() || part == "/") continue;
        // An existing name is accepted here whatever it is, so a plain file in the last place
        // passes the loop and is caught by the check after it.
        if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return errno;
    }
    struct stat st {};
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return ENOTDIR;
    return 0;
}

// Opens for reading and writing the very file the caller examined earlier, whose stat result is
// passed as seen. On success the caller owns the descriptor and must close it.
std::expected<int, int> open_examined_file(const std::filesystem::path& path, const struct stat& seen) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    // The name may have been swapped between the look and the open.
    struct stat opened {};
    // fstat describes the file actually opened, whatever the name points to by now. Device and
    // inode together identify it, since inode numbers repeat across file systems.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino) {
        ::close(fd);
        // The same code that O_NOFOLLOW gives for a link, so callers handle both kinds of swap
        // alike.
        return std::unexpected(ELOOP);
    }
    return fd;
}

}  // namespace velqa::base
