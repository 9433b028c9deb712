/*
 * Wraps zlib, libsodium and libargon2 behind functions on byte views and 32-byte keys. Sealing and
 * opening first make sure libsodium is initialised, then work on a local key copy that is wiped
 * before they return. Key derivation checks its cost parameters before Argon2 runs and reports
 * failures as errors, while a libsodium that cannot start ends the process.
 */
#include "velqa-tsb/crypto.hpp"

#include "velqa-base/wipe.hpp"

#include <argon2.h>
#include <sodium.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velqa::tsb {

namespace {

// The static makes sodium_init run once, even with several threads arriving together. It returns 1
// when the library was already initialised, so only a negative result is a failure.
void ensure_sodium() {
    static const int ready = sodium_init();
    if (ready < 0) {
        std::fputs("[tsb] libsodium không khởi động được\n", stderr);
        std::abort();
    }
}

}  // namespace

void wipe_key32(Key32& key) noexcept { velqa::base::secure_wipe(key.data(), key.size()); }

std::uint32_t crc32_ieee(ByteView bytes) {
    uLong c = ::crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // zlib takes the length as a 32-bit uInt, so a larger view is fed in pieces, with c
        // carrying the running checksum. An empty view skips the loop and gives 0.
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, UINT_MAX);
        c = ::crc32(c, bytes.data() + done, static_cast<uInt>(n));
        done += n;
    }
    return static_cast<std::uint32_t>(c);
}

// The nonce is not stored in the output, so the caller must keep it for aead_open, and must never
// use it twice with the same key. A 100-byte plaintext gives 116 bytes.
Bytes aead_seal(const Key32& key, const Nonce24& nonce, ByteView ad, ByteView plaintext) {
    ensure_sodium();
    Key32 k = key;
    Bytes out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long out_len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &out_len, plaintext.data(), plaintext.size(), ad.data(),
                                               ad.size(), nullptr, nonce.data(), k.data());
    wipe_key32(k);
    out.resize(static_cast<std::size_t>(out_len));
    return out;
}

std::optional<Bytes> aead_open(const Key32& key, const Nonce24& nonce, ByteView ad, ByteView data) {
    ensure_sodium();
    // Without this check the subtraction below would wrap around for short data. Exactly 16 bytes
    // is allowed: a valid tag then gives an empty Bytes, which is distinct from nullopt.
    if (data.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) return std::nullopt;
    Key32 k = key;
    Bytes out(data.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long out_len = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &out_len, nullptr, data.data(), data.size(),
                                                              ad.data(), ad.size(), nonce.data(), k.data());
    wipe_key32(k);
    if (rc != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(out_len));
    return out;
}

TsbResult<SecretKey32> derive_password_kek(std::string_view password, ByteView salt, std::uint32_t m_cost_kib,
                                           std::uint32_t t_cost, std::uint8_t lanes) {
    if (lanes == 0 || m_cost_kib > kArgon2MaxMemoryKib || t_cost < 1 || t_cost > kArgon2MaxPasses)
        return std::unexpected(TsbError::limit("tham số Argon2 ngoài giới hạn"));
    // Argon2 needs at least 8 KiB per lane, so 4 lanes need 32 KiB. This is a schema error,
    // whereas values past our own caps above are limit errors.
    if (m_cost_kib < 8u * lanes)
        return std::unexpected(
            TsbError::bad_schema(std::string("tham số Argon2: ") + argon2_error_message(ARGON2_MEMORY_TOO_LITTLE)));
    // Must come before the cast of the length to 32 bits below, which would otherwise cut it
    // silently.
    if (password.size() > ARGON2_MAX_PWD_LENGTH)
        return std::unexpected(
            TsbError::bad_schema(std::string("Argon2: ") + argon2_error_message(ARGON2_PWD_TOO_LONG)));

    // Our own copy of the password, which Argon2 clears; its work memory is cleared on release.
    std::vector<std::uint8_t> pwd(password.begin(), password.end());
    std::vector<std::uint8_t> salt_copy(salt.begin(), salt.end());
    SecretKey32 out;
    // Zeroed fields mean no secret, no associated data and the library's default allocator.
    argon2_context ctx{};
    ctx.out = out.bytes().data();
    ctx.outlen = 32;
    ctx.pwd = pwd.empty() ? nullptr : pwd.data();
    ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
    ctx.salt = salt_copy.data();
    ctx.saltlen = static_cast<std::uint32_t>(salt_copy.size());
    ctx.t_cost = t_cost;
    ctx.m_cost = m_cost_kib;
    ctx.lanes = lanes;
    // The lane count changes the derived key; the thread count affects only speed.
    ctx.threads = lanes;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_FLAG_CLEAR_PASSWORD;
    const int rc = argon2_ctx(&ctx, Argon2_id);
    // Argon2 clears the password only once it starts hashing. When it rejects its inputs first,
    // this wipe is what clears our copy.
    velqa::base::secure_wipe(pwd);
    if (rc != ARGON2_OK) {
        const std::string what = argon2_error_message(rc);
        if (rc == ARGON2_MEMORY_TOO_LITTLE || rc == ARGON2_LANES_TOO_FEW || rc == ARGON2_LANES_TOO_MANY ||
            rc == ARGON2_THREADS_TOO_FEW || rc == ARGON2_THREADS_TOO_MANY || rc == ARGON2_TIME_TOO_SMALL ||
            rc == ARGON2_TIME_TOO_LARGE || rc == ARGON2_MEMORY_TOO_MUCH)
            return std::unexpected(TsbError::bad_schema("tham số Argon2: " + what));
        // Other failures end here, such as a salt under 8 bytes, which is not checked above, or a
        // failed allocation.
        return std::unexpected(TsbError::bad_schema("Argon2: " + what));
    }
    return out;
}

}  // namespace velqa::tsb
