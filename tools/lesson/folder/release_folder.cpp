/*
 * Moves release folders between disk and memory and checks their contents. read_release_folder
 * turns a folder into a map from relative path to bytes, and both checkers work on that map alone,
 * so they touch no disk and see one fixed set of files. Each checker goes from the outer document
 * inwards, validating a document before using the names and digests it holds to find the next
 * file. The first failure ends the work and comes back as a message; a report is returned only
 * when every step has passed.
 */
#include "release_folder.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "release_json.hpp"

namespace lesson_release {
namespace fs = std::filesystem;
using namespace velqa::content;

namespace {

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Accepts 1 to 128 ASCII letters, digits, dots, underscores and hyphens, except "." and "..". With
// no slash possible, a name always stays a single path component.
bool plain_name(const std::string& n) {
    if (n.empty() || n == "." || n == ".." || n.size() > 128) return false;
    for (const char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new error kind is not listed; "?"
// covers a value outside the enum.
std::string release_error_name(SceneReleaseError e) {
    switch (e) {
        case SceneReleaseError::Malformed: return "Malformed";
        case SceneReleaseError::UnknownAuthority: return "UnknownAuthority";
        case SceneReleaseError::InvalidSignature: return "InvalidSignature";
        case SceneReleaseError::WrongBinding: return "WrongBinding";
        case SceneReleaseError::Rollback: return "Rollback";
        case SceneReleaseError::Integrity: return "Integrity";
    }
    return "?";
}

std::expected<Files, std::string> read_release_folder(const fs::path& dir) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is refused too.
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return std::unexpected("không phải thư mục: " + dir.string());
    Files out;
    // A lambda cannot name itself, so it receives itself as self; the recursion also needs the
    // return type written out.
    const auto read_dir = [&](const fs::path& d, const std::string& prefix, bool top, auto& self) -> std::expected<void, std::string> {
        // Iteration errors land in ec instead of being thrown; they end the loop and are reported
        // after it.
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const auto st = it->symlink_status(ec);
            // Checked before the entry is opened or entered, so one odd name anywhere makes the
            // whole read fail.
            if (!plain_name(name)) return std::unexpected("tên tệp không hợp lệ: " + prefix + name);
            // Recursion passes top as false, so there is just one level: "objects/a" is read,
            // while a folder "objects/indexes" fails the regular-file test below.
            if (fs::is_directory(st) && top && (name == "objects" || name == "indexes")) {
                if (auto r = self(it->path(), name + "/", false, self); !r) return r;
                continue;
            }
            // The status is that of the entry itself, so links fail here, as do sockets, devices
            // and folders with other names.
            if (!fs::is_regular_file(st)) return std::unexpected("không phải tệp thường: " + prefix + name);
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            if (!in && !in.eof()) return std::unexpected("không đọc được: " + prefix + name);
            const std::string bytes = s.str();
            out[prefix + name] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
        if (ec) return std::unexpected("không đọc được thư mục " + d.string() + ": " + ec.message());
        return {};
    };
    if (auto r = read_dir(dir, "", true, read_dir); !r) return std::unexpected(r.error());
    return out;
}

std::expected<void, std::string> write_release_folder(const fs::path& dir, const Files& files) {
    std::error_code ec;
    // If the folder cannot be examined, is_empty returns false and the write is refused, as it is
    // for a folder with content.
    if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) return std::unexpected("thư mục đã có nội dung: " + dir.string());
    for (const auto& [rel, bytes] : files) {
        const fs::path p = dir / rel;
        // Also creates dir itself when it is missing. A failure further on leaves the files
        // already written in place.
        fs::create_directories(p.parent_path(), ec);
        if (ec) return std::unexpected("không tạo được thư mục " + p.parent_path().string() + ": " + ec.message());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test, because buffered bytes may reach the disk only now and a full
        // disk would show up only here.
        out.close();
        if (!out) return std::unexpected("không ghi được " + p.string());
    }
    return {};
}

std::map<std::string, std::string> read_sources(const Files& files) {
    std::map<std::string, std::string> out;
    const auto it = files.find("sources.tsv");
    // The file is optional: without it the map is empty and the objects simply have no source
    // name.
    if (it == files.end()) return out;
    std::istringstream in(text_of(it->second));
    for (std::string line; std::getline(in, line);) {
        // Splits at the first tab, so a source name may contain tabs itself. Lines without a tab
        // are skipped, and for a repeated id the last line wins.
        const auto tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

std::expected<MediaFolderReport, std::string> check_media_release_folder(const Files& files) {
    const auto file = [&](const std::string& name) -> const std::vector<std::uint8_t>* {
        const auto it = files.find(name);
        return it == files.end() ? nullptr : &it->second;
    };
    // Gives a std::unexpected that converts to the function's result, so release checks all report
    // as "file: ErrorKind".
    const auto failed = [](const std::string& what, SceneReleaseError e) {
        return std::unexpected(what + ": " + release_error_name(e));
    };
    MediaFolderReport report;
    const auto* release_json = file("release.json");
    const auto* media_json = file("media.json");
    if (!release_json || !media_json) return std::unexpected(std::string("thiếu release.json hoặc media.json"));
    auto release = read_release_document_json(text_of(*release_json));
    if (!release) return std::unexpected("release.json: " + release.error());
    auto media = read_media_release_json(text_of(*media_json));
    if (!media) return std::unexpected("media.json: " + media.error());
    // Comes before the comparisons below, so the media release is held against a release already
    // found valid.
    if (auto ok = validate_release(*release); !ok) return failed("release.json", ok.error());
    if (media->product_id != release->product_id) return std::unexpected(std::string("media.json: product_id khác release.json"));
    for (const ReleaseAsset& a : media->assets) {
        bool listed = false;
        // Compares whole assets, not just their ids. Each media asset must be in the release, but
        // the release may list assets the media release lacks.
        for (const ReleaseAsset& b : release->assets) listed = listed || a == b;
        if (!listed) return std::unexpected("media.json: tài sản " + a.asset_id + " khác release.json");
    }
    if (auto ok = verify_media_release(*media); !ok) return failed("media.json", ok.error());
    const auto sources = read_sources(files);
    // Walks the release's assets, so those missing from media.json have their index and objects
    // checked too.
    for (const ReleaseAsset& a : release->assets) {
        const std::string index_name = "indexes/" + a.object_index.name;
        const auto* index = file(index_name);
        if (!index) return std::unexpected("thiếu " + index_name);
        // The index bytes are verified against the asset before any entry is used to look up an
        // object.
        const auto list = verify_object_index(a, *index);
        if (!list) return failed(index_name, list.error());
        CheckedAsset checked{a, {}};
        for (const IndexedObject& o : *list) {
            const std::string id = format_ulid(o.id);
            const auto* bytes = file("objects/" + id);
            if (!bytes) return std::unexpected("thiếu objects/" + id);
            // Takes the entry from the verified list, so a file under the right id but with other
            // bytes fails here.
            if (auto ok = verify_indexed_object(*list, o.id, *bytes); !ok) return failed("objects/" + id, ok.error());
            // A missing source name is not an error; the object is reported with an empty one.
            const auto src = sources.find(id);
            checked.objects.push_back({o, src == sources.end() ? std::string() : src->second});
        }
        report.assets.push_back(std::move(checked));
    }
    // Moved only now, because the loop above still reads release->assets.
    report.release = std::move(*release);
    report.media = std::move(*media);
    return report;
}

std::expected<std::vector<std::uint8_t>, std::uint8_t> FolderObjectReader::read(const ObjectRequest& request) {
    // Finds the object by name alone and computes no hash; comparing content with the digest is
    // left to the caller.
    const auto it = files_.find("objects/" + format_sha256_hex(request.sha256));
    if (it == files_.end()) return std::unexpected(kFolderObjectMissing);
    return it->second;
}

std::expected<SceneFolderReport, std::string> check_scene_release_folder(const Files& files) {
    const auto it = files.find("manifest.json");
    if (it == files.end()) return std::unexpected(std::string("thiếu manifest.json"));
    auto body = parse_scene_release_manifest(text_of(it->second));
    if (!body) return std::unexpected("manifest.json: " + release_error_name(body.error()));
    // Parsing and validation are separate steps, but both report under "manifest.json" with an
    // error kind.
    if (auto ok = validate_scene_release_manifest(*body); !ok)
        return std::unexpected("manifest.json: " + release_error_name(ok.error()));
    const std::string root = "objects/" + body->root_sha256;
    // Receives the manifest's original bytes beside the parsed body. The reader is given its own
    // copy of the files, so it does not depend on the caller's map.
    auto handle = verify_scene_release_body(make_scene_release(*body, it->second), new_session_guard(),
                                            std::make_shared<FolderObjectReader>(files));
    if (!handle) return std::unexpected(root + " (root): " + std::to_string(handle.error()));
    SceneFolderReport report{*body, {}};
    // A reference into the verified handle, which therefore has to outlive the loop.
    const auto& objects = (*handle)->scene.document.objects;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string digest = format_sha256_hex(Sha256Digest{objects[i].sha256});
        // The copy takes the position i, while messages and report show the object's own number,
        // which need not be equal to i.
        if (auto ok = copy_scene_object_offline(**handle, i); !ok)
            return std::unexpected("objects/" + digest + " (object " + std::to_string(objects[i].number) +
                                   "): " + std::to_string(ok.error()));
        report.objects.push_back({objects[i].number, objects[i].kind(), digest, objects[i].stored_bytes});
    }
    return report;
}

}  // namespace lesson_release
