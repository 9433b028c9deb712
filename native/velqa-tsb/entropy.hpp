// Randomness and the wall clock of a container: key material, nonces, file identities
// and time stamps all come from one EntropySource. Also the 16-byte UUID v7 identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velqa::tsb {

using Uuid = std::array<std::uint8_t, 16>;

class EntropySource {
public:
    virtual ~EntropySource() = default;
    virtual void fill_random(std::span<std::uint8_t> buf) = 0;
    virtual std::uint64_t now_unix_millis() = 0;
};

// The operating system's random source and real-time clock. When the random source fails
// the program stops: no key, nonce or identity may be made from anything else.
class OsEntropy final : public EntropySource {
public:
    void fill_random(std::span<std::uint8_t> buf) override;
    std::uint64_t now_unix_millis() override;
};

// RFC 9562 version 7: 48-bit big-endian Unix milliseconds, version 7, variant 10, the rest random.
Uuid new_uuid_v7(EntropySource& entropy);

// 32 lower-case hex digits grouped 8-4-4-4-12.
std::string uuid_to_text(const Uuid& id);

}  // namespace velqa::tsb
