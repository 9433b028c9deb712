// service-keys: writes, at build time, the environment registry and the Google client
// documents the program carries, and the development signing key of the local environment.
//
//   service-keys --registry IN.json --client-suffix TEXT --header OUT.hpp --dev-key OUT.json
//
// The registry holds public keys only and is built in as it stands; whoever holds the
// private halves of the real environments replaces it for a release. The development key is
// made at random the first time for each build folder and kept there (mode 0600) for the
// development service to sign with; nothing in the tree derives it. Only its public half
// goes into the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

using Bytes32 = std::array<unsigned char, 32>;

std::string b64(const Bytes32& b) {
    unsigned char out[64] = {};
    const int n = EVP_EncodeBlock(out, b.data(), int(b.size()));
    return std::string(reinterpret_cast<char*>(out), std::size_t(n));
}

struct KeyPair {
    Bytes32 seed{};
    Bytes32 public_key{};
};

bool public_half(KeyPair& k) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, k.seed.data(), k.seed.size()), &EVP_PKEY_free);
    std::size_t len = k.public_key.size();
    return key && EVP_PKEY_get_raw_public_key(key.get(), k.public_key.data(), &len) == 1 && len == 32;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr std::string_view kKeyHead = "{\"kid\":1,\"seed_b64\":\"";
constexpr std::string_view kKeyTail = "\",\"made\":\"random\"}\n";

// The random key this build folder already has, so that a rebuild keeps what the development
// service signed with. A file of another form (one written before keys were made at random,
// from a seed anyone could read) is not kept.
std::optional<Bytes32> kept_development_seed(const std::string& path) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    std::optional<Bytes32> out;
    unsigned char raw[48] = {};
    if (text->size() == kKeyHead.size() + 44 + kKeyTail.size() && text->starts_with(kKeyHead) &&
        text->ends_with(kKeyTail) &&
        EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(text->data() + kKeyHead.size()), 44) == 33) {
        out.emplace();
        std::memcpy(out->data(), raw, out->size());
    }
    OPENSSL_cleanse(raw, sizeof raw);
    OPENSSL_cleanse(text->data(), text->size());
    return out;
}

std::string google_json(const std::string& desktop_id, const std::string& server_id, bool enabled) {
    std::ostringstream s;
    s << "{\"project_id\":\"tarsu-content\",\"project_number\":\"100000000001\",\"server_client_id\":\"" << server_id
      << "\",\"desktop_client_id\":\"" << desktop_id << "\",\"production_login_enabled\":"
      << (enabled ? "true" : "false") << "}";
    return s.str();
}

bool write_file(const std::string& path, const std::string& text, mode_t mode) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* need : {"--registry", "--client-suffix", "--header", "--dev-key"}) {
        if (!args.contains(need)) {
            std::fprintf(stderr, "service-keys: thiếu %s\n", need);
            return 2;
        }
    }
    auto registry = read_file(args["--registry"]);
    if (!registry) {
        std::fprintf(stderr, "service-keys: không đọc được %s\n", args["--registry"].c_str());
        return 1;
    }
    while (!registry->empty() && (registry->back() == '\n' || registry->back() == ' ')) registry->pop_back();
    if (registry->find(")tarsu\"") != std::string::npos) {  // would end the raw string early
        std::fprintf(stderr, "service-keys: %s không dùng được\n", args["--registry"].c_str());
        return 1;
    }
    KeyPair dev;
    if (auto kept = kept_development_seed(args["--dev-key"])) {
        dev.seed = *kept;
    } else if (RAND_priv_bytes(dev.seed.data(), int(dev.seed.size())) != 1) {
        std::fprintf(stderr, "service-keys: không lấy được số ngẫu nhiên\n");
        return 1;
    }
    if (!public_half(dev)) {
        std::fprintf(stderr, "service-keys: OpenSSL không tạo được khóa Ed25519\n");
        return 1;
    }
    const std::string& suffix = args["--client-suffix"];
    // Sign-in with Google stays off until the service's real client exists; the local
    // provider's is on.
    const std::string google = google_json("tarsu-desktop" + suffix, "tarsu-server" + suffix, false);
    const std::string local_google = google_json("tarsu-local-desktop" + suffix, "tarsu-local-server" + suffix, true);

    std::ostringstream h;
    h << "// Written by tools/service-keys at build time; do not edit.\n#pragma once\n\n#include <array>\n"
         "#include <cstdint>\n#include <string_view>\n\nnamespace velqa::storenet::builtin {\n\n"
      << "inline constexpr std::string_view kEnvironmentRegistry = R\"tarsu(" << *registry << ")tarsu\";\n"
      << "inline constexpr std::string_view kGoogleClientDocument = R\"tarsu(" << google << ")tarsu\";\n"
      << "inline constexpr std::string_view kLocalGoogleClientDocument = R\"tarsu(" << local_google << ")tarsu\";\n"
      << "inline constexpr std::uint32_t kDevelopmentKeyId = 1;\n"
      << "inline constexpr std::array<std::uint8_t, 32> kDevelopmentPublicKey = {";
    for (std::size_t i = 0; i < dev.public_key.size(); ++i) h << (i ? ", " : "") << unsigned(dev.public_key[i]);
    h << "};\n\n}  // namespace velqa::storenet::builtin\n";

    std::string dev_key = std::string(kKeyHead) + b64(dev.seed) + std::string(kKeyTail);
    const bool written = write_file(args["--header"], h.str(), 0644) && write_file(args["--dev-key"], dev_key, 0600);
    OPENSSL_cleanse(dev_key.data(), dev_key.size());
    OPENSSL_cleanse(dev.seed.data(), dev.seed.size());
    if (!written) {
        std::fprintf(stderr, "service-keys: không ghi được tệp: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
