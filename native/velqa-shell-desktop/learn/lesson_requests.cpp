/*
 * Carries lesson actions from the screens to the account host. An opening is resolved against the
 * catalog, given a start position, then sent either to the scene session or to the store view's
 * open queue; download, check and stop go straight to the host's download functions. Refusals end
 * up as texts in the host's notices.
 */
#include "velqa-shell-desktop/learn/lesson_requests.hpp"

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-shell-desktop/startup/app.hpp"

namespace velqa::shell {
namespace {

void note(App& app, std::optional<std::string> text) {
    if (text) app.host.notices.push_back(std::move(*text));
}

// A scene lesson's release digest, from the item's scene value.
std::optional<std::string> scene_digest(const store::CatalogItem& item) {
    const base::JsonObject* scene = item.scene ? item.scene->if_object() : nullptr;
    // The default iterator is there for a missing scene object. The next line tests scene first,
    // so that iterator is never compared and end() is not called through a null pointer.
    const auto digest = scene ? scene->find("digest") : base::JsonObject::const_iterator{};
    if (!scene || digest == scene->end() || !digest->second.if_string()) return std::nullopt;
    return *digest->second.if_string();
}

}  // namespace

void open_catalog_lesson(App& app, std::string_view item_id, std::optional<std::uint32_t> start_ms) {
    accounthost::AccountHost& h = app.host;
    const store::CatalogItem* item = app::find_catalog_item(h.store_view, item_id);
    std::uint32_t start = 0;
    if (start_ms) {
        // An explicit start wins over saved progress, even when it is 0. Otherwise an unfinished
        // lesson saved at 42000 ms resumes there, and a completed one starts again from 0.
        start = *start_ms;
    } else if (const auto p = h.store_view.progress.find(item_id); p != h.store_view.progress.end() && !p->second.completed) {
        start = p->second.position_ms;
    }
    std::optional<app::LessonOpenRequest> request = item ? app::lesson_open_request(*item, start) : std::nullopt;
    if (!request) {
        h.notices.emplace_back(accounthost::kOpenFailed);
        return;
    }
    if (request->kind == app::kSceneLessonOpen) {
        const std::optional<std::string> digest = scene_digest(*item);
        if (!digest) {
            h.notices.emplace_back(accounthost::kOpenFailed);
            return;
        }
        accounthost::request_scene_lesson(h, {request->item_id, request->item_id, *digest, start, false, std::nullopt});
        return;
    }
    app::queue_open_request(h.store_view, std::move(*request));
    // The queued request changed the store view, so its generation advances with it; the scene
    // path above returns without touching either.
    ++h.store_view_generation;
}

bool carry_lesson_action(App& app, const screens::StoreAction& action) {
    using A = screens::StoreAction;
    if (const auto* open = action.get<A::OpenLesson>()) {
        open_catalog_lesson(app, open->id, std::nullopt);
    } else if (const auto* d = action.get<A::DownloadLesson>()) {
        note(app, accounthost::queue_lesson_download(app.host, d->id));
    } else if (const auto* c = action.get<A::CheckDownload>()) {
        note(app, accounthost::queue_lesson_check(app.host, c->id));
    } else if (const auto* s = action.get<A::StopDownload>()) {
        accounthost::stop_lesson_download(app.host, s->id);
    } else {
        return false;
    }
    // Set for all four actions, even when the request was refused, because a refusal may have
    // added a notice.
    app.host.view_dirty = true;
    return true;
}

}  // namespace velqa::shell
