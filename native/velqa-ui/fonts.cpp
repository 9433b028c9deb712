/*
 * Finds the font files the interface needs, reads them into shared byte buffers and puts them in
 * order into families. discover_system_fonts starts from the toolkit's own face, lets
 * build_font_definitions add the built-in and system faces, reports what is missing and hands the
 * result to the context. A face that cannot be read is left out of the lists and does not stop the
 * rest. Buffers are shared between names that come from the same path, and they can be dropped and
 * read again later because each entry keeps its source path and face index.
 */
#include "velqa-ui/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "velqa-base/file_io.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::ui {
namespace {

// The toolkit's own face has no file: its source names it only for logs.
constexpr std::string_view kEmbeddedSource = "embedded";

// An empty file counts as unreadable, so a returned vector holds at least one byte.
std::optional<std::vector<std::uint8_t>> read_whole(const std::string& path) {
    // A directory opens as a stream but throws on the first read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    // One read, not a stream iterator's byte at a time: the CJK face alone is 19 MB.
    const base::FileRead read = base::read_file_if_present(path);
    if (read.kind != base::FileRead::Kind::Read || read.bytes.empty()) return std::nullopt;
    return std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end());
}

// Face index of `family` in the file, 0 when `family` is empty; -1 not a font, -2 no face.
int find_face(const std::vector<std::uint8_t>& bytes, const std::string& family) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return -1;
    int result = -1;
    FT_Face face = nullptr;
    // FreeType does not copy the buffer, so bytes must outlive the faces opened on it. Face 0 is
    // opened first to learn how many there are.
    if (FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face) == 0) {
        const FT_Long faces = face->num_faces;
        if (family.empty()) {
            result = 0;
        } else {
            result = -2;
            // The loop stops at the first exact match, since result is then no longer -2. If the
            // name is found at index 2, faces 0 and 1 have been opened and closed before it; a
            // face that fails to open is skipped.
            for (FT_Long i = 0; i < faces && result == -2; ++i) {
                FT_Face f = nullptr;
                if (FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), i, &f) != 0) continue;
                if (f->family_name && family == f->family_name) result = int(i);
                FT_Done_Face(f);
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return result;
}

// Moves or inserts name at pos, counted after its old entry is gone: c to position 1 in {a, b, c}
// gives {a, c, b}. A pos past the end means the end. name must not refer to an element of list,
// because the erase would disturb it.
void put_front(std::vector<std::string>& list, const std::string& name, std::size_t pos) {
    std::erase(list, name);
    list.insert(list.begin() + std::ptrdiff_t(std::min(pos, list.size())), name);
}

// A name already in the list keeps its place, so an order set earlier wins.
void append_once(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

FontDefinitions FontDefinitions::toolkit_defaults() {
    FontDefinitions d;
    // Null bytes mark the face that has no file, and the source text keeps let_go_font_bytes and
    // reload_font_bytes away from it.
    d.font_data[std::string(kToolkitDefaultFont)] = FontData{nullptr, 0, std::string(kEmbeddedSource)};
    d.proportional = std::vector<std::string>{std::string(kToolkitDefaultFont)};
    d.monospace = std::vector<std::string>{std::string(kToolkitDefaultFont)};
    return d;
}

FontSources FontSources::debian() {
    // The same path serves both the built-in and the system CJK entry, and that equality lets the
    // second reuse the first one's bytes.
    const std::string cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    FontSources s;
    s.google_signin = {"/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf", ""};
    s.inter = {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", ""};
    s.heading = {"/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", ""};
    s.cjk = {cjk, "Noto Sans CJK SC"};
    s.system_viet = {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", ""},
                     {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", ""}};
    s.system_cjk = {{cjk, "Noto Sans CJK SC"}, {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", ""}};
    s.system_symbols = {{"/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", ""}};
    return s;
}

std::expected<FontData, FontReadError> read_font(const FontSource& source) {
    auto bytes = read_whole(source.path);
    if (!bytes) return std::unexpected(FontReadError::Unreadable);
    const int face = find_face(*bytes, source.face_family);
    // -1 has to be tested first, because the next test takes every other negative result as a
    // missing face.
    if (face == -1) return std::unexpected(FontReadError::NotAFont);
    if (face < 0) return std::unexpected(FontReadError::FaceNotFound);
    return FontData{std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), face, source.path};
}

// Drops only bytes that reload_font_bytes can read back from a path. The memory itself goes when
// the last holder of the shared buffer lets go.
void let_go_font_bytes(FontDefinitions& defs) {
    for (auto& [name, data] : defs.font_data)
        if (!data.source.empty() && data.source != kEmbeddedSource) data.bytes.reset();
}

void reload_font_bytes(FontDefinitions& defs) {
    // A collection serving several names is read once and shared again.
    std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> read;
    for (auto& [name, data] : defs.font_data) {
        if (data.bytes || data.source.empty() || data.source == kEmbeddedSource) continue;
        // This adds a null entry on first sight of a path. If the read fails it stays null, so the
        // face stays without bytes and the next name with that path tries again.
        auto& bytes = read[data.source];
        if (!bytes)
            if (auto whole = read_whole(data.source)) bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*whole));
        data.bytes = bytes;
    }
}

FontDiscovery build_font_definitions(FontDefinitions base, const FontSources& sources) {
    FontDiscovery out;
    // d is another name for the parameter, so the edits below land in base, which is moved into
    // the result at the end.
    FontDefinitions& d = base;
    // The CJK collection serves two names; read it once.
    auto read_shared = [&](const FontSource& src) -> std::expected<FontData, FontReadError> {
        for (const auto& [name, data] : d.font_data) {
            // Sharing needs the same path and bytes still in memory; an entry whose bytes were let
            // go is passed over and the file is read again.
            if (data.source != src.path || !data.bytes) continue;
            const int face = find_face(*data.bytes, src.face_family);
            if (face < 0) return std::unexpected(FontReadError::FaceNotFound);
            return FontData{data.bytes, face, src.path};
        }
        return read_font(src);
    };
    auto builtin = [&](const std::string& name, const FontSource& src) {
        // A face the caller already supplied under this name is kept and counts as present.
        if (d.font_data.contains(name)) return true;
        auto f = read_shared(src);
        if (!f) {
            out.missing_builtin.push_back(name);
            return false;
        }
        d.font_data[name] = std::move(*f);
        return true;
    };
    const std::string google(kGoogleSigninFamily), inter = "mobile-inter", heading(kHeadingFamily), cjk = "mobile-cjk",
                                                   sys_viet = "system-viet", sys_cjk = "system-cjk",
                                                   sys_symbols = "system-symbols";

    if (builtin(google, sources.google_signin)) d.named[google] = {google};
    const bool has_inter = builtin(inter, sources.inter);
    const bool has_heading = builtin(heading, sources.heading);
    // An absent list becomes an empty one so that the insertions below have something to write to.
    if (!d.proportional) d.proportional.emplace();
    if (has_inter) put_front(*d.proportional, inter, 0);
    const bool has_cjk = builtin(cjk, sources.cjk);
    // Must follow the Inter step, as the position depends on it. Starting from one toolkit face D,
    // the list becomes {inter, D} and then {inter, cjk, D}; without Inter it is {cjk, D}. The
    // order decides which font supplies a glyph.
    if (has_cjk) put_front(*d.proportional, cjk, has_inter ? 1 : 0);
    std::vector<std::string> heading_list;
    for (const auto& [name, ok] : {std::pair{heading, has_heading}, {inter, has_inter}, {cjk, has_cjk}})
        if (ok) heading_list.push_back(name);
    d.named[heading] = heading_list;

    auto system = [&](const std::string& name, const std::vector<FontSource>& candidates) {
        if (d.font_data.contains(name)) return;
        // The first candidate that can be read wins. Unlike a built-in face, a name with no
        // readable candidate is not added to missing_builtin.
        for (const auto& c : candidates) {
            if (auto f = read_shared(c)) {
                d.font_data[name] = std::move(*f);
                return;
            }
        }
    };
    system(sys_viet, sources.system_viet);
    system(sys_cjk, sources.system_cjk);
    system(sys_symbols, sources.system_symbols);
    out.viet = d.font_data.contains(sys_viet);
    out.cjk = d.font_data.contains(sys_cjk);
    out.log_line = fmt::format("[mobile] font hệ thống: viet={} cjk={}", out.viet, out.cjk);

    // The system faces go last, so they supply only glyphs the earlier fonts lack. An absent
    // monospace list stays absent, and the named families are not extended.
    for (auto* family : {&d.proportional, &d.monospace}) {
        if (!*family) continue;
        if (out.viet) append_once(**family, sys_viet);
        if (out.cjk) append_once(**family, sys_cjk);
        if (d.font_data.contains(sys_symbols)) append_once(**family, sys_symbols);
    }
    out.defs = std::move(base);
    return out;
}

void discover_system_fonts(Context& ctx) {
    FontDiscovery found = build_font_definitions(FontDefinitions::toolkit_defaults(), FontSources::debian());
    for (const auto& name : found.missing_builtin)
        std::fprintf(stderr, "[mobile] font %s không đọc được\n", name.c_str());
    std::printf("%s\n", found.log_line.c_str());
    // Standard output is usually held back when it is not a terminal; flushing makes the line
    // appear at once.
    std::fflush(stdout);
    ctx.set_fonts(std::move(found.defs));
}

}  // namespace velqa::ui
