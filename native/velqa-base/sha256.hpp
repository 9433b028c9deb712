// SHA-256 digests as lower-case hex, over OpenSSL.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velqa::base {

// 64 lower-case hex characters.
std::string sha256_hex(std::span<const unsigned char> bytes);
inline std::string sha256_hex(std::string_view text) {
    return sha256_hex(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace velqa::base
