// The keys built into the program are public halves nobody can derive: no text of the source
// tree or of the build's cache, taken as a seed (raw, as SHA-256, or the way keys were once
// made from a seed per environment), gives any of them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "velqa-content/id.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/service/environment.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using Seed = std::array<unsigned char, 32>;

std::optional<PublicKey32> public_of(const Seed& seed) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
    PublicKey32 out{};
    std::size_t len = out.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &len) != 1 || len != out.size()) return std::nullopt;
    return out;
}

Seed sha256_of(std::string_view s) {
    Seed out{};
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out.data());
    return out;
}

// Every seed a text could stand for.
std::vector<Seed> seeds_from(std::string_view text) {
    std::vector<Seed> out{sha256_of(text)};
    for (const char* env : {"prod", "staging", "local"}) {
        std::string label("tarsu-service-keys-v1");
        label.push_back('\0');
        label += text;
        label.push_back('\0');
        label += env;
        out.push_back(sha256_of(label));
    }
    auto raw = [&](std::string_view bytes) {
        if (bytes.size() != 32) return;
        Seed s{};
        std::copy(bytes.begin(), bytes.end(), s.begin());
        out.push_back(s);
    };
    raw(text);
    if (auto b = content::base64_decode_std(text)) raw(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
    if (text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
        std::string bytes;
        for (std::size_t i = 0; i < 64; i += 2) bytes.push_back(char(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        raw(bytes);
    }
    return out;
}

// The words of a file (split at white space and punctuation), the texts between double
// quotes, and what follows the first "=" of each line (a cache entry's value).
void collect_texts(const std::string& content, std::set<std::string>& out) {
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        if (const auto eq = line.find('='); eq != std::string::npos) out.insert(line.substr(eq + 1));
        for (std::size_t q = line.find('"'); q != std::string::npos;) {
            const auto end = line.find('"', q + 1);
            if (end == std::string::npos) break;
            out.insert(line.substr(q + 1, end - q - 1));
            q = line.find('"', end + 1);
        }
        std::string word;
        for (const char c : line + ' ') {
            if (std::string_view(" \t\r\"'=;,(){}[]<>:`").find(c) != std::string_view::npos) {
                if (!word.empty()) out.insert(word);
                word.clear();
            } else {
                word += c;
            }
        }
    }
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The build configuration, the scripts and docs, and the code that makes, holds or signs
// with keys.
bool scanned(const fs::path& rel) {
    const std::string r = rel.generic_string();
    for (const char* dir : {"tools/service-keys/", "tools/dev-service/", "native/velqa-store-net/", "scripts/", "cmake/"})
        if (r.starts_with(dir) && !r.starts_with("native/velqa-store-net/tests/data/")) return true;
    const std::string name = rel.filename().string(), ext = rel.extension().string();
    return name == "CMakeLists.txt" || ext == ".cmake" || ext == ".sh" || (ext == ".md" && r.starts_with("docs/")) ||
           (ext == ".md" && rel.parent_path().empty());
}

TEST(BuiltinKeys, NoneIsDerivedFromATextOfTheTree) {
    std::set<PublicKey32> builtin{development_public_key()};
    for (const auto address : {production_service_address(), staging_service_address()}) {
        const auto keys = parse_environment_registry(address);
        ASSERT_TRUE(keys) << address;
        for (const auto& [kid, key] : *keys) builtin.insert(key);
    }
    ASSERT_EQ(builtin.size(), 3u);

    std::set<std::string> texts;
    const fs::path root(VELQA_SOURCE_DIR);
    std::size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        const std::string first = rel.begin()->string();
        if (it->is_directory()) {
            if (first.starts_with("build") || first.starts_with(".") || rel == "native/assets")
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->file_size() > 4'000'000 || !scanned(rel)) continue;
        collect_texts(read_text(it->path()), texts);
        ++files;
    }
    const fs::path cache = fs::path(VELQA_BINARY_DIR) / "CMakeCache.txt";
    ASSERT_TRUE(fs::exists(cache));
    collect_texts(read_text(cache), texts);
    EXPECT_GT(files, 100u);

    for (const auto& text : texts)
        for (const auto& seed : seeds_from(text)) {
            const auto key = public_of(seed);
            ASSERT_TRUE(key);
            EXPECT_FALSE(builtin.contains(*key)) << "a built-in key comes from the text \"" << text << "\"";
        }
}

TEST(BuiltinKeys, TheCheckFindsAKeyMadeTheOldWay) {
    // The check itself: a key made from a seed per environment is found from the seed's text.
    std::string label("tarsu-service-keys-v1");
    label.push_back('\0');
    label += "tarsu-development";
    label.push_back('\0');
    label += "prod";
    const auto key = public_of(sha256_of(label));
    ASSERT_TRUE(key);
    std::set<std::string> texts;
    collect_texts("VELQA_SERVICE_KEY_SEED:STRING=tarsu-development\n", texts);
    bool found = false;
    for (const auto& text : texts)
        for (const auto& seed : seeds_from(text)) found = found || public_of(seed) == key;
    EXPECT_TRUE(found);
}

// tools/service-keys as the build runs it: a random key a folder, kept by the folder's later
// builds, 0600; a key file of the older form is replaced.
TEST(BuiltinKeys, EachBuildFolderMakesItsOwnDevelopmentKey) {
    const fs::path tool = fs::path(VELQA_BINARY_DIR) / "tools/service-keys/service-keys";
    const fs::path registry = fs::path(VELQA_SOURCE_DIR) / "native/velqa-store-net/service_key_registry.json";
    const fs::path dir = fs::temp_directory_path() / ("builtin-keys-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto run = [&](const std::string& folder) {
        fs::create_directories(dir / folder);
        const std::string cmd = tool.string() + " --registry " + registry.string() + " --client-suffix .x --header " +
                                (dir / folder / "keys.hpp").string() + " --dev-key " + (dir / folder / "key.json").string();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return read_text(dir / folder / "key.json");
    };
    const std::string a = run("a"), b = run("b");
    EXPECT_NE(a, b);
    EXPECT_EQ(run("a"), a);
    EXPECT_EQ(fs::status(dir / "a/key.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(read_text(dir / "a/keys.hpp").find(read_text(registry).substr(0, 60)), std::string::npos);

    const std::string old_form = "{\"kid\":1,\"seed_b64\":\"" + a.substr(a.find("seed_b64") + 11, 44) + "\"}\n";
    std::ofstream(dir / "a/key.json", std::ios::trunc) << old_form;
    const std::string replaced = run("a");
    EXPECT_NE(replaced.substr(0, 70), a.substr(0, 70));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velqa::storenet
