// The one-byte kind of a failed release check, shared by the scene release manifest, the
// release document, the media release and the object index checks.
#pragma once

#include <cstdint>

namespace velqa::content {

enum class SceneReleaseError : std::uint8_t {
    Malformed = 0,         // a manifest, document or index of the wrong form
    UnknownAuthority = 1,  // 1 to 4: catalog and media's envelope checks
    InvalidSignature = 2,
    WrongBinding = 3,
    Rollback = 4,
    Integrity = 5,         // a length or digest differs from the one stated
};

}  // namespace velqa::content
