// Release folders: a release written out as files, as `lesson-gen release` makes them and
// the development service serves them, read back and checked whole.
//
// A media release folder holds "release.json" (the release document), "media.json" (the
// media release of its one item), "indexes/<name>" (the "TOI1" index of each asset under
// its lower-case name), "objects/<ID>" (each listed object under its id) and "sources.tsv"
// (ID, tab, the file the object was made from). A scene release folder holds
// "manifest.json" (the 18-member body) and "objects/<sha256>" (the root and every object
// in their stored form).
//
// Reading refuses links, nested folders other than the two named and names that are not
// plain; nothing is followed outside the folder. Not thread-safe; one caller per folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "velqa-content/media_metadata.hpp"
#include "velqa-content/release.hpp"
#include "velqa-content/scene_release.hpp"

namespace lesson_release {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Every regular file of the folder by relative path ("release.json", "objects/ABC...").
std::expected<Files, std::string> read_release_folder(const std::filesystem::path& dir);
// Writes the files into a folder that does not exist yet or is empty.
std::expected<void, std::string> write_release_folder(const std::filesystem::path& dir, const Files& files);

// One object of a checked index: its entry and, when the folder names it, its source file.
struct CheckedObject {
    velqa::content::IndexedObject entry;
    std::string source;
};
struct CheckedAsset {
    velqa::content::ReleaseAsset asset;
    std::vector<CheckedObject> objects;
};
struct MediaFolderReport {
    velqa::content::ReleaseDocument release;
    velqa::content::MediaRelease media;
    std::vector<CheckedAsset> assets;  // in the release's order
};

// validate_release, the media release against the release, verify_media_release, each
// index file against its asset and each object against its index. The first failure is
// returned as a Vietnamese line naming the file and, for release checks, the error kind.
std::expected<MediaFolderReport, std::string> check_media_release_folder(const Files& files);

// The object reader over a scene release folder's files: "objects/<sha256>" of the request,
// or kFolderObjectMissing. Thread-safe (it only reads the files it was given).
inline constexpr std::uint8_t kFolderObjectMissing = 2;
class FolderObjectReader final : public velqa::content::SceneObjectReader {
public:
    explicit FolderObjectReader(Files files) : files_(std::move(files)) {}
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const velqa::content::ObjectRequest& request) override;

private:
    const Files files_;
};

struct SceneObjectLine {
    std::uint32_t number = 0;
    std::uint8_t kind = 0;
    std::string sha256;
    std::uint32_t stored_bytes = 0;
};
struct SceneFolderReport {
    velqa::content::Body manifest;
    std::vector<SceneObjectLine> objects;
};

// The manifest read and validated, the release verified through the folder's reader and
// every object copied as the offline copy does. Failures name the file and the code (8 for
// a root or object that fails its checks) or the manifest's error kind.
std::expected<SceneFolderReport, std::string> check_scene_release_folder(const Files& files);

// The source names of "sources.tsv" by object id text.
std::map<std::string, std::string> read_sources(const Files& files);

// "Malformed", "WrongBinding", ... for messages.
std::string release_error_name(velqa::content::SceneReleaseError e);

}  // namespace lesson_release
