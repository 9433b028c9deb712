// The installed renderer profile: the fixed description of the drawing side that scene
// releases are made for (its fonts and images with their digests, the board layout, the
// script format and timebase), built into the program. Its digest is SHA-256 over the
// canonical JSON of the profile without `renderer_sources`, computed once per process
// (thread-safe) and the same for every caller.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velqa::lesson {

// The built-in profile as JSON text (with `renderer_sources`).
std::string_view renderer_profile_text();

const std::array<std::uint8_t, 32>& renderer_profile_digest();

}  // namespace velqa::lesson
