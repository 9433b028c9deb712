// A cheap change stamp of a file: its size and its modification time in whole
// seconds. Callers keep the stamp of a file they have looked at and compare it
// later to tell whether the file was replaced or touched; content changes that
// keep both size and time are not seen (hash the content where that matters).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velqa::base {

struct Stamp {
    std::uint64_t len = 0;         // bytes
    std::uint64_t modified_s = 0;  // whole seconds since the Unix epoch
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// Follows symbolic links. None when the file cannot be examined or its time
// lies before the epoch; sub-second parts are dropped.
std::optional<Stamp> file_mtime_since_epoch(const std::filesystem::path& path);

}  // namespace velqa::base
