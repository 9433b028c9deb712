#include "velqa-base/hkdf.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>


#include "velqa-base/wipe.hpp"

namespace velqa::base {

bool hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
    if (out.empty() || out.size() > 255 * 32) {
        secure_wipe(out.data(), out.size());
        return false;
    }
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    bool ok = ctx != nullptr;
    if (ok) {
        char digest[] = "SHA256";
        // OpenSSL takes non-const pointers but only reads through them.
        auto* key = const_cast<std::uint8_t*>(ikm.data());
        auto* s = const_cast<std::uint8_t*>(salt.data());
        auto* i = const_cast<std::uint8_t*>(info.data());
        // An empty salt or info is left out: OpenSSL refuses a zero-length one, and RFC 5869
        // reads an absent salt as zeros of the hash length, which it then uses.
        OSSL_PARAM params[5];
        std::size_t n = 0;
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key, ikm.size());
        if (!salt.empty()) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, s, salt.size());
        if (!info.empty()) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, i, info.size());
        params[n] = OSSL_PARAM_construct_end();
        ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    }
    EVP_KDF_CTX_free(ctx);
    if (!ok) secure_wipe(out.data(), out.size());
    return ok;
}

}  // namespace velqa::base
