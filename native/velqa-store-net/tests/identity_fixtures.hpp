// Small identity files for the tests: a valid device session and account, files written
// byte for byte, and shell commands run as real processes.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/records.hpp"

namespace velqa::storenet::testing {

inline constexpr std::string_view kUserId = "01HV6Z3M8Q4W9X2B7C5D0E1F2G";
inline constexpr std::string_view kOtherUserId = "01HV6Z3M8Q4W9X2B7C5D0E1F2H";
inline constexpr std::string_view kService = "tarsu-content-local-v1";

inline Id16 id16(std::uint8_t first) {
    Id16 id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = std::uint8_t(first + i);
    return id;
}

inline std::string b64url16(std::uint8_t first) { return content::encode_b64url(id16(first)); }

inline DeviceSession sample_session() {
    DeviceSession s;
    s.version = 1;
    s.service = std::string(kService);
    s.device = b64url16(1);
    s.generation = b64url16(17);
    s.signing_fingerprint = sha256_b64url(std::string("\x04") + std::string(64, 'S'));
    s.wrapping_fingerprint = sha256_b64url(std::string("\x04") + std::string(64, 'W'));
    return s;
}

inline PublicAccount sample_public_account() {
    return PublicAccount{std::string(kUserId), "Lan Anh", sample_session()};
}

inline std::string plain_account_json(std::string_view token = "rt-secret-0123456789") {
    return "{\"user_id\":\"" + std::string(kUserId) + "\",\"display_name\":\"Khách\",\"refresh_token\":\"" +
           std::string(token) + "\"}";
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct CommandResult {
    int status = -1;
    std::string out;
};

// sh -c; standard output (and error, when the command asks for it) with the exit status.
inline CommandResult run_shell(const std::string& command) {
    CommandResult r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int w = ::pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return r;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// What stat(1) shows as the permission bits.
inline std::string mode_text(const std::filesystem::path& p) {
    auto r = run_shell("stat -c %a " + quoted(p));
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// The names in a folder (none when it does not exist).
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace velqa::storenet::testing
