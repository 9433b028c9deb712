// A scene preparation over a release folder (`lesson-gen release --scene`), for the tests and
// the developer programs: the job reads the folder, checks that the manifest is the release
// the request names and was made for the installed renderer, verifies the release through the
// folder's object reader and hands back the scene source. The real preparation (signed
// releases over the object cache) is the service client's.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "velqa-account-host/scene/scene_session.hpp"

namespace scene_prepare {

class FolderScenePrepare final : public velqa::accounthost::ScenePrepareService {
public:
    explicit FolderScenePrepare(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::expected<velqa::accounthost::ScenePrepareJob, velqa::accounthost::ScenePrepareError> start_scene_prepare(
        const velqa::accounthost::SceneStartRequest& request, const std::array<std::uint8_t, 32>& renderer) override;

    // The account generation the jobs and their sources are tied to, and the client's
    // shutdown flag; tests move them.
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);

private:
    std::filesystem::path dir_;
};

// The digest a start request names for the folder: SHA-256 of its manifest.json, in hex;
// empty when the folder has none.
std::string folder_release_sha256(const std::filesystem::path& dir);

}  // namespace scene_prepare
