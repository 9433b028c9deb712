// A fresh folder under the system temporary directory, removed with its contents.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace velqa::shell {

struct TestDir {
    std::filesystem::path path;
    TestDir() {
        std::random_device rd;
        // Two random numbers in the name keep test runs at the same time apart.
        path = std::filesystem::temp_directory_path() /
               ("tarsu-shell-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TestDir() {
        std::error_code ec;
        // Restoring the owner's rights first lets remove_all enter a folder that a test made
        // read-only. The error_code overloads report failures without throwing from the
        // destructor.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same folder a second time.
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;
};

}  // namespace velqa::shell
