/*
 * Makes one stat(2) call and turns it into a size and time, giving nothing when the call fails or
 * either is negative.
 */
#include "velqa-base/file_times.hpp"

#include <sys/stat.h>

namespace velqa::base {

std::optional<Stamp> file_mtime_since_epoch(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (st.st_mtim.tv_sec < 0 || st.st_size < 0) return std::nullopt;
    return Stamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec)};
}

}  // namespace velqa::base
