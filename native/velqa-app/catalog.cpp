/*
 * Reads the list of libraries from catalog.json and refuses the whole file if one part of it is
 * wrong. Loading opens the file, checks type and size on the descriptor, reads a bounded number of
 * bytes and parses them. The JSON then passes two stages: the first checks shape and types and
 * builds the structures, the second checks the values. They fail with different texts, which
 * separates a damaged catalog from one with unsupported content. A missing catalog counts as an
 * empty one, and the exact bytes read are kept with the result.
 */
#include "velqa-app/catalog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "velqa-base/json.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Shared by the path check and the catalog loader, so both refuse a link or folder in the same
// words.
constexpr const char* kNotRegular = "Đường thư viện/catalog không phải tệp thường; giữ nguyên nguồn.";
constexpr const char* kTooLarge = "Catalog quá lớn; giữ nguyên nguồn.";
constexpr const char* kCorrupt = "Catalog hỏng hoặc có trường chưa hỗ trợ; giữ nguyên nguồn.";
constexpr const char* kUnsupported = "Phiên bản hoặc nội dung catalog chưa hỗ trợ; giữ nguyên nguồn.";

// The order matters: it fixes the positions of the array form and must match the texts table in
// read_entry, where index 4 is the boolean.
constexpr std::array<std::string_view, 6> kEntryKeys = {"uuid", "file", "name", "role", "suggest", "open_with"};
// The positions are used as plain indexes in read_catalog_value: 0 version, 1 libraries, 2
// migrations.
constexpr std::array<std::string_view, 3> kFileKeys = {"version", "libraries", "migrations"};

// The members of an object or array form, by position in `keys`; nullopt when the shape is
// wrong (unknown key, too many or too few values). Duplicates are refused by the parser.
template <std::size_t N>
std::optional<std::array<const Json*, N>> members(const Json& v, const std::array<std::string_view, N>& keys,
                                                  std::size_t array_min) {
    // The pointers refer into v, so v must outlive the result. A null slot means the value was not
    // given.
    std::array<const Json*, N> out{};
    if (const auto* arr = v.if_array()) {
        // array_min governs the array form alone: with the file keys and a minimum of 1, [1] is
        // accepted and leaves the other two slots null. The object form may lack any key here, and
        // the caller decides which ones are required.
        if (arr->size() < array_min || arr->size() > N) return std::nullopt;
        for (std::size_t i = 0; i < arr->size(); ++i) out[i] = &(*arr)[i];
        return out;
    }
    const auto* obj = v.if_object();
    if (!obj) return std::nullopt;
    for (const auto& [key, value] : *obj) {
        std::size_t i = 0;
        while (i < N && keys[i] != key) ++i;
        if (i == N) return std::nullopt;
        out[i] = &value;
    }
    return out;
}

std::optional<CatalogEntry> read_entry(const Json& v) {
    auto m = members(v, kEntryKeys, kEntryKeys.size());
    if (!m) return std::nullopt;
    CatalogEntry e;
    // Targets by key position; the null slot belongs to "suggest", which is handled apart as a
    // boolean.
    std::string* texts[] = {&e.uuid, &e.file, &e.name, &e.role, nullptr, &e.open_with};
    for (std::size_t i = 0; i < kEntryKeys.size(); ++i) {
        const Json* value = (*m)[i];
        if (!value) return std::nullopt;  // every entry key is required
        if (i == 4) {
            const bool* b = value->if_bool();
            if (!b) return std::nullopt;
            e.suggest = *b;
        } else {
            const std::string* s = value->if_string();
            if (!s) return std::nullopt;
            *texts[i] = *s;
        }
    }
    return e;
}

// Parse and type checks; nullopt is the corrupt-catalog refusal.
std::optional<CatalogFile> read_catalog_value(const Json& v) {
    auto m = members(v, kFileKeys, 1);
    if (!m || !(*m)[0]) return std::nullopt;
    CatalogFile out;
    const std::uint64_t* version = (*m)[0]->if_uint();
    // The range is checked before narrowing: 4294967297 would otherwise become 1 and pass as the
    // supported version.
    if (!version || *version > UINT32_MAX) return std::nullopt;
    out.version = static_cast<std::uint32_t>(*version);
    // Libraries and migrations may be absent, which leaves them empty, but a present value of the
    // wrong type refuses the catalog.
    if (const Json* libs = (*m)[1]) {
        const auto* arr = libs->if_array();
        if (!arr) return std::nullopt;
        for (const Json& item : *arr) {
            auto entry = read_entry(item);
            if (!entry) return std::nullopt;
            out.libraries.push_back(std::move(*entry));
        }
    }
    if (const Json* migrations = (*m)[2]) {
        const auto* obj = migrations->if_object();
        if (!obj) return std::nullopt;
        for (const auto& [key, value] : *obj) {
            const std::string* s = value.if_string();
            if (!s) return std::nullopt;
            out.migrations.emplace(key, *s);
        }
    }
    return out;
}

// Judges values whose types are already known to be right. Version 2 thus fails here as
// unsupported, while a version given as text has already failed as corrupt.
bool catalog_content_ok(const CatalogFile& c) {
    if (c.version != 1 || c.libraries.size() > kCatalogMaxLibraries) return false;
    int defaults = 0;
    for (const auto& e : c.libraries) {
        if (e.role == "default") ++defaults;
        else if (e.role != "user" && e.role != "official") return false;
        if (e.open_with != "app" && e.open_with != "password") return false;
        if (!catalog_file_name_ok(e.file)) return false;
    }
    // No default library at all is accepted; two are not.
    return defaults <= 1;
}

std::string system_text(int err) {
    return std::strerror(err);
}

}  // namespace

// Accepts a single path component ending in lowercase ".tsb", without control characters, so the
// name can be joined to a folder without leading out of it.
bool catalog_file_name_ok(std::string_view file) {
    if (file.size() < 4 || !file.ends_with(".tsb") || file == "." || file == "..") return false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        // Made unsigned first: where char is signed, the bytes of accented letters would be
        // negative and fail the test against 0x20.
        const auto b = static_cast<unsigned char>(file[i]);
        if (b == '/' || b < 0x20 || b == 0x7F) return false;
        // U+0080..U+009F are C2 80..C2 9F.
        if (b == 0xC2 && i + 1 < file.size()) {
            const auto next = static_cast<unsigned char>(file[i + 1]);
            // C2 85 is refused as a control character, while C2 A0, the no-break space, passes.
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// Tells three outcomes apart: a regular file with its metadata, an absent one, and an error text.
// A caller can thus treat absence as normal without hiding other failures.
std::expected<RegularFileCheck, std::string> check_regular_file_path(const fs::path& path) {
    RegularFile found;
    // lstat looks at the link itself, so a symbolic link is refused even if it leads to a regular
    // file, and a dangling one isn't reported as absent.
    if (::lstat(path.c_str(), &found.meta) != 0) {
        if (errno == ENOENT) return RegularFileAbsent{};
        return std::unexpected(system_text(errno));
    }
    if (!S_ISREG(found.meta.st_mode)) return std::unexpected(std::string(kNotRegular));
    return found;
}

std::expected<CatalogFile, std::string> load_catalog(const fs::path& libraries_folder) {
    const fs::path path = libraries_folder / "catalog.json";
    // Opened without following a final link and without blocking on a FIFO; type and size
    // come from the descriptor, so nothing can be swapped in between check and read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Also covers a missing libraries folder, since open gives ENOENT for that too.
        if (errno == ENOENT) return CatalogFile{};
        // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link.
        if (errno == ELOOP) return std::unexpected(std::string(kNotRegular));
        return std::unexpected(system_text(errno));
    }
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(system_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegular));
    if (static_cast<std::uint64_t>(st.st_size) > kCatalogMaxBytes) return std::unexpected(std::string(kTooLarge));

    // One byte more than the limit, so that a file of exactly kCatalogMaxBytes can be told from a
    // longer one without reading further.
    std::string bytes(kCatalogMaxBytes + 1, '\0');
    std::size_t got = 0;
    // A read may deliver less than asked, so it repeats until end of file or a full buffer.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kCatalogMaxBytes) return std::unexpected(std::string(kTooLarge));  // it grew meanwhile
    // Cuts off the unused zero bytes, which would otherwise reach the parser as trailing content.
    bytes.resize(got);

    auto parsed = base::parse_json(bytes);
    if (!parsed) return std::unexpected(std::string(kCorrupt));
    auto catalog = read_catalog_value(*parsed);
    if (!catalog) return std::unexpected(std::string(kCorrupt));
    if (!catalog_content_ok(*catalog)) return std::unexpected(std::string(kUnsupported));
    // Moved only now, after parsing and both checks have finished with the text.
    catalog->source = CatalogRead{std::move(bytes)};
    return std::move(*catalog);
}

// Turns a refused catalog into an empty list, the same answer as for a missing one; callers that
// need the reason use load_catalog.
std::vector<CatalogEntry> catalog_libraries(const fs::path& libraries_folder) {
    auto catalog = load_catalog(libraries_folder);
    if (!catalog) return {};
    return std::move(catalog->libraries);
}

}  // namespace velqa::app
