// tsbtool sizes: where a library file's bytes go, by tree and by what holds them.
#pragma once

#include "velqa-tsb/container.hpp"

#include <cstdint>

namespace velqa::tsb {

// Walks every page, node tree and chunk the last commit reaches, each frame counted once.
int print_library_sizes(TsbContainer& c, std::uint64_t file_len);

}  // namespace velqa::tsb
