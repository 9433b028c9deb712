// libFuzzer target: lesson video playlists. The variant tag reads or not; every URI that
// comes out is relative, clean and inside the playlist's folder.
#include "velqa-content/playlist.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::content;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)parse_variant_tag(text);
    for (const std::string& u : playlist_uris(PlaylistText{text})) {
        if (u.empty() || u.front() == '/' || u.front() == '#' || has_url_scheme(u)) std::abort();
        if (u.find_first_of("\\%?#\n") != std::string::npos) std::abort();
        if (u == ".." || u.starts_with("../") || u.find("/../") != std::string::npos || u.ends_with("/..")) std::abort();
        if (u.find("//") != std::string::npos) std::abort();
    }
    return 0;
}
