// The engine's built-in networks, compiled into the program from
// native/assets/networks (stored there compressed with Zstandard).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace modelrt {

struct BuiltinNetworkBytes {
    std::vector<std::uint8_t> nnue;    // an NNUE network file
    std::vector<std::uint8_t> policy;  // a policy network file
};

// Decompresses both files; the caller hands them to the loaders and wipes them.
std::expected<BuiltinNetworkBytes, std::string> builtin_network_bytes() noexcept;

// Decompresses one Zstandard frame of at most `limit` bytes of content.
std::expected<std::vector<std::uint8_t>, std::string> decompress_network(const std::uint8_t* data, std::size_t size,
                                                                         std::size_t limit) noexcept;

}  // namespace modelrt
