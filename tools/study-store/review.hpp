/*
 * Declares the entry point of the lesson review that runs without screens.
 */
#pragma once

#include <filesystem>
#include <vector>

namespace study_store_tool {

int run_review(const std::filesystem::path& root, const std::filesystem::path& bundle_file, bool red,
               const std::vector<int>& grades, bool quit_after_grade);

}  // namespace study_store_tool
