// Small POSIX file steps shared by the state-file writers: whole writes, full flushes and
// folder creation. Each returns 0 or the errno of the failure.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velqa::base {

// Repeats write(2) until every byte is written; EINTR is retried, a zero-byte write is EIO.
int write_all_fd(int fd, std::string_view bytes);
// Flushes to stable storage (fsync: Linux has no separate drive-cache control).
int full_flush_fd(int fd);
// Opens the folder read-only and flushes it, so a rename or create in it is durable.
int flush_folder(const std::filesystem::path& folder);
// Creates the folder and its missing ancestors (0700); an existing folder is fine.
int make_folders(const std::filesystem::path& folder);
// A whole file: absent (ENOENT), read, or failed with the system's text.
struct FileRead {
    enum class Kind : unsigned char { Absent, Read, Failed } kind = Kind::Absent;
    std::string bytes;  // Read: the content; Failed: the error text
};
FileRead read_file_if_present(const std::filesystem::path& path);
// Opens for reading and writing the regular file that lstat(2) showed as `seen`, without following
// a link: the descriptor, or the errno (ELOOP when the name is a link or no longer names that file).
std::expected<int, int> open_examined_file(const std::filesystem::path& path, const struct stat& seen);
// The Vietnamese display text of an errno value: worded for the common causes, a general
// text with the number for the rest. Every message that shows a system error uses it.
std::string system_error_text(int err);
// The same for a system or generic error code; another category keeps its own message.
std::string system_error_text(const std::error_code& error);

}  // namespace velqa::base
