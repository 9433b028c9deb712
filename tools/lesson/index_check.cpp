// lesson index-check FILE: reads a "TOI1" object index and lists its objects (id, size,
// SHA-256 and, inside a release folder, the file each was made from). Inside a release
// folder (FILE under "indexes/" beside "release.json") the index is checked against its
// asset's descriptor and every object against the list; elsewhere it is checked against a
// descriptor taken from the file itself, which proves its form but not what it belongs to.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "cli.hpp"
#include "release_folder.hpp"
#include "release_json.hpp"
#include "velqa-content/object_index_format.hpp"

namespace {

using namespace velqa::content;

// Reads four bytes, highest first: 00 00 01 02 gives 258. The caller must make sure that at + 3 is
// inside the vector. Widening each byte before the shift keeps a high first byte out of an int's
// sign bit.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// A descriptor that follows the file: for an index seen outside its release.
ReleaseAsset self_descriptor(const std::vector<std::uint8_t>& index) {
    ReleaseAsset a;
    a.object_index.name = format_ulid(ulid_from_halves(0, 1), true);
    a.object_index.sha256 = format_sha256_hex(sha256_digest(index));
    a.object_index.bytes = static_cast<std::uint32_t>(index.size());
    // Too short to hold the header fields: the descriptor goes back with only name, digest and
    // size set, and verify_object_index decides about the file.
    if (index.size() < kObjectIndexHeader) return a;
    Ulid id;
    std::copy_n(index.begin() + kObjectIndexAssetAt, 16, id.bytes.begin());
    a.asset_id = format_ulid(id);
    a.asset_rev = be32(index, kObjectIndexRevAt);
    a.object_index.objects = be32(index, kObjectIndexCountAt);
    // Adds up the 32-bit size at offset 16 of each whole entry, so sizes 100 and 250 give 350. The
    // loop condition leaves out a partial entry at the end.
    for (std::size_t at = kObjectIndexHeader; at + kObjectIndexEntry <= index.size(); at += kObjectIndexEntry)
        a.object_index.cipher_bytes += be32(index, at + 16);
    return a;
}

}  // namespace

// Returns 2 for a wrong number of files, 1 when reading or a check fails, and 0 otherwise.
// Failures after the argument check are printed to standard output along with the results.
int lesson_index_check(const lesson_cli::Args& args) {
    namespace fs = std::filesystem;
    const auto paths = lesson_cli::positional(args, {});
    if (paths.size() != 1) {
        std::cerr << "lesson index-check: cần đúng một tệp chỉ mục\n";
        return 2;
    }
    const fs::path path = paths[0];
    const auto text = lesson_cli::read_file(path.string());
    if (!text) {
        std::cout << "error: không đọc được " << path.string() << "\n";
        return 1;
    }
    const std::vector<std::uint8_t> index(text->begin(), text->end());
    const fs::path dir = path.parent_path();
    const fs::path folder = dir.parent_path();
    std::optional<lesson_release::Files> files;
    std::optional<ReleaseAsset> asset;
    // Both signs are needed for release mode. For "r/indexes/x" the folder is "r"; for "indexes/x"
    // it is empty, so release.json is looked up in the current directory and "." is read as the
    // folder.
    if (dir.filename() == "indexes" && fs::exists(folder / "release.json")) {
        auto f = lesson_release::read_release_folder(folder.empty() ? fs::path(".") : folder);
        if (!f) {
            std::cout << "error: " << f.error() << "\n";
            return 1;
        }
        auto release = lesson_release::read_release_document_json(
            std::string(f->at("release.json").begin(), f->at("release.json").end()));
        if (!release) {
            std::cout << "error: release.json: " << release.error() << "\n";
            return 1;
        }
        for (const ReleaseAsset& a : release->assets)
            if (a.object_index.name == path.filename().string()) asset = a;
        if (!asset) {
            std::cout << "error: release.json không có tài sản nào dùng chỉ mục " << path.filename().string() << "\n";
            return 1;
        }
        // Set only in release mode, so below it also decides whether sources are named and objects
        // are checked. The move comes after the last use of f.
        files = std::move(*f);
    }
    // In release mode the expected values come from release.json and not from the index, so a
    // mismatch between the two can show.
    const ReleaseAsset a = asset ? *asset : self_descriptor(index);
    // Comes before any listing: the ids and sizes printed below are taken from the verified list,
    // not from the raw bytes.
    const auto list = verify_object_index(a, index);
    if (!list) {
        std::cout << "error: " << path.filename().string() << ": " << lesson_release::release_error_name(list.error()) << "\n";
        return 1;
    }
    std::cout << "index asset " << a.asset_id << " rev " << a.asset_rev << " objects " << list->size() << " bytes "
              << a.object_index.cipher_bytes << (asset ? " (pinned by release.json)" : " (not pinned)") << "\n";
    // Keyed by the object id as text. Outside a release the map is empty, each lookup misses and
    // no source is printed.
    const auto sources = files ? lesson_release::read_sources(*files) : std::map<std::string, std::string>{};
    for (const IndexedObject& o : *list) {
        const std::string id = format_ulid(o.id);
        const auto src = sources.find(id);
        std::cout << id << " " << o.size << " " << format_sha256_hex(o.sha256);
        if (src != sources.end()) std::cout << " " << src->second;
        std::cout << "\n";
    }
    if (files) {
        // A second pass, after the listing, so the full list is already printed when an object
        // fails. It stops at the first bad object.
        for (const IndexedObject& o : *list) {
            const auto it = files->find("objects/" + format_ulid(o.id));
            const auto ok = it == files->end() ? std::expected<void, SceneReleaseError>(std::unexpected(SceneReleaseError::WrongBinding))
                                               : verify_indexed_object(*list, o.id, it->second);
            if (!ok) {
                std::cout << "error: objects/" << format_ulid(o.id) << ": "
                          << (it == files->end() ? std::string("thiếu") : lesson_release::release_error_name(ok.error())) << "\n";
                return 1;
            }
        }
        std::cout << "objects ok\n";
    }
    return 0;
}
