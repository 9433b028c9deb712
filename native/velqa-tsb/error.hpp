// velqa-tsb: the TSB container format (and, beside it, the library database).
// Every fallible operation returns TsbResult<T>: a value or one TsbError.
// Errors live in memory only; no kind number is ever written to a file.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::tsb {

enum class TsbErrorKind : std::uint8_t {
    DuplicateContent,
    NotFound,
    BadMagic,
    UnsupportedMajor,  // number: the version read
    HeaderCrc,
    KeySlotCorrupt,
    NoUsableKeySlot,  // needs
    WrongPassword,
    FrameCrc,                // number: the frame's file offset
    AuthFailed,              // number: the frame's seg_id
    UnknownCriticalKind,     // number: the frame kind
    UnknownRequiredFeature,  // message: the feature name
    NoValidTrailer,
    BadSchema,      // message
    LimitExceeded,  // message
    Locked,
    ReadOnly,
    Io,  // message: the operating system's text
};

// What one key slot would have needed to be tried.
enum class KeySlotNeed : std::uint8_t { Password };

// One kind and the payload of that kind; the fields a kind does not use stay empty.
struct TsbError {
    TsbErrorKind kind = TsbErrorKind::Io;
    std::string message;
    std::uint64_t number = 0;
    std::vector<KeySlotNeed> needs;

    static TsbError of(TsbErrorKind k) { return TsbError{k, {}, 0, {}}; }
    static TsbError not_found() { return of(TsbErrorKind::NotFound); }
    static TsbError bad_schema(std::string m) { return {TsbErrorKind::BadSchema, std::move(m), 0, {}}; }
    static TsbError limit(std::string m) { return {TsbErrorKind::LimitExceeded, std::move(m), 0, {}}; }
    static TsbError io(std::string m) { return {TsbErrorKind::Io, std::move(m), 0, {}}; }
    static TsbError unsupported_major(std::uint16_t v) { return {TsbErrorKind::UnsupportedMajor, {}, v, {}}; }
    static TsbError frame_crc(std::uint64_t offset) { return {TsbErrorKind::FrameCrc, {}, offset, {}}; }
    static TsbError auth_failed(std::uint64_t seg_id) { return {TsbErrorKind::AuthFailed, {}, seg_id, {}}; }
    static TsbError unknown_kind(std::uint8_t k) { return {TsbErrorKind::UnknownCriticalKind, {}, k, {}}; }
    static TsbError unknown_feature(std::string f) {
        return {TsbErrorKind::UnknownRequiredFeature, std::move(f), 0, {}};
    }
    static TsbError no_usable_slot(std::vector<KeySlotNeed> n) {
        return {TsbErrorKind::NoUsableKeySlot, {}, 0, std::move(n)};
    }

    bool operator==(const TsbError&) const = default;
};

template <class T>
using TsbResult = std::expected<T, TsbError>;
using TsbStatus = std::expected<void, TsbError>;

// The kind's identifier as text ("WrongPassword").
std::string_view kind_name(TsbErrorKind kind);

// One line for logs and messages: the kind's name, then its payload ("BadSchema: còn byte thừa").
std::string to_text(const TsbError& e);

// The code shown to users: "TSB-E" and two digits ("TSB-E16" for BadSchema). The numbers
// are fixed by the file format's error table, which skips 9 and 10; the message is not part.
std::string format_tsb_error_code(const TsbError& e);

// Kind Io with the operating system's text for errno value `err`.
TsbError tsb_error_from_io(int err);

}  // namespace velqa::tsb
