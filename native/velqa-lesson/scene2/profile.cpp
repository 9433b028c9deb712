#include "velqa-lesson/scene2/profile.hpp"

#include <cstdlib>

#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-lesson/canonical_json.hpp"
#include "velqa-lesson/renderer_profile_text.hpp"

namespace velqa::lesson {

std::string_view renderer_profile_text() { return kRendererProfileText; }

const std::array<std::uint8_t, 32>& renderer_profile_digest() {
    // A function-local static: initialised once, and concurrent first callers wait for it.
    static const std::array<std::uint8_t, 32> digest = [] {
        auto profile = base::parse_json(kRendererProfileText);
        // The text is written by the build; one that does not read is a defect of the build.
        if (!profile || !profile->if_object()) std::abort();
        profile->if_object()->erase("renderer_sources");
        base::Sha256 h;
        h.update(canonical_json(*profile));
        return h.digest();
    }();
    return digest;
}

}  // namespace velqa::lesson
