// The signed form of a release document: the body of a release descriptor, read strictly.
// Every member is required (`duration_ms` and `bundle_id` as null where they are absent), a
// member not listed or given twice fails, only objects and arrays of the documented shape
// are read, integers fit their field and nothing but white space follows. The rules of the
// document are `validate_release`'s, applied after reading. Pure functions, any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "velqa-content/release.hpp"

namespace velqa::content {

// Malformed for anything but a document of exactly the members above.
std::expected<ReleaseDocument, SceneReleaseError> read_release_body(std::string_view json);
// The compact text `read_release_body` reads back to the same document.
std::string write_release_body(const ReleaseDocument& release);

}  // namespace velqa::content
