/*
 * Loads an Ed25519 seed and its key id from a JSON file and signs messages with them.
 * load_development_signer reads the file, checks both members and hands back a DevSigner holding
 * its own copy of the seed, or an error text. sign builds the OpenSSL key from that seed on each
 * call, so no OpenSSL object outlives a call and signing changes nothing in the signer.
 */
#include "dev_signing.hpp"

#include <fstream>
#include <iterator>
#include <memory>

#include <openssl/evp.h>

#include "velqa-base/json_reader.hpp"
#include "velqa-base/wipe.hpp"

#ifndef VELQA_DEV_SIGNING_KEY
#define VELQA_DEV_SIGNING_KEY ""
#endif

namespace velqa::devservice {

// The defaulted move copies the array, so a moved-from signer still holds the seed until this runs
// for it too.
DevSigner::~DevSigner() { base::secure_wipe(seed_.data(), seed_.size()); }

std::array<std::uint8_t, 64> DevSigner::sign(std::span<const std::uint8_t> message) const {
    std::array<std::uint8_t, 64> sig{};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t len = sig.size();
    // Ed25519 does its own hashing, so no digest is named and the message goes in whole, in one
    // call.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != 64)
        sig.fill(0);
    return sig;
}

std::filesystem::path default_signing_key_path() { return VELQA_DEV_SIGNING_KEY; }

std::expected<DevSigner, std::string> load_development_signer(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f && text.empty()) return std::unexpected("không đọc được khóa phát triển " + path.string());
    base::JsonReader reader(text);
    auto doc = reader.read_value();
    base::secure_wipe(text);
    const auto* o = doc ? doc->if_object() : nullptr;
    const auto kid = o && o->contains("kid") ? o->at("kid").if_uint() : nullptr;
    const auto seed_b64 = o && o->contains("seed_b64") ? o->at("seed_b64").if_string() : nullptr;
    // Key id 0 is refused, and the upper bound keeps the cast to 32 bits below exact.
    if (kid == nullptr || seed_b64 == nullptr || *kid == 0 || *kid > UINT32_MAX)
        return std::unexpected("khóa phát triển không hợp lệ");
    unsigned char raw[48] = {};
    const int n = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(seed_b64->data()), int(seed_b64->size()));
    // 32 bytes encode as 44 characters with one "=", which EVP_DecodeBlock counts as a zero byte.
    if (n != 33 || seed_b64->size() != 44) return std::unexpected("khóa phát triển không hợp lệ");
    std::array<std::uint8_t, 32> seed{};
    std::copy(raw, raw + 32, seed.begin());
    base::secure_wipe(raw, sizeof raw);
    DevSigner signer(std::uint32_t(*kid), seed);
    base::secure_wipe(seed.data(), seed.size());
    return signer;
}

}  // namespace velqa::devservice
