// Small RIFF/WAVE files built in memory for the sound tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velqa::shell::testing {

inline void put_le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// 16-bit PCM, one channel unless told otherwise; `list` adds a LIST/INFO chunk before "data".
inline std::vector<std::uint8_t> wav16(const std::vector<std::int16_t>& values, std::uint32_t rate = 44100,
                                       bool list = false, std::uint16_t channels = 1) {
    std::vector<std::uint8_t> body;
    auto tag = [&](const char* t) { body.insert(body.end(), t, t + 4); };
    tag("WAVE");
    tag("fmt ");
    put_le(body, 16, 4);
    put_le(body, 1, 2);
    put_le(body, channels, 2);
    put_le(body, rate, 4);
    put_le(body, rate * 2u * channels, 4);
    put_le(body, 2u * channels, 2);
    put_le(body, 16, 2);
    if (list) {
        tag("LIST");
        put_le(body, 16, 4);
        tag("INFO");
        tag("ISFT");
        put_le(body, 4, 4);
        tag("test");
    }
    tag("data");
    put_le(body, static_cast<std::uint32_t>(values.size() * 2), 4);
    for (std::int16_t v : values) put_le(body, static_cast<std::uint16_t>(v), 2);
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    put_le(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A test pack: file i holds `frames(i)` values of `value(i)`.
struct TestPackFiles {
    std::array<std::vector<std::uint8_t>, 17> files;
    std::array<std::span<const std::uint8_t>, 17> spans() const {
        std::array<std::span<const std::uint8_t>, 17> s;
        for (std::size_t i = 0; i < 17; ++i) s[i] = files[i];
        return s;
    }
};

}  // namespace velqa::shell::testing
