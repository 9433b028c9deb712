// The learning screens' lesson actions carried to the account host: "Xem bài" queues the
// lesson's opening (a scene lesson goes to the scene session), and the offline copy's
// download, check and stop go to the host's downloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

struct App;

// OpenLesson, DownloadLesson, CheckDownload and StopDownload; other actions are left alone.
// True when the action was one of these.
bool carry_lesson_action(App& app, const screens::StoreAction& action);

// Opens a catalog lesson at `start_ms`, or at its saved position when none is given.
void open_catalog_lesson(App& app, std::string_view item_id, std::optional<std::uint32_t> start_ms);

}  // namespace velqa::shell
