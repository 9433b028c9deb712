// The failure values of calls to the content service, one byte of kind in the account
// error-code space (10 for a base address that names no environment, 12-15 for a call) plus
// the HTTP status where one came back, and the account error of the service client.
#pragma once

#include <cstdint>
#include <string>

namespace velqa::storenet {

enum class ServiceCallKind : std::uint8_t {
    UntrustedApi = 10,    // the base address names no known environment; nothing is sent
    RequestRefused = 12,  // refused before sending (method, path, token, limit or body size)
    Transport = 13,       // connection, TLS, time-out or read failure; no status
    HttpStatus = 14,      // a status the call does not accept
    BadResponse = 15,     // more bytes than the limit, announced or sent, or a reply failing its checks
};

struct ServiceCallError {
    ServiceCallKind kind = ServiceCallKind::Transport;
    std::uint16_t status = 0;  // for HttpStatus only
    friend bool operator==(const ServiceCallError&, const ServiceCallError&) = default;
};

// What the person sees.
std::string service_call_error_text(const ServiceCallError& error);

// The account error: a kind and a detail (an endpoint code, a status or a platform status).
struct AccountError {
    std::uint8_t kind = 0;
    std::uint32_t detail = 0;
    friend bool operator==(const AccountError&, const AccountError&) = default;
};

// The identity store's kinds; 0-9 are otherwise the device key provider's, passed on.
inline constexpr std::uint8_t kAccountKeyScope = 0;        // a key scope that cannot be built
inline constexpr std::uint8_t kAccountLockLabel = 5;       // a refresh lock asked for with another label
inline constexpr std::uint8_t kAccountKeysMismatch = 8;    // the keys found are not the session's
inline constexpr std::uint8_t kAccountLock = 9;            // a lock file or its folder refused
inline constexpr std::uint8_t kAccountIo = 10;             // input/output on an identity file or lock
inline constexpr std::uint8_t kAccountInvalid = 11;        // a record or session failing its checks
inline constexpr std::uint8_t kAccountFileMissing = 12;    // account.json missing or another account's
inline constexpr std::uint8_t kAccountChanged = 14;        // a marker, the pending record or the credential moved
inline constexpr std::uint8_t kCacheWrongType = 14;        // the object cache: a path of the wrong file type
inline constexpr std::uint8_t kAccountOtherService = 15;   // a session of another service

}  // namespace velqa::storenet
