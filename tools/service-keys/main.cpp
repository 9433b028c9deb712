// service-keys: writes, at build time, the environment registry and the Google client
// documents the program carries, and the development signing key of the local environment.
//
//   service-keys --seed TEXT --client-suffix TEXT --header OUT.hpp --dev-key OUT.json
//
// Every key is Ed25519 from a seed: SHA-256("tarsu-service-keys-v1" 0 seed 0 environment).
// Only public halves go into the program; the development key's private half is written to
// the build folder (mode 0600) for the development service to sign with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

using Bytes32 = std::array<unsigned char, 32>;

Bytes32 sha256(const std::string& s) {
    Bytes32 out{};
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out.data());
    return out;
}

std::string hex(const Bytes32& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string b64(const Bytes32& b) {
    unsigned char out[64] = {};
    const int n = EVP_EncodeBlock(out, b.data(), int(b.size()));
    return std::string(reinterpret_cast<char*>(out), std::size_t(n));
}

struct KeyPair {
    Bytes32 seed{};
    Bytes32 public_key{};
};

bool make_key(const std::string& seed_text, const std::string& environment, KeyPair& out) {
    std::string label("tarsu-service-keys-v1");
    label.push_back('\0');
    label += seed_text;
    label.push_back('\0');
    label += environment;
    out.seed = sha256(label);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, out.seed.data(), out.seed.size()), &EVP_PKEY_free);
    std::size_t len = out.public_key.size();
    return key && EVP_PKEY_get_raw_public_key(key.get(), out.public_key.data(), &len) == 1 && len == 32;
}

std::string environment_json(const char* service_id, const char* operator_secret, const KeyPair& k) {
    std::ostringstream s;
    s << "{\"service_id\":\"" << service_id << "\",\"operator_secret_id\":\"" << operator_secret
      << "\",\"keys\":[{\"kid\":1,\"public_key_b64\":\"" << b64(k.public_key) << "\",\"sha256\":\""
      << hex(sha256(std::string(k.public_key.begin(), k.public_key.end()))) << "\"}]}";
    return s.str();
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
    for (const char* need : {"--seed", "--client-suffix", "--header", "--dev-key"}) {
        if (!args.contains(need)) {
            std::fprintf(stderr, "service-keys: thiếu %s\n", need);
            return 2;
        }
    }
    const std::string& seed = args["--seed"];
    KeyPair prod, staging, dev;
    if (!make_key(seed, "prod", prod) || !make_key(seed, "staging", staging) || !make_key(seed, "local", dev)) {
        std::fprintf(stderr, "service-keys: OpenSSL không tạo được khóa Ed25519\n");
        return 1;
    }
    const std::string registry =
        "{\"version\":1,\"owner\":\"tarsu-infra\",\"operational_enabled\":false,\"environments\":{\"prod\":" +
        environment_json("tarsu-content-production-v1", "tarsu/content-production/operator", prod) +
        ",\"staging\":" + environment_json("tarsu-content-staging-v1", "tarsu/content-staging/operator", staging) +
        "}}";
    const std::string& suffix = args["--client-suffix"];
    // Sign-in with Google stays off until the service's real client exists; the local
    // provider's is on.
    const std::string google = google_json("tarsu-desktop" + suffix, "tarsu-server" + suffix, false);
    const std::string local_google = google_json("tarsu-local-desktop" + suffix, "tarsu-local-server" + suffix, true);

    std::ostringstream h;
    h << "// Written by tools/service-keys at build time; do not edit.\n#pragma once\n\n#include <array>\n"
         "#include <cstdint>\n#include <string_view>\n\nnamespace velqa::storenet::builtin {\n\n"
      << "inline constexpr std::string_view kEnvironmentRegistry = R\"tarsu(" << registry << ")tarsu\";\n"
      << "inline constexpr std::string_view kGoogleClientDocument = R\"tarsu(" << google << ")tarsu\";\n"
      << "inline constexpr std::string_view kLocalGoogleClientDocument = R\"tarsu(" << local_google << ")tarsu\";\n"
      << "inline constexpr std::uint32_t kDevelopmentKeyId = 1;\n"
      << "inline constexpr std::array<std::uint8_t, 32> kDevelopmentPublicKey = {";
    for (std::size_t i = 0; i < dev.public_key.size(); ++i) h << (i ? ", " : "") << unsigned(dev.public_key[i]);
    h << "};\n\n}  // namespace velqa::storenet::builtin\n";

    const std::string dev_key = "{\"kid\":1,\"seed_b64\":\"" + b64(dev.seed) + "\"}\n";
    if (!write_file(args["--header"], h.str(), 0644) || !write_file(args["--dev-key"], dev_key, 0600)) {
        std::fprintf(stderr, "service-keys: không ghi được tệp: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
