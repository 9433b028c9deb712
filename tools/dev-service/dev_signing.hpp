// The development signing key: the private half of the key the local environment trusts,
// written to the build folder by tools/service-keys. The service signs what it issues with it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace velqa::devservice {

class DevSigner {
public:
    DevSigner(std::uint32_t kid, const std::array<std::uint8_t, 32>& seed) : kid_(kid), seed_(seed) {}
    ~DevSigner();
    DevSigner(const DevSigner&) = delete;
    DevSigner& operator=(const DevSigner&) = delete;
    DevSigner(DevSigner&&) = default;

    std::uint32_t kid() const { return kid_; }
    // Ed25519 over the bytes; all zero when OpenSSL fails.
    std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> message) const;

private:
    std::uint32_t kid_;
    std::array<std::uint8_t, 32> seed_;
};

// The build's key file (mode 0600, {"kid":…,"seed_b64":…}).
std::filesystem::path default_signing_key_path();
std::expected<DevSigner, std::string> load_development_signer(const std::filesystem::path& path = default_signing_key_path());

}  // namespace velqa::devservice
