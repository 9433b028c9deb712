// The error of the media jobs (preparing a lesson's media, inspecting its downloads, storing
// a session's copy): a kind, a one-byte code and a 32-bit code. The values the account host
// acts on are named here; any other is shown with the general failure message.
#pragma once

#include <cstdint>

namespace velqa::content {

struct MediaJobError {
    std::uint8_t kind = 0;
    std::uint8_t code = 0;
    std::uint32_t code32 = 0;
    friend bool operator==(const MediaJobError&, const MediaJobError&) = default;
};

inline constexpr std::uint8_t kMediaJobStopped = 3;          // stopped, cancelled or a stale guard
inline constexpr std::uint8_t kMediaJobNoResult = 4;         // the job ended without a result
inline constexpr std::uint8_t kMediaJobNoVerification = 5;   // the lesson's verification data is missing
inline constexpr std::uint8_t kMediaJobNoCopy = 7;           // with code32 13: no verified copy here
inline constexpr std::uint32_t kMediaJobNoCopyCode = 13;
inline constexpr std::uint8_t kMediaJobCache = 8;            // the object cache (code32: its error kind)
inline constexpr std::uint8_t kMediaJobStoring = 9;          // a storing failure, with one of:
inline constexpr std::uint8_t kStoringSessionUnusable = 2;
inline constexpr std::uint8_t kStoringNoOperation = 3;
inline constexpr std::uint8_t kStoringInterrupted = 7;
inline constexpr std::uint8_t kStoringVerifyFailed = 8;
inline constexpr std::uint8_t kStoringWriteFailed = 11;

}  // namespace velqa::content
