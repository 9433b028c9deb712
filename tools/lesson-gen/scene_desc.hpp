// The description file of `lesson-gen scene` (see scene.cpp), read into generator options;
// `lesson-gen release --scene` takes the same file.
#pragma once

#include <optional>
#include <string>

#include "scene_gen.hpp"

// None when the file was read into `options`; otherwise what is wrong with it.
std::optional<std::string> read_scene_description(const std::string& path, lesson_gen::SceneGenOptions& options);
