/*
 * Copies a release's objects for offline use on a worker thread and reports progress through
 * shared atomics. The start call refuses a dead session, sets status 1 and hands the thread a weak
 * reference to the source. The thread copies the objects in index order, repaints after each one,
 * and ends with status 2 when complete or 3 when stopped.
 */
#include <cstdio>
#include <string>

#include "velqa-account-host/scene/scene_session.hpp"

namespace velqa::accounthost {
namespace {

void offline_log(const std::string& line) {
    std::fprintf(stderr, "[scene] offline copy: %s\n", line.c_str());
    std::fflush(stderr);
}

void wake(const std::shared_ptr<const std::function<void()>>& repaint) {
    if (repaint && *repaint) (*repaint)();
}

// The copy's steps; an error stops it with that reader error.
std::optional<SceneReaderError> copy_all(const std::weak_ptr<SceneSource>& weak, SceneOfflineCopy& state,
                                         const std::shared_ptr<const std::function<void()>>& repaint) {
    std::size_t n = 0;
    {
        const std::shared_ptr<SceneSource> source = weak.lock();
        if (!source || !source->release) return SceneReaderError::Cancelled;
        n = source->release->scene.document.objects.size();
    }
    // Progress has one step more than there are objects, and that step is done once the count is
    // known. With 3 objects the total is 4 and done goes 1, 2, 3, 4; with none it is 1 of 1.
    state.total.store(n + 1, std::memory_order_relaxed);
    state.done.store(1, std::memory_order_relaxed);
    wake(repaint);
    for (std::size_t i = 0; i < n; ++i) {
        {
            // Held for one object only, so a closed lesson ends the copy at the next object.
            const std::shared_ptr<SceneSource> source = weak.lock();
            if (!source || !source->release) return SceneReaderError::Cancelled;
            if (auto copied = content::copy_scene_object_offline(*source->release, i); !copied)
                return scene_reader_error_of(copied.error());
        }
        state.total.store(n + 1, std::memory_order_relaxed);
        state.done.store(i + 2, std::memory_order_relaxed);
        wake(repaint);
    }
    // The source may have gone during the last object, and the copy then counts as cancelled, not
    // complete.
    if (!weak.lock()) return SceneReaderError::Cancelled;
    return std::nullopt;
}

}  // namespace

std::uint8_t start_scene_offline_copy(SceneSession& s) {
    if (!scene_session_live(s)) return std::uint8_t(ScenePlaybackError::Access);
    const std::uint8_t status = s.offline_copy->status.load(std::memory_order_acquire);
    // A running (1) or complete (2) copy is left alone and reported as success; a stopped one (3)
    // starts again from the first object.
    if (status == 1 || status == 2) return kSceneNoError;
    s.offline_copy->done.store(0, std::memory_order_relaxed);
    s.offline_copy->status.store(1, std::memory_order_release);
    start_scene_worker("tarsu-scene-download", [weak = std::weak_ptr<SceneSource>(s.source), state = s.offline_copy,
                                                 repaint = s.repaint] { scene_offline_copy_thread(weak, state, repaint); });
    return kSceneNoError;
}

void scene_offline_copy_thread(std::weak_ptr<SceneSource> source, std::shared_ptr<SceneOfflineCopy> state,
                               std::shared_ptr<const std::function<void()>> repaint) {
    if (const std::optional<SceneReaderError> stop = copy_all(source, *state, repaint)) {
        offline_log("stopped " + std::string(scene_reader_error_name(*stop)));
        state->status.store(3, std::memory_order_release);
    } else {
        offline_log("complete");
        state->status.store(2, std::memory_order_release);
    }
    wake(repaint);
}

}  // namespace velqa::accounthost
