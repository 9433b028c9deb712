/*
 * Gets a cover picture for one address, first from a folder of kept files and then from the
 * network. cover_bytes drives the rest: it hashes the address into a file name, tries that file,
 * and otherwise downloads and stores the result under the same name. Both routes end at the
 * caller's decoder, so bytes it turns down are not returned. Nothing is remembered between calls
 * except the folder and the agent held by CoverSource.
 */
#include "velqa-store-net/catalog/cover_worker.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <fstream>
#include <system_error>

#include "velqa-base/atomic_file.hpp"

namespace velqa::storenet {

namespace {

std::uint64_t cover_siphash13(std::string_view address) {
    std::uint64_t value = 0;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    if (ctx) {
        std::array<unsigned char, 16> key{};
        // OpenSSL's SIPHASH defaults to 2 and 4 rounds and a 16-byte result, so all three values
        // must be given. The parameters hold pointers to these variables, which must therefore
        // live until EVP_MAC_init has run.
        unsigned int size = 8, c_rounds = 1, d_rounds = 3;
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
            OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
            OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
            OSSL_PARAM_construct_end(),
        };
        // This byte is part of the hashed input: leaving it out or changing it gives every address
        // a new file name, and the files already kept would no longer be found.
        const unsigned char tail = 0xFF;
        std::array<unsigned char, 8> out{};
        std::size_t out_len = 0;
        if (EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(address.data()), address.size()) == 1 &&
            EVP_MAC_update(ctx, &tail, 1) == 1 && EVP_MAC_final(ctx, out.data(), &out_len, out.size()) == 1 &&
            out_len == 8)
            for (int i = 7; i >= 0; --i) value = (value << 8) | out[std::size_t(i)];  // little-endian word
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return value;
}

// None covers an absent, unreadable or oversized file alike. An empty file comes back as an empty
// vector and is left to the decoder.
std::optional<std::vector<std::uint8_t>> cached_cover(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kCoverByteLimit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Read one byte past the limit: a file that grew since its size was read is refused too.
    std::vector<std::uint8_t> bytes(kCoverByteLimit + 1);
    // Asking for more bytes than the file holds sets the end and fail bits on every normal read,
    // so only bad() marks a real error and gcount() gives the true length.
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(std::size_t(in.gcount()));
    if (bytes.size() > kCoverByteLimit) return std::nullopt;
    return bytes;
}

bool cover_redirect_status(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::vector<std::uint8_t>> download_cover(const CoverSource& source, std::string address) {
    // A redirect gets no body limit from this judge either, which is why the loop looks at the
    // redirect status before it looks at how the exchange ended.
    const HeadJudge judge = [](const HttpHead& head) -> std::optional<std::uint64_t> {
        if (head.status < 200 || head.status >= 300) return std::nullopt;
        return kCoverByteLimit;
    };
    // Hop 0 is the address itself and hops 1 to 5 follow redirects, so at most six requests go
    // out; a sixth redirect ends in none.
    for (int hop = 0; hop <= kCoverRedirectLimit; ++hop) {
        if (!address_acceptable(address, source.plain_http)) return std::nullopt;
        HttpExchange got = source.agent->exchange(HttpRequest{"GET", address, {}, {}}, judge);
        if (cover_redirect_status(got.head.status)) {
            const auto location = got.head.field("Location");
            if (!location) return std::nullopt;
            // Location may be relative, so it is resolved against the address that sent it, not
            // against the first one.
            auto next = resolve_address(address, *location);
            if (!next) return std::nullopt;
            address = std::move(*next);
            continue;
        }
        if (got.end != HttpExchange::End::Complete || got.body.empty()) return std::nullopt;
        return std::move(got.body);
    }
    return std::nullopt;
}

}  // namespace

std::string cover_file_name(std::string_view address) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::uint64_t h = cover_siphash13(address);
    std::string name(16, '0');
    // Takes the highest four bits first: for 0x0123456789abcdef, i = 0 shifts by 60 and gives '0',
    // i = 15 shifts by 0 and gives 'f'.
    for (int i = 0; i < 16; ++i) name[std::size_t(i)] = kHex[(h >> (60 - 4 * i)) & 15];
    return name + ".image";
}

std::optional<std::vector<std::uint8_t>> cover_bytes(const CoverSource& source, const std::filesystem::path& covers_dir,
                                                     const std::string& address) {
    const std::filesystem::path file = covers_dir / cover_file_name(address);
    // An empty std::function throws when called, so a missing decoder is tested first and counts
    // as a refusal.
    auto decodes = [&](const std::vector<std::uint8_t>& b) { return source.decodes && source.decodes(b); };
    if (auto kept = cached_cover(file)) {
        if (decodes(*kept)) return kept;
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    auto bytes = download_cover(source, address);
    if (!bytes || !decodes(*bytes)) return std::nullopt;
    // A folder that cannot be made or a write that fails still answers with the image.
    (void)base::write_file_atomic(
        file, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return bytes;
}

}  // namespace velqa::storenet
