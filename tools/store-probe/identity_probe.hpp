// store-probe identity DIR: prints the identity files of a state root, read-only.
#pragma once

#include <filesystem>

namespace velqa::storeprobe {

// 0 when every file read (or was absent), 1 when a reader refused one, 2 when DIR is no folder.
int probe_identity(const std::filesystem::path& root);

}  // namespace velqa::storeprobe
