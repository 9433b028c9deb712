/*
 * Builds a playable lesson from one release folder, in steps that lean on each other: read the
 * files, check the release, pick the video, check its index, find the playlist among the indexed
 * objects, then make the session. The files end up in one shared constant map, which the session's
 * object reader co-owns and so can still read after the call returns. A failure on the video's
 * path ends the call with an error. The bundle is treated apart: when it fails, the lesson is
 * still returned, only without one.
 */
#include "velqa-shell-desktop/learn/release_preparer.hpp"

#include <cstdlib>

#include "release_folder.hpp"
#include "release_json.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/media_metadata.hpp"
#include "velqa-lesson/bundle.hpp"

namespace velqa::shell {
namespace {

accounthost::MediaPrepareResult release_failed() {
    return std::unexpected(accounthost::MediaJobError{accounthost::kJobNoResult});
}

// The release's lesson bundle, its single object checked against its index; none when the
// release names none or it does not hold.
std::optional<lesson::LessonBundle> release_folder_bundle(const content::MediaRelease& media,
                                                          const lesson_release::Files& files) {
    for (const auto& a : media.assets) {
        // The first asset of the bundle class decides: each failed check below returns none at
        // once, so a later bundle asset is never tried in its place.
        if (a.asset_class != static_cast<std::uint8_t>(content::AssetClass::Bundle)) continue;
        const auto id = content::parse_canonical_ulid(a.asset_id);
        const auto index_bytes = id ? content::media_index_bytes(media.indexes, *id) : std::nullopt;
        if (!index_bytes) return std::nullopt;
        const auto index = content::verify_object_index(a, *index_bytes);
        // The bundle must be a single object; an index with none or several is refused, so front()
        // below is valid.
        if (!index || index->size() != 1) return std::nullopt;
        const auto object = files.find("objects/" + content::format_ulid(index->front().id));
        // The object's bytes are checked against the index before they are parsed, so the parser
        // never sees a file that differs from what the index lists.
        if (object == files.end() || !content::verify_indexed_object(*index, index->front().id, object->second))
            return std::nullopt;
        auto bundle = lesson::parse_lesson_bundle(
            std::string_view(reinterpret_cast<const char*>(object->second.data()), object->second.size()));
        if (!bundle) return std::nullopt;
        return std::move(*bundle);
    }
    return std::nullopt;
}

// Looks only at the asset classes and verifies nothing. This is why it can be true while
// release_folder_bundle returns none.
bool release_names_bundle(const content::MediaRelease& media) {
    for (const auto& a : media.assets)
        if (a.asset_class == static_cast<std::uint8_t>(content::AssetClass::Bundle)) return true;
    return false;
}

}  // namespace

std::optional<std::filesystem::path> dev_release_folders() {
    const char* dir = std::getenv("TARSU_DEV_RELEASES");
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
}

accounthost::MediaPrepareResult prepare_from_release_folder(const std::filesystem::path& releases,
                                                            const app::LessonOpenRequest& request) {
    // The item id names the folder: only a canonical one may.
    const auto item = content::parse_canonical_ulid(request.item_id);
    // This test must come before the path is joined below: the id is text from the request, and
    // one with separators or dots could lead out of `releases`.
    if (!item) return std::unexpected(accounthost::MediaJobError{accounthost::kJobBadRequest});
    auto files = lesson_release::read_release_folder(releases / request.item_id);
    if (!files) return release_failed();
    const auto media_json = files->find("media.json");
    // A folder that was read but has no media.json reports a verification error, while a folder
    // that could not be read reports no result.
    if (media_json == files->end())
        return std::unexpected(accounthost::MediaJobError{accounthost::kJobNoVerification});
    auto media = lesson_release::read_media_release_json(
        std::string_view(reinterpret_cast<const char*>(media_json->second.data()), media_json->second.size()));
    // The release's own item id must equal the requested one, so a valid release put in another
    // item's folder is refused.
    if (!media || !content::verify_media_release(*media) || media->item_id != request.item_id)
        return std::unexpected(accounthost::MediaJobError{accounthost::kJobNoVerification});
    const content::ReleaseAsset* video = nullptr;
    // The loop has no break: with two assets of class 1, the later one is used.
    for (const auto& a : media->assets)
        if (a.asset_class == 1) video = &a;
    if (!video) return release_failed();
    const auto video_id = content::parse_canonical_ulid(video->asset_id);
    const auto index_bytes = video_id ? content::media_index_bytes(media->indexes, *video_id) : std::nullopt;
    if (!index_bytes) return std::unexpected(accounthost::MediaJobError{accounthost::kJobNoVerification});
    auto index = content::verify_object_index(*video, *index_bytes);
    if (!index) return std::unexpected(accounthost::MediaJobError{accounthost::kJobNoVerification});

    // The map is moved here, so `files` and the `media_json` iterator must not be used from this
    // point; later lookups go through `objects`.
    auto objects = std::make_shared<const lesson_release::Files>(std::move(*files));
    std::optional<std::string> playlist;
    for (const auto& o : *index) {
        const auto it = objects->find("objects/" + content::format_ulid(o.id));
        // The playlist is the indexed object whose hash equals the video's payload hash. The bytes
        // on disk are then checked too, since the hash compared first comes from the index and
        // says nothing about the file.
        if (it != objects->end() && content::format_sha256_hex(o.sha256) == video->payload_sha256 &&
            content::verify_indexed_object(*index, o.id, it->second))
            playlist.emplace(it->second.begin(), it->second.end());
    }
    if (!playlist) return release_failed();
    storenet::MediaSources sources;
    // The index is moved only now because the loop above still reads it.
    sources.release = std::move(*index);
    // Capturing the shared pointer by value keeps the files in memory as long as the reader
    // exists.
    sources.object_reader = [objects](const content::IndexedObject& e) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = objects->find("objects/" + content::format_ulid(e.id));
        if (it == objects->end()) return std::nullopt;
        return it->second;
    };
    storenet::MediaIdentity identity;
    identity.lesson_ref = video->asset_id;
    identity.number = video->asset_rev;
    identity.item_id = *item;
    identity.holds_release = true;
    auto session = storenet::MediaSession::make(std::move(*playlist), std::move(sources), identity);
    if (!session) return release_failed();
    (*session)->ready.store(true, std::memory_order_release);

    accounthost::PreparedLesson lesson;
    // A bundle that does not hold still declares the board: the opening reports it.
    lesson.declares_board = release_names_bundle(*media);
    lesson.bundle = release_folder_bundle(*media, *objects);
    lesson.session = *session;
    lesson.lesson_ref = identity.lesson_ref;
    lesson.lesson_number = identity.number;
    lesson.item_id = *item;
    lesson.holds_release = true;
    lesson.ticket.binding = content::MediaServedBinding{*session};
    lesson.ticket.item_id = request.item_id;
    lesson.ticket.lesson_ref = identity.lesson_ref;
    lesson.ticket.lesson_number = identity.number;
    lesson.ticket.start_ms = request.start_ms;
    return lesson;
}

}  // namespace velqa::shell
