// The library catalog: catalog.json in the libraries folder lists the library files, which
// one is the personal store, and how each is opened.
//
// Reading is strict and never changes the file: a catalog that cannot be read is reported
// with a sentence ending "giữ nguyên nguồn" and is never rewritten from here. The file is
// opened without following a final link, and its type and size are taken from the open
// descriptor, so a link swapped in after a check is not followed either. Reading takes no
// lock; any thread may call these.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace velqa::app {

inline constexpr std::size_t kCatalogMaxBytes = 4u * 1024u * 1024u;
inline constexpr std::size_t kCatalogMaxLibraries = 10000;

struct CatalogEntry {
    std::string uuid;  // 8-4-4-4-12 lower-case hex (not checked on reading)
    std::string file;  // one plain component ending ".tsb", no control characters
    std::string name;  // shown to the user
    std::string role;  // "default" (the personal store, at most one), "user" or "official"
    bool suggest = false;
    std::string open_with;  // "app" or "password"
    friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

// Where a catalog value came from: no file, the exact bytes parsed, or a stand-in for a
// catalog that failed to load (a save derived from it is refused).
struct CatalogAbsent {
    friend bool operator==(const CatalogAbsent&, const CatalogAbsent&) = default;
};
struct CatalogRead {
    std::string bytes;
    friend bool operator==(const CatalogRead&, const CatalogRead&) = default;
};
struct CatalogNotRead {
    friend bool operator==(const CatalogNotRead&, const CatalogNotRead&) = default;
};
using CatalogSource = std::variant<CatalogAbsent, CatalogRead, CatalogNotRead>;

struct CatalogFile {
    std::uint32_t version = 1;
    std::vector<CatalogEntry> libraries;
    std::map<std::string, std::string> migrations;  // e.g. "tsm_folder" -> "done"
    CatalogSource source = CatalogAbsent{};         // never written
};

struct RegularFileAbsent {};
struct RegularFile {
    struct stat meta {};
};
using RegularFileCheck = std::variant<RegularFileAbsent, RegularFile>;

// Looks at the path without following a final link. Anything but a regular file gives
// "Đường thư viện/catalog không phải tệp thường; giữ nguyên nguồn."; other failures the
// system's text.
std::expected<RegularFileCheck, std::string> check_regular_file_path(const std::filesystem::path& path);

// Reads <folder>/catalog.json. No file gives the empty catalog of version 1 (source absent).
std::expected<CatalogFile, std::string> load_catalog(const std::filesystem::path& libraries_folder);

// The libraries of load_catalog, or none when it fails.
std::vector<CatalogEntry> catalog_libraries(const std::filesystem::path& libraries_folder);

// The checks of one entry's `file` name.
bool catalog_file_name_ok(std::string_view file);

// Saving. The one way catalog.json is rewritten: under an exclusive, never-waited-for lock on
// ".catalog.lock", only while the file on disk is still exactly what the caller loaded, through
// a new synced temporary renamed over it, then the folder flushed. Lock and temporary files
// are created 0600 and opened without following links.

// A held lock: closing the descriptor (destroying the value) releases it.
class CatalogLock {
public:
    CatalogLock(std::filesystem::path folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
    ~CatalogLock();
    CatalogLock(CatalogLock&& other) noexcept;
    CatalogLock& operator=(CatalogLock&&) = delete;
    CatalogLock(const CatalogLock&) = delete;
    CatalogLock& operator=(const CatalogLock&) = delete;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

std::expected<CatalogLock, std::string> lock_catalog(const std::filesystem::path& libraries_folder);

// The file steps a save takes that tests replace to inject failures.
struct CatalogWriteIo {
    int (*flush_folder)(const std::filesystem::path& folder) = nullptr;  // nullptr: the real one
};

// The caller holds `lock` for this folder. A folder flush failing after the rename still
// counts as written (the new catalog is in place); it is logged as a warning.
std::expected<void, std::string> write_catalog_guarded(const std::filesystem::path& libraries_folder,
                                                       const CatalogFile& catalog, const CatalogLock& lock,
                                                       const CatalogWriteIo& io = {});

// lock_catalog, write_catalog_guarded, then the lock is released whatever the outcome.
std::expected<void, std::string> save_catalog_file(const std::filesystem::path& libraries_folder,
                                                   const CatalogFile& catalog);

// The process-wide counter in the names of the catalog's temporary files, shared with the
// names of migrated stores: each call gives the next value, from 0.
std::uint64_t next_catalog_name_counter();

// Two-space indented text, members in table order, migrations by key, no final newline.
std::string catalog_file_to_json(const CatalogFile& catalog);

}  // namespace velqa::app
