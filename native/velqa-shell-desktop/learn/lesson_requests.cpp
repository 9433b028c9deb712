#include "velqa-shell-desktop/learn/lesson_requests.hpp"

#include <cstdio>
#include <set>
#include <string>

namespace velqa::shell {

bool carry_lesson_action(App&, const screens::StoreAction& action) {
    using SA = screens::StoreAction;
    if (!action.is<SA::OpenLesson>() && !action.is<SA::DownloadLesson>() && !action.is<SA::CheckDownload>() &&
        !action.is<SA::StopDownload>())
        return false;
    // Download checks repeat every frame while in view: each distinct request is logged once.
    static std::set<std::string> logged;
    std::string text = screens::debug_text(action);
    if (logged.size() < 4096 && logged.insert(text).second) {
        std::fprintf(stdout, "[learn] store: %s\n", text.c_str());
        std::fflush(stdout);
    }
    return true;
}

}  // namespace velqa::shell
