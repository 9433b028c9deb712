// The device routes' byte helpers, shared by the link routes: strict base64url, SHA-256,
// P-256 keys, agreement and signature checks with OpenSSL, the 208-byte transcript, and the
// enrollment digest of a device object. Defined in device_routes.cpp.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth_routes.hpp"
#include "velqa-base/json.hpp"

namespace velqa::devservice::devcrypto {

using Bytes = std::vector<std::uint8_t>;
using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::string dev_b64url(const Bytes& b);
std::optional<Bytes> dev_unb64url(std::string_view s, std::size_t size);
Bytes dev_sha(const Bytes& b);
Bytes dev_sha(std::string_view s);
void dev_put(Bytes& out, const Bytes& b);
void dev_put(Bytes& out, std::string_view s);
void dev_put_be(Bytes& out, std::uint64_t v, int width);
Bytes dev_random(std::size_t n);
Bytes dev_ulid_bytes(std::string_view text);
Pkey dev_new_key();
Bytes dev_public(EVP_PKEY* key);
Bytes dev_private_der(EVP_PKEY* key);
Pkey dev_load_private(const Bytes& der);
std::optional<Bytes> dev_ecdh(EVP_PKEY* mine, const Bytes& peer_pub);
bool dev_verify(const Bytes& pub, const Bytes& message, const Bytes& raw);
Bytes dev_hkdf(const Bytes& ikm, const Bytes& salt, std::string_view info);
Bytes dev_transcript(std::uint8_t kind, const Bytes& service_digest, const Bytes& user, const Bytes& challenge,
                     const Bytes& request_digest, std::uint64_t time_ms, const Bytes& ephemeral);
AuthAnswer dev_error(std::uint16_t status, std::string_view code);
const std::string* dev_text(const base::Json::Object& o, std::string_view key);
std::string dev_quoted(std::string_view s);

struct DevDevice {
    bool replace = false;
    Bytes device_id, signing, wrapping, old_device_id;
    std::string label;
    std::uint64_t old_epoch = 0;
};
Bytes dev_enrollment_digest(const DevDevice& d);

}  // namespace velqa::devservice::devcrypto
