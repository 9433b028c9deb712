// Generated releases, the lesson payloads of the project's sample content: a media release
// (release document, media release, "TOI1" object indexes and the objects) over given HLS
// files and a lesson bundle, and a scene release (manifest and stored objects) over a
// generated scene document. Every file is a pure function of the options: ids and
// timestamps come from the seed, never from a clock or a random device.
#pragma once

#include <cstdint>
#include <map>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "scene_gen.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/media_metadata.hpp"
#include "velqa-content/scene_manifest.hpp"

namespace lesson_gen {

// The files of a release folder by relative path.
using ReleaseFiles = std::map<std::string, std::vector<std::uint8_t>>;

// A non-zero id from the seed and a label.
velqa::content::Ulid seeded_ulid(std::uint64_t seed, std::string_view label);

// The bytes of an index over the objects, which must be in ascending order of id.
std::vector<std::uint8_t> encode_object_index(const velqa::content::Ulid& asset_id, std::uint32_t asset_rev,
                                              const std::vector<velqa::content::IndexedObject>& objects);

// The content service id of the local development service.
inline constexpr std::string_view kLocalContentServiceId = "tarsu-content-local-v1";

// One object of an asset: the name it had (a segment file, the playlist) and its bytes.
struct SourceFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct MediaReleaseOptions {
    std::uint64_t seed = 1;
    std::vector<SourceFile> video;               // the playlist and its segments
    std::optional<SourceFile> bundle;            // the lesson bundle, when there is one
    std::uint64_t duration_ms = 0;               // 0: the playlist's EXTINF durations
    std::string service_id = std::string(kLocalContentServiceId);  // the release binds to its SHA-256
};

// The records and files of a media release. The playlist's segment lines are written as the
// object names of their segments (the media server's form), so it is stored that way. An asset's `payload_sha256` is the SHA-256
// of its first file (the playlist, the bundle), `source_sha256` that of all its files'
// digests in order. The folder holds "release.json", "media.json", "indexes/<name>",
// "objects/<ID>" and "sources.tsv" (ID, tab, the file's name, one line an object).
struct MediaReleaseOut {
    velqa::content::ReleaseDocument release;
    velqa::content::MediaRelease media;
    ReleaseFiles files;
};
MediaReleaseOut generate_media_release(const MediaReleaseOptions& options);

// A scene release over the scene `generate_scene` makes from the options (its seed also
// gives the ids): every object and the document itself in the "opaque-v2" stored form, the
// document's object records naming the stored sizes and digests, and the manifest that
// binds them. The folder holds "manifest.json" (compact, as the envelope would wrap it)
// and "objects/<sha256>" for the root and each object.
struct SceneReleaseOut {
    velqa::content::Body manifest;
    velqa::lesson::SceneDocument document;      // as stored in the root
    std::vector<std::uint8_t> root;             // the stored root
    std::map<std::uint32_t, std::vector<std::uint8_t>> objects;  // stored, by number
    ReleaseFiles files;
};
std::expected<SceneReleaseOut, std::string> generate_scene_release(const SceneGenOptions& options);

// The manifest again after an edit of the document or an object (digests, sizes, totals,
// thumbnail), with the stored root re-encoded: for tests that break one thing at a time.
void rebind_scene_release(SceneReleaseOut& release);

}  // namespace lesson_gen
