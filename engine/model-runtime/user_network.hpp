// Network files chosen by the user: plain or Zstandard-compressed NNUE files read from
// disk. Failures are Vietnamese sentences for the user, each a fixed prefix followed by
// the system's, the decompressor's or the network reader's own text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "model-runtime/nnue.hpp"

namespace modelrt {

inline constexpr std::size_t kUserNetworkMaxBytes = 75'000'000;

// Keeps no state; the caller installs or discards the result.
std::expected<NnueNetwork, std::string> load_user_network(const std::string& path) noexcept;

}  // namespace modelrt
