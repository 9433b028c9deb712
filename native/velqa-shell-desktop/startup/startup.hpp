// The long-lived workers app_new starts and what it sends them first: the
// engine thread and its start-up commands, the sound output choice, the
// content service's base address and the cover-image worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velqa-base/channel.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-engine/outside_network.hpp"
#include "velqa-engine/threads.hpp"
#include "velqa-record/session_settings.hpp"

namespace velqa::shell {

// Stops the program when a thread it cannot work without does not start.
[[noreturn]] void fatal_start(std::string_view what);

// SetNetwork with the file in force (its tested digest travels with it, so the
// worker refuses a file whose content changed), before the settings are read.
void send_start_network(engine::EngineClient& client, const engine::ExternalEngine& record);

// The engine's thread count at start: with custom search and a nonzero thread
// setting, the smaller of it (at most 64) and the online processors; otherwise
// the machine's default.
std::uint8_t start_thread_count(const record::SessionSettings& settings, const engine::SystemInfo& system);

// The level (SetLevel only when it is not 1), the packed search settings and
// SetThreads, in that order.
void apply_start_settings(engine::EngineClient& client, const record::SessionSettings& settings,
                          const engine::SystemInfo& system);

// The content service's base address --------------------------------------

// The release build's address; a build setting.
std::string_view builtin_service_address();

// https to any host, or http only to exactly 127.0.0.1, localhost or [::1] with
// a port; never user info. Parsed as a URL, not compared by prefix.
bool service_address_acceptable(std::string_view address);

// TARSU_API (valid UTF-8, untrimmed), else <data_dir>/store-api.txt trimmed,
// else nothing; a refused or missing candidate gives the built-in address.
std::string choose_service_address(const std::optional<std::string>& tarsu_api, const std::filesystem::path& data_dir);

// Values the service client shares with the shell, stored at start.
struct ServiceShared {
    std::atomic<std::uint64_t> value_a{0};
    std::atomic<std::uint64_t> value_b{0};
    std::atomic<std::uint64_t> value_c{0};
};
void store_service_start_values(ServiceShared& shared);

// The cover-image worker ---------------------------------------------------

inline constexpr std::size_t kCoverChannelRoom = 16;

struct CoverRequest {
    std::string key;  // the catalog item whose cover is wanted
    std::string url;
};
struct CoverResult {
    std::string key;
    std::optional<std::filesystem::path> file;  // the cached image, none when it could not be had
};

// How one request is answered (the service's media fetch, later); the default
// looks only in the cache folder.
using CoverFetch = std::function<CoverResult(const std::filesystem::path& covers_dir, const CoverRequest&)>;
CoverResult cover_from_cache(const std::filesystem::path& covers_dir, const CoverRequest& request);

struct CoverWorker {
    std::shared_ptr<base::Channel<CoverRequest>> requests;
    std::shared_ptr<base::Channel<CoverResult>> results;
    std::vector<std::string> pending;  // keys asked for and not yet answered
    std::jthread thread;               // "tarsu-covers": ends when the request channel closes

    CoverWorker() = default;
    CoverWorker(CoverWorker&&) = default;
    CoverWorker& operator=(CoverWorker&&) = delete;
    ~CoverWorker();  // closes the channels, then joins
};

// Fails with "spawn cover worker".
std::expected<CoverWorker, std::string> start_cover_worker(std::filesystem::path covers_dir, CoverFetch fetch = {});

inline constexpr std::string_view kSilentSinkLine = "[shell] audio: SilentSink (không mở được thiết bị) — im lặng";

}  // namespace velqa::shell
