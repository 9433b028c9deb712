// Shared helpers of the container tests: a seeded entropy source, temporary folders and
// running outside tools.
#pragma once

#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/storage.hpp"

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace velqa::tsb::testing {

// splitmix64 stream and a clock that moves only when told; the same seed gives the same bytes.
class SeededEntropy final : public EntropySource {
public:
    explicit SeededEntropy(std::uint64_t seed, std::uint64_t clock_ms = 1'700'000'000'000ull)
        : state_(seed), clock_(clock_ms) {}
    void fill_random(std::span<std::uint8_t> buf) override {
        for (auto& b : buf) {
            if (left_ == 0) {
                word_ = next();
                left_ = 8;
            }
            b = static_cast<std::uint8_t>(word_);
            word_ >>= 8;
            --left_;
        }
    }
    std::uint64_t now_unix_millis() override { return clock_; }
    void set_clock(std::uint64_t ms) { clock_ = ms; }

private:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
    std::uint64_t clock_;
    std::uint64_t word_ = 0;
    int left_ = 0;
};

// A fresh folder under the system temp dir, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tsb-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int status = -1;  // exit code, or -1 when it did not exit normally
    std::string out;
};

// Runs a shell command and returns its exit code and standard output.
inline CommandResult run_command(const std::string& cmd) {
    CommandResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline bool have_tool(const std::string& name) {
    return run_command("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// Debian's python3 (python3-nacl is installed for it, not for other interpreters on PATH).
inline std::string system_python() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline std::string hex(ByteView b) {
    static constexpr char k[] = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s.push_back(k[c >> 4]);
        s.push_back(k[c & 15]);
    }
    return s;
}

}  // namespace velqa::tsb::testing
