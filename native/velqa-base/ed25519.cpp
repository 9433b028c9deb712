/*
 * Wraps OpenSSL's one-shot Ed25519 calls, with keys passed as raw bytes. Signing and deriving the
 * public key both rebuild the private key from the seed on each call, so nothing is kept between
 * calls. Owning pointers free the OpenSSL objects on every return path, and failures come back as
 * an enum value or an empty optional.
 */
#include "velqa-base/ed25519.hpp"

#include <memory>

#include <openssl/evp.h>

namespace velqa::base {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

PkeyPtr ed25519_private(std::span<const std::uint8_t, 32> seed) {
    return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
}

}  // namespace

Ed25519Check ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t, 64> signature) {
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
                &EVP_PKEY_free);
    if (!key) return Ed25519Check::BadKey;
    MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
    // digest named here. A context that can't be made or set up also reports BadKey.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Ed25519Check::BadKey;
    // OpenSSL decodes the point only here; an undecodable key reads as a failed signature.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1
               ? Ed25519Check::Valid
               : Ed25519Check::BadSignature;
}

std::optional<std::array<std::uint8_t, 64>> ed25519_sign(std::span<const std::uint8_t, 32> seed,
                                                         std::span<const std::uint8_t> message) {
    const PkeyPtr key = ed25519_private(seed);
    MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> sig{};
    // Goes in as the room available and comes back as the bytes written, hence the check for 64
    // below.
    std::size_t len = sig.size();
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != 64)
        return std::nullopt;
    return sig;
}

std::optional<std::array<std::uint8_t, 32>> ed25519_public_key(std::span<const std::uint8_t, 32> seed) {
    const PkeyPtr key = ed25519_private(seed);
    std::array<std::uint8_t, 32> out{};
    std::size_t len = out.size();
    // OpenSSL computes the public half when it loads the seed, so it only needs to be read out.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &len) != 1 || len != 32) return std::nullopt;
    return out;
}

}  // namespace velqa::base
