/*
 * Hashes bytes through OpenSSL's EVP interface, either in one call or piece by piece through a
 * context held behind a pointer, which keeps the OpenSSL types out of the header. Both ways end in
 * the same hex writer. Reading a digest works on a copy of the context, so the running one stays
 * open for more updates.
 */
#include "velqa-base/sha256.hpp"

#include <cstdlib>

#include <openssl/evp.h>

namespace velqa::base {

namespace {

std::string to_hex(const unsigned char* digest, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high half of the byte comes first: 0xaf gives "af".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string sha256_hex(std::span<const unsigned char> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return to_hex(digest, size);
}

struct Sha256::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    Ctx() {
        // Without a context nothing can be hashed; out of memory is fatal everywhere.
        if (md == nullptr || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) std::abort();
    }
    // The member initialiser has already allocated `md` here, so the copy owns a context of its
    // own and takes over just the hashing state.
    explicit Ctx(const Ctx& other) {
        if (md == nullptr || EVP_MD_CTX_copy_ex(md, other.md) != 1) std::abort();
    }
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {}
Sha256::Sha256(const Sha256& other) : ctx_(std::make_unique<Ctx>(*other.ctx_)) {}
Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) ctx_ = std::make_unique<Ctx>(*other.ctx_);
    return *this;
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()); }

std::array<unsigned char, 32> Sha256::digest() const {
    // EVP_DigestFinal_ex ends a context for further updates, so it runs on a local copy, freed on
    // return.
    Ctx copy(*ctx_);
    std::array<unsigned char, 32> out{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(copy.md, out.data(), &size);
    return out;
}

std::string Sha256::hex() const {
    const auto d = digest();
    return to_hex(d.data(), d.size());
}

}  // namespace velqa::base
