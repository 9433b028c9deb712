// Where the user's files live. The environment is read by the caller and
// handed in, so the rule is a pure function of four optional values.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velqa::shell {

inline constexpr const char* kProductDir = "tarsu";

struct DataDirEnv {
    std::optional<std::string> tarsu_data_dir;  // used unchanged
    std::optional<std::string> appdata;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;

    static DataDirEnv from_process();
};

// TARSU_DATA_DIR itself; else APPDATA, XDG_DATA_HOME or HOME/.local/share
// (".local/share" when HOME is unset too) joined with "tarsu". Creates nothing.
std::filesystem::path resolve_data_dir(const DataDirEnv& env);

// The value of an environment variable, none when unset.
std::optional<std::string> env_bytes(const char* name);

}  // namespace velqa::shell
