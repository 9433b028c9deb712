// A private temporary folder (0700), removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace velqa::storenet::testing {

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string t = (std::filesystem::temp_directory_path() / "storenet-XXXXXX").string();
        if (mkdtemp(t.data()) != nullptr) path = t;
    }
    ~ScratchDir() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // Two copies would both delete the folder.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

}  // namespace velqa::storenet::testing
