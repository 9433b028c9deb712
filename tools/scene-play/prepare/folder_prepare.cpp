/*
 * Prepares a scene from a release folder on a detached thread, while the caller gets its job back
 * at once. The thread runs one chain of steps, from reading the folder to building the source, and
 * the first step that fails decides the error. Its single outcome goes into a channel that the job
 * shares. The session guard is captured before the thread starts, checked when it begins and then
 * handed to the verification. The digest helper hashes the same manifest bytes that the worker
 * compares, so its result can be used directly in a start request.
 */
#include "folder_prepare.hpp"

#include <thread>

#include "folder/release_folder.hpp"
#include "velqa-base/thread_name.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/scene_manifest.hpp"

namespace scene_prepare {
namespace {

using namespace velqa;
using accounthost::ScenePrepareError;
using accounthost::ScenePrepareOutcome;
using Kind = ScenePrepareError::Kind;

ScenePrepareOutcome prepare_from_folder(const std::filesystem::path& dir, const std::string& release_sha256,
                                        const std::array<std::uint8_t, 32>& renderer, base::JobToken token,
                                        const content::SessionGuard& guard) {
    auto files = lesson_release::read_release_folder(dir);
    if (!files) return std::unexpected(accounthost::scene_reader_failure(accounthost::SceneReaderError::Storage));
    const auto manifest = files->find("manifest.json");
    if (manifest == files->end()) return std::unexpected(ScenePrepareError{Kind::MetadataRequired, {}});
    // The digest covers the raw file bytes and is compared before parsing, so a manifest saved
    // again with other whitespace is already refused as Corrupt.
    if (content::format_sha256_hex(content::sha256_digest(manifest->second)) != release_sha256)
        return std::unexpected(accounthost::scene_reader_failure(accounthost::SceneReaderError::Corrupt));
    auto body = content::parse_scene_release_manifest(
        std::string_view(reinterpret_cast<const char*>(manifest->second.data()), manifest->second.size()));
    if (!body || !content::validate_scene_release_manifest(*body))
        return std::unexpected(accounthost::scene_reader_failure(accounthost::SceneReaderError::Corrupt));
    // A well-formed manifest made for another renderer profile is reported as Unsupported, to keep
    // it apart from a damaged one.
    if (body->renderer_profile_sha256 != content::format_sha256_hex(content::Sha256Digest{renderer}))
        return std::unexpected(accounthost::scene_reader_failure(accounthost::SceneReaderError::Unsupported));
    // Copied, not moved, because the object reader below is still built from the whole file map.
    std::vector<std::uint8_t> envelope = manifest->second;
    // The job's guard, as the service's preparation hands it on: one guard for the session and
    // its release.
    auto handle = content::verify_scene_release_body(content::make_scene_release(std::move(*body), std::move(envelope)),
                                                     guard,
                                                     std::make_shared<lesson_release::FolderObjectReader>(*files));
    if (!handle) return std::unexpected(accounthost::scene_reader_failure(accounthost::scene_reader_error_of(handle.error())));
    content::set_scene_cache_budget(**handle);
    return accounthost::make_scene_source(*handle, std::move(token));
}

}  // namespace

std::expected<accounthost::ScenePrepareJob, ScenePrepareError> FolderScenePrepare::start_scene_prepare(
    const accounthost::SceneStartRequest& request, const std::array<std::uint8_t, 32>& renderer) {
    // Checked on the caller's thread, so after shutdown no job, channel or thread is made.
    if (shutdown->load(std::memory_order_acquire)) return std::unexpected(ScenePrepareError{Kind::Unavailable, {}});
    accounthost::ScenePrepareJob job;
    job.guard = content::capture_session_guard(generation, std::make_shared<std::atomic<bool>>(false),
                                               std::make_shared<std::atomic<bool>>(false));
    // One slot is enough, since the thread sends exactly one outcome.
    job.results = std::make_shared<base::Channel<ScenePrepareOutcome>>(std::size_t{1});
    // The source's token: the same generation and shutdown, with a cancel flag of its own.
    base::JobToken token = base::new_job_token(generation, shutdown);
    // Everything is captured by value, because the detached thread can outlive both this object
    // and the request.
    std::thread([dir = dir_, release = request.release_sha256, renderer, token, guard = job.guard,
                 results = job.results, name = request.free_item ? "tarsu-scene-free" : "tarsu-scene-prepare"] {
        base::name_this_thread(name);
        // The session can change between the start and the moment this thread runs; the outcome is
        // then Cancelled and the folder is not read.
        ScenePrepareOutcome outcome = content::session_guard_current(guard)
                                          ? prepare_from_folder(dir, release, renderer, token, guard)
                                          : std::unexpected(ScenePrepareError{Kind::Cancelled, {}});
        results->send(std::move(outcome));
    }).detach();
    return job;
}

std::string folder_release_sha256(const std::filesystem::path& dir) {
    // An unreadable folder and a missing manifest both give an empty string.
    auto files = lesson_release::read_release_folder(dir);
    if (!files) return {};
    const auto manifest = files->find("manifest.json");
    return manifest == files->end() ? std::string() : content::format_sha256_hex(content::sha256_digest(manifest->second));
}

}  // namespace scene_prepare
