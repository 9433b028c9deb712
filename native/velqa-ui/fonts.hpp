// The interface's font set: which font files exist (definitions), how families fall back
// from one font to the next, and where the files are looked for on this platform.
// Widgets choose by family and size (`FontId`); the atlas (font_atlas.hpp) bakes them.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::ui {

class Context;

inline constexpr std::string_view kHeadingFamily = "mobile-heading";
inline constexpr std::string_view kGoogleSigninFamily = "google-signin-medium";
// The toolkit's own embedded face, standing in for its default fonts in both families.
inline constexpr std::string_view kToolkitDefaultFont = "toolkit-default";

struct FontFamily {
    enum class Kind : std::uint8_t { Proportional, Monospace, Named };
    Kind kind = Kind::Proportional;
    std::string_view name;  // Named only; must outlive the id (use the constants above)
    static constexpr FontFamily proportional() { return {Kind::Proportional, {}}; }
    static constexpr FontFamily monospace() { return {Kind::Monospace, {}}; }
    static constexpr FontFamily named(std::string_view n) { return {Kind::Named, n}; }
    constexpr bool operator==(const FontFamily&) const = default;
};

struct FontId {
    float size = 14.0f;
    FontFamily family = FontFamily::proportional();
    constexpr bool operator==(const FontId&) const = default;
};

struct FontData {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // empty for the toolkit default
    int face_index = 0;
    std::string source;  // file path, for logs
};

struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    std::optional<std::vector<std::string>> proportional;
    std::optional<std::vector<std::string>> monospace;
    std::map<std::string, std::vector<std::string>> named;
    static FontDefinitions toolkit_defaults();
};

// A font file, and for a collection the family name of the face to take from it.
struct FontSource {
    std::string path;
    std::string face_family;  // empty: face 0
};

struct FontSources {
    FontSource google_signin;
    FontSource inter;
    FontSource heading;
    FontSource cjk;
    std::vector<FontSource> system_viet;  // first readable one wins
    std::vector<FontSource> system_cjk;
    std::vector<FontSource> system_symbols;  // media controls such as ⏮ and ⏭
    // Where the Debian packages put them.
    static FontSources debian();
};

enum class FontReadError : std::uint8_t { Unreadable, NotAFont, FaceNotFound };

// A baked atlas needs none of the font files: their bytes are let go once it is built and read
// again from their files before the next bake. Faces without a file (in memory, the toolkit's
// own) are kept. A file that can no longer be read leaves its face to the toolkit's.
void let_go_font_bytes(FontDefinitions& defs);
void reload_font_bytes(FontDefinitions& defs);

// Reads the whole file and checks that the face parses; a collection is searched by name.
std::expected<FontData, FontReadError> read_font(const FontSource& source);

struct FontDiscovery {
    FontDefinitions defs;
    bool viet = false;
    bool cjk = false;
    std::vector<std::string> missing_builtin;  // built-in faces whose files could not be read
    std::string log_line;
};

// The font set built from `base` (normally the toolkit defaults) and the given files.
// Applying it twice adds nothing twice.
FontDiscovery build_font_definitions(FontDefinitions base, const FontSources& sources);

// Builds the set from the Debian files, prints its line and installs it into `ctx`.
void discover_system_fonts(Context& ctx);

}  // namespace velqa::ui
