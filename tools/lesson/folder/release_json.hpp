// The JSON forms of release documents and media releases as the development service and
// the release folders hold them: members named as the records' fields (`class` for the
// asset class), optional members left out when absent. Reading refuses unknown, repeated
// and missing members and values of the wrong type, with a message naming the member.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "velqa-content/media_metadata.hpp"
#include "velqa-content/release.hpp"

namespace lesson_release {

std::string write_release_document_json(const velqa::content::ReleaseDocument& release);
std::string write_media_release_json(const velqa::content::MediaRelease& media);

std::expected<velqa::content::ReleaseDocument, std::string> read_release_document_json(std::string_view text);
std::expected<velqa::content::MediaRelease, std::string> read_media_release_json(std::string_view text);

}  // namespace lesson_release
