// The learning screens' lesson actions (opening a lesson, its offline copy's download, check
// and stop) for the account host. Until lessons open from these screens they are logged.
#pragma once

#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

struct App;

// OpenLesson, DownloadLesson, CheckDownload and StopDownload; other actions are left alone.
// True when the action was one of these.
bool carry_lesson_action(App& app, const screens::StoreAction& action);

}  // namespace velqa::shell
