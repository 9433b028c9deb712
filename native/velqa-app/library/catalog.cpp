/*
 * Reads catalog.json strictly and replaces it only through a locked save that first compares and
 * then renames. Loading takes the bytes from one descriptor, parses them, checks shape and then
 * content, and keeps the exact bytes in `source`. Saving needs a CatalogLock for the same folder,
 * loads the file again and compares that source with the caller's before a temporary is written
 * and renamed into place. A caller therefore loads, edits the value it got and saves it, and loads
 * again before the next change.
 */
#include "velqa-app/library/catalog.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The refusals of loading, in the order they can arise: not a regular file, too large, corrupt or
// with unsupported fields, and a version or content that is not supported.
constexpr const char* kNotRegular = "Đường thư viện/catalog không phải tệp thường; giữ nguyên nguồn.";
constexpr const char* kTooLarge = "Catalog quá lớn; giữ nguyên nguồn.";
constexpr const char* kCorrupt = "Catalog hỏng hoặc có trường chưa hỗ trợ; giữ nguyên nguồn.";
constexpr const char* kUnsupported = "Phiên bản hoặc nội dung catalog chưa hỗ trợ; giữ nguyên nguồn.";

// The order matters: a value may also be written as an array, where position alone picks the
// field. The pointer table and the index 4 in read_entry follow the same order.
constexpr std::array<std::string_view, 6> kCatalogEntryKeys = {"uuid", "file", "name", "role", "suggest", "open_with"};
constexpr std::array<std::string_view, 3> kFileKeys = {"version", "libraries", "migrations"};

// The members of an object or array form, by position in `keys`; nullopt when the shape is
// wrong (unknown key, too many or too few values). Duplicates are refused by the parser.
template <std::size_t N>
std::optional<std::array<const Json*, N>> members(const Json& v, const std::array<std::string_view, N>& keys,
                                                  std::size_t array_min) {
    // A slot left null is a member the value did not give. The pointers lead into `v` and hold
    // only while it lives.
    std::array<const Json*, N> out{};
    if (const auto* arr = v.if_array()) {
        // An array may leave out values at its end, down to array_min: [1] reads as a whole
        // catalog of version 1 without libraries, while an entry needs all six values.
        if (arr->size() < array_min || arr->size() > N) return std::nullopt;
        for (std::size_t i = 0; i < arr->size(); ++i) out[i] = &(*arr)[i];
        return out;
    }
    const auto* obj = v.if_object();
    if (!obj) return std::nullopt;
    for (const auto& [key, value] : *obj) {
        std::size_t i = 0;
        while (i < N && keys[i] != key) ++i;
        // An unknown key refuses the whole value. Were it skipped, the next save would drop it,
        // because catalog_file_to_json writes only the known members.
        if (i == N) return std::nullopt;
        out[i] = &value;
    }
    return out;
}

std::optional<CatalogEntry> read_entry(const Json& v) {
    auto m = members(v, kCatalogEntryKeys, kCatalogEntryKeys.size());
    if (!m) return std::nullopt;
    CatalogEntry e;
    // The null slot stands for `suggest`, the one boolean, which the loop reads separately.
    std::string* texts[] = {&e.uuid, &e.file, &e.name, &e.role, nullptr, &e.open_with};
    for (std::size_t i = 0; i < kCatalogEntryKeys.size(); ++i) {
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
    // Only the version is required; an object without it leaves slot 0 null.
    if (!m || !(*m)[0]) return std::nullopt;
    CatalogFile out;
    const std::uint64_t* version = (*m)[0]->if_uint();
    // Checked before the cast, which would otherwise turn 4294967297 into 1, a version that is
    // accepted.
    if (!version || *version > UINT32_MAX) return std::nullopt;
    out.version = static_cast<std::uint32_t>(*version);
    // A missing list stays empty, but one given as JSON null is refused, since it is present and
    // not an array. The same holds for the migrations.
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

// Judges a catalog whose shape is already right, so a failure here is reported as unsupported and
// not as corrupt. One bad entry refuses the whole catalog. No libraries at all, or none with the
// role "default", is accepted; two defaults are not.
bool catalog_content_ok(const CatalogFile& c) {
    if (c.version != 1 || c.libraries.size() > kCatalogMaxLibraries) return false;
    int defaults = 0;
    for (const auto& e : c.libraries) {
        if (e.role == "default")
            ++defaults;
        else if (e.role != "user" && e.role != "official")
            return false;
        if (e.open_with != "app" && e.open_with != "password") return false;
        if (!catalog_file_name_ok(e.file)) return false;
    }
    return defaults <= 1;
}

std::string system_text(int err) { return base::system_error_text(err); }

}  // namespace

// Refusing '/' keeps the name a single component, so joining it to the libraries folder cannot
// lead elsewhere. Spaces and other non-ASCII text pass.
bool catalog_file_name_ok(std::string_view file) {
    if (file.size() < 4 || !file.ends_with(".tsb") || file == "." || file == "..") return false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const auto b = static_cast<unsigned char>(file[i]);
        if (b == '/' || b < 0x20 || b == 0x7F) return false;
        // U+0080..U+009F are C2 80..C2 9F.
        if (b == 0xC2 && i + 1 < file.size()) {
            // C2 85 is refused here while C2 A0, the no-break space, passes. Testing the second
            // byte alone would be wrong, as 80..9F also occur inside ordinary UTF-8 letters.
            const auto next = static_cast<unsigned char>(file[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// A missing file is a success holding RegularFileAbsent, so a caller that needs the file must look
// at the variant. The answer is true only for the moment of the call; lock_catalog therefore
// checks the type again on the descriptor it opened.
std::expected<RegularFileCheck, std::string> check_regular_file_path(const fs::path& path) {
    RegularFile found;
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
        // Only a missing file counts as an empty catalog. Any other failure stays an error, so
        // that a catalog which exists but cannot be opened is not taken for a new one.
        if (errno == ENOENT) return CatalogFile{};
        if (errno == ELOOP) return std::unexpected(std::string(kNotRegular));
        return std::unexpected(system_text(errno));
    }
    // Closes the descriptor on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(system_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegular));
    if (static_cast<std::uint64_t>(st.st_size) > kCatalogMaxBytes) return std::unexpected(std::string(kTooLarge));

    // Sized from the descriptor, one byte over to see it grow; a buffer of the largest size
    // would be zeroed (megabytes of fresh pages) on every look at a catalog of a few hundred bytes.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    // Reading may go one byte past the limit, which is how a file that grew too large is told from
    // one of exactly the largest size.
    while (got <= kCatalogMaxBytes) {
        // A 300-byte file starts with 301 bytes of room: the first read can take all 300, the next
        // finds the end, and nothing is resized. If the file grew, the room doubles to 602, up to
        // the limit plus one. The buffer is never empty, so doubling always adds room.
        if (got == bytes.size()) bytes.resize(std::min(bytes.size() * 2, kCatalogMaxBytes + 1));
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            // A signal interrupted the read before any data came; try again.
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kCatalogMaxBytes) return std::unexpected(std::string(kTooLarge));  // it grew meanwhile
    bytes.resize(got);

    auto parsed = base::parse_json(bytes);
    if (!parsed) return std::unexpected(std::string(kCorrupt));
    auto catalog = read_catalog_value(*parsed);
    if (!catalog) return std::unexpected(std::string(kCorrupt));
    if (!catalog_content_ok(*catalog)) return std::unexpected(std::string(kUnsupported));
    // Set only once all checks have passed. The raw bytes are kept rather than the parsed value,
    // so that a later save notices any edit on disk, even one of spacing alone.
    catalog->source = CatalogRead{std::move(bytes)};
    return std::move(*catalog);
}

// A failed load and a catalog without libraries look the same here; use load_catalog where the
// difference matters.
std::vector<CatalogEntry> catalog_libraries(const fs::path& libraries_folder) {
    auto catalog = load_catalog(libraries_folder);
    if (!catalog) return {};
    return std::move(catalog->libraries);
}

}  // namespace velqa::app

// ---- saving ----------------------------------------------------------------------------

namespace velqa::app {
namespace {

constexpr const char* kLockNotRegular =
    "Chưa xác minh được bản chuyển tiếp; giữ nguyên tệp gốc và bản sao để đối chiếu.";
constexpr const char* kBusy = "Catalog đang bận hoặc hệ thống không hỗ trợ khóa; chưa đổi tệp đang dùng.";
constexpr const char* kGuardMismatch = "Catalog guard không khớp thư mục";
constexpr const char* kNotLoaded = "Catalog chưa đọc được; giữ nguyên nguồn.";
constexpr const char* kChanged = "Catalog vừa thay đổi; mở lại thư viện trước khi thử tiếp. Tệp gốc được giữ nguyên.";

// Temporary names stay unique within the process; the process id keeps them apart across.
std::atomic<std::uint64_t> g_save_counter{0};

}  // namespace

// Atomic, so threads get distinct values. Saves draw from the same counter, so one caller may see
// gaps.
std::uint64_t next_catalog_name_counter() { return g_save_counter++; }

namespace {

// Two absent sources are equal, which lets the first save create the file. If a file has appeared
// since, the kinds differ and the save is refused.
bool same_source(const CatalogSource& a, const CatalogSource& b) { return a.index() == b.index() && a == b; }

}  // namespace

CatalogLock::~CatalogLock() {
    if (fd_ >= 0) ::close(fd_);
}

CatalogLock::CatalogLock(CatalogLock&& other) noexcept : folder_(std::move(other.folder_)), fd_(other.fd_) {
    // Leaves the moved-from lock without a descriptor; otherwise its destructor would close the
    // one now held here and release the lock early.
    other.fd_ = -1;
}

std::expected<CatalogLock, std::string> lock_catalog(const fs::path& libraries_folder) {
    const fs::path path = libraries_folder / ".catalog.lock";
    // An absent lock file passes this check, because the open below creates it. The folder itself
    // must already exist.
    if (auto checked = check_regular_file_path(path); !checked) return std::unexpected(checked.error());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return std::unexpected(std::string(kNotRegular));  // a link swapped in
        return std::unexpected(system_text(errno));
    }
    // From here the lock owns the descriptor, so the error returns below close it too.
    CatalogLock lock(libraries_folder, fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(system_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kLockNotRegular));
    // flock belongs to the open file, not to the process: a second lock_catalog on this folder
    // reports busy even within the same process while the first is held. The lock file stays on
    // disk after release; only the held lock counts.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::unexpected(std::string(kBusy));
    return lock;
}

// Writes all six members of each entry, as read_entry requires on the way back. `source` is left
// out, being a note about the loaded value and not part of the file.
std::string catalog_file_to_json(const CatalogFile& catalog) {
    base::JsonWriter w(base::JsonStyle::Pretty);
    w.begin_object();
    w.key("version");
    w.uint64(catalog.version);
    w.key("libraries");
    w.begin_array();
    for (const auto& e : catalog.libraries) {
        w.begin_object();
        w.key("uuid");
        w.string(e.uuid);
        w.key("file");
        w.string(e.file);
        w.key("name");
        w.string(e.name);
        w.key("role");
        w.string(e.role);
        w.key("suggest");
        w.boolean(e.suggest);
        w.key("open_with");
        w.string(e.open_with);
        w.end_object();
    }
    w.end_array();
    w.key("migrations");
    w.begin_object();
    for (const auto& [name, state] : catalog.migrations) {  // std::map: ascending byte order
        w.key(name);
        w.string(state);
    }
    w.end_object();
    w.end_object();
    return w.take();
}

// `catalog` is not changed, so its source still holds the bytes from before the write. Saving the
// same value again is refused as changed unless the text written equals those bytes.
std::expected<void, std::string> write_catalog_guarded(const fs::path& libraries_folder, const CatalogFile& catalog,
                                                       const CatalogLock& lock, const CatalogWriteIo& io) {
    // A lock on another folder would not keep other savers out of this one.
    if (base::fs_writer_key(lock.folder()) != base::fs_writer_key(libraries_folder))
        return std::unexpected(std::string(kGuardMismatch));
    if (std::holds_alternative<CatalogNotRead>(catalog.source)) return std::unexpected(std::string(kNotLoaded));
    // Read again under the lock, so no other saver that takes it can write between this comparison
    // and the rename. A file that no longer loads stops the save and is left as it is.
    auto on_disk = load_catalog(libraries_folder);
    if (!on_disk) return std::unexpected(on_disk.error());
    if (!same_source(on_disk->source, catalog.source)) return std::unexpected(std::string(kChanged));

    const std::string text = catalog_file_to_json(catalog);
    // In the same folder as the catalog, since a rename replaces a file in one step only within
    // one file system. Process 812 would first write ".catalog.json.812-0.tmp" if the counter
    // stood at 0.
    const fs::path tmp = libraries_folder / fmt::format(".catalog.json.{}-{}.tmp", ::getpid(), g_save_counter++);
    // O_EXCL makes a leftover file of this name an error instead of writing into it.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(system_text(errno));
    int err = base::write_all_fd(fd, text);
    // Flushed before the rename, so that the name catalog.json does not come to stand for data
    // that a power loss could still take away.
    if (!err) err = base::full_flush_fd(fd);
    if (err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(system_text(err));
    }
    ::close(fd);
    if (::rename(tmp.c_str(), (libraries_folder / "catalog.json").c_str()) != 0) {
        // Kept before unlink, which may set errno itself.
        err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(system_text(err));
    }
    // The new catalog is in place: a failed folder flush only risks the rename on power loss,
    // and reporting failure now would make callers act as if the old catalog still held.
    if (int flush_err = (io.flush_folder ? io.flush_folder : base::flush_folder)(libraries_folder))
        std::fprintf(stderr, "[library] catalog ghi xong nhưng chưa đồng bộ được thư mục: %s\n",
                     system_text(flush_err).c_str());
    return {};
}

// Passing the lock's own folder makes the folder check hold. A busy lock is returned as an error
// at once, with nothing written and no retry.
std::expected<void, std::string> save_catalog_file(const fs::path& libraries_folder, const CatalogFile& catalog) {
    auto lock = lock_catalog(libraries_folder);
    if (!lock) return std::unexpected(lock.error());
    return write_catalog_guarded(lock->folder(), catalog, *lock);
}

}  // namespace velqa::app
