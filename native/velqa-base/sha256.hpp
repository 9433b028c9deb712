// SHA-256 digests as lower-case hex, over OpenSSL.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velqa::base {

// 64 lower-case hex characters.
std::string sha256_hex(std::span<const unsigned char> bytes);
inline std::string sha256_hex(std::string_view text) {
    return sha256_hex(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// A running SHA-256: copy it to hash several texts that share a prefix without hashing the
// prefix again. Copies are independent; finishing does not change the state. A moved-from
// state may only be assigned to or dropped.
class Sha256 {
public:
    Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    std::array<unsigned char, 32> digest() const;
    std::string hex() const;

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace velqa::base
