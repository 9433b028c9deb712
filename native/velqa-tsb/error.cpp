/*
 * Turns a TsbError into text in two forms: a log line made of the kind's name and its payload, and
 * a short user code with two digits. Both start from the kind, and to_text then picks the payload
 * field which that kind fills. A new kind therefore needs an entry in the name switch and in the
 * number switch, and one in to_text if it carries a payload. The last function works the other way
 * and wraps an errno value as an Io error.
 */
#include "velqa-tsb/error.hpp"

#include "velqa-base/file_io.hpp"

#include <fmt/format.h>

namespace velqa::tsb {

// The switch has no default, so a compiler with switch warnings on can point out a kind that was
// added to the enum but not named here.
std::string_view kind_name(TsbErrorKind kind) {
    switch (kind) {
        case TsbErrorKind::DuplicateContent: return "DuplicateContent";
        case TsbErrorKind::NotFound: return "NotFound";
        case TsbErrorKind::BadMagic: return "BadMagic";
        case TsbErrorKind::UnsupportedMajor: return "UnsupportedMajor";
        case TsbErrorKind::HeaderCrc: return "HeaderCrc";
        case TsbErrorKind::KeySlotCorrupt: return "KeySlotCorrupt";
        case TsbErrorKind::NoUsableKeySlot: return "NoUsableKeySlot";
        case TsbErrorKind::WrongPassword: return "WrongPassword";
        case TsbErrorKind::FrameCrc: return "FrameCrc";
        case TsbErrorKind::AuthFailed: return "AuthFailed";
        case TsbErrorKind::UnknownCriticalKind: return "UnknownCriticalKind";
        case TsbErrorKind::UnknownRequiredFeature: return "UnknownRequiredFeature";
        case TsbErrorKind::NoValidTrailer: return "NoValidTrailer";
        case TsbErrorKind::BadSchema: return "BadSchema";
        case TsbErrorKind::LimitExceeded: return "LimitExceeded";
        case TsbErrorKind::Locked: return "Locked";
        case TsbErrorKind::ReadOnly: return "ReadOnly";
        case TsbErrorKind::Io: return "Io";
    }
    // Reached just for a value outside the enum, which then reads as Io.
    return "Io";
}

std::string format_tsb_error_code(const TsbError& e) {
    // Explicit: the enum's own values have no gap.
    int n = 0;
    switch (e.kind) {
        case TsbErrorKind::DuplicateContent: n = 1; break;
        case TsbErrorKind::NotFound: n = 2; break;
        case TsbErrorKind::BadMagic: n = 3; break;
        case TsbErrorKind::UnsupportedMajor: n = 4; break;
        case TsbErrorKind::HeaderCrc: n = 5; break;
        case TsbErrorKind::KeySlotCorrupt: n = 6; break;
        case TsbErrorKind::NoUsableKeySlot: n = 7; break;
        case TsbErrorKind::WrongPassword: n = 8; break;
        case TsbErrorKind::FrameCrc: n = 11; break;
        case TsbErrorKind::AuthFailed: n = 12; break;
        case TsbErrorKind::UnknownCriticalKind: n = 13; break;
        case TsbErrorKind::UnknownRequiredFeature: n = 14; break;
        case TsbErrorKind::NoValidTrailer: n = 15; break;
        case TsbErrorKind::BadSchema: n = 16; break;
        case TsbErrorKind::LimitExceeded: n = 17; break;
        case TsbErrorKind::Locked: n = 18; break;
        case TsbErrorKind::ReadOnly: n = 19; break;
        case TsbErrorKind::Io: n = 20; break;
    }
    std::string out = "TSB-E";
    // Two digits hold any n from 0 to 99: BadSchema's 16 gives '1' and '6', and NotFound's 2 gives
    // '0' and '2'.
    out.push_back(static_cast<char>('0' + n / 10));
    out.push_back(static_cast<char>('0' + n % 10));
    return out;
}

std::string to_text(const TsbError& e) {
    const std::string_view name = kind_name(e.kind);
    switch (e.kind) {
        case TsbErrorKind::BadSchema:
        case TsbErrorKind::LimitExceeded:
        case TsbErrorKind::Io:
        case TsbErrorKind::UnknownRequiredFeature: return fmt::format("{}: {}", name, e.message);
        case TsbErrorKind::UnsupportedMajor:
        case TsbErrorKind::FrameCrc:
        case TsbErrorKind::AuthFailed:
        case TsbErrorKind::UnknownCriticalKind: return fmt::format("{}({})", name, e.number);
        case TsbErrorKind::NoUsableKeySlot: {
            std::string s(name);
            s += "(";
            // Writes one word per need without reading the element, since the enum has a single
            // value. Two needs give "NoUsableKeySlot(Password, Password)" and an empty list gives
            // "NoUsableKeySlot()".
            for (std::size_t i = 0; i < e.needs.size(); ++i) s += i ? ", Password" : "Password";
            s += ")";
            return s;
        }
        // The remaining kinds print as the bare name, even if a message or number was set on the
        // error.
        default: return std::string(name);
    }
}

TsbError tsb_error_from_io(int err) { return TsbError::io(base::system_error_text(err)); }

}  // namespace velqa::tsb
