/*
 * Picks the folder for the user's files from environment variables, read into a plain struct first
 * so the choice itself touches neither process nor disk.
 */
#include "velqa-shell-desktop/startup/data_dir.hpp"

#include <cstdlib>

namespace velqa::shell {

std::optional<std::string> env_bytes(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

DataDirEnv DataDirEnv::from_process() {
    return {env_bytes("TARSU_DATA_DIR"), env_bytes("APPDATA"), env_bytes("XDG_DATA_HOME"), env_bytes("HOME")};
}

std::filesystem::path resolve_data_dir(const DataDirEnv& env) {
    // Presence decides, not content: a variable set to an empty string still wins its branch.
    if (env.tarsu_data_dir) return std::filesystem::path(*env.tarsu_data_dir);
    std::filesystem::path base;
    if (env.appdata) {
        base = *env.appdata;
    } else if (env.xdg_data_home) {
        base = *env.xdg_data_home;
    } else if (env.home) {
        base = std::filesystem::path(*env.home) / ".local/share";
    } else {
        base = ".local/share";
    }
    return base / kProductDir;
}

}  // namespace velqa::shell
