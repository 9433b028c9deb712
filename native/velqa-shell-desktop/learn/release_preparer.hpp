// The lesson preparer of a program without a signed-in account (a guest on the dev service;
// the account's lessons come through the service client): a video lesson's media session
// from its release folder on disk (as `lesson-gen release` writes them, one folder per item
// id under `releases`), the release checked whole and the video's segments served only as
// its index lists them, and the lesson's bundle (when the release has one) handed over for
// its board.
#pragma once

#include <filesystem>

#include "velqa-account-host/lesson/lesson_open.hpp"

namespace velqa::shell {

// The folder named by TARSU_DEV_RELEASES; none when it is unset or empty.
std::optional<std::filesystem::path> dev_release_folders();

accounthost::MediaPrepareResult prepare_from_release_folder(const std::filesystem::path& releases,
                                                            const app::LessonOpenRequest& request);

}  // namespace velqa::shell
