// The long-lived workers app_new starts and what it sends them first: the
// engine thread and its start-up commands, the sound output choice, the
// content service's base address and the cover-image worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// A channel of limited room: senders wait while it is full; closing wakes
// everyone, after which sends fail and receives drain what is left.
template <class T>
class BoundedChannel {
public:
    explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}
    bool send(T item) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        not_empty_.notify_one();
        return true;
    }
    bool try_send(T item) {
        std::lock_guard lock(mutex_);
        if (closed_ || items_.size() >= capacity_) return false;
        items_.push_back(std::move(item));
        not_empty_.notify_one();
        return true;
    }
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return pop_locked();
    }
    std::optional<T> try_receive() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        not_full_.notify_all();
        not_empty_.notify_all();
    }
    std::size_t capacity() const { return capacity_; }

private:
    std::optional<T> pop_locked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return item;
    }
    std::mutex mutex_;
    std::condition_variable not_full_, not_empty_;
    std::deque<T> items_;
    std::size_t capacity_;
    bool closed_ = false;
};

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
    std::shared_ptr<BoundedChannel<CoverRequest>> requests;
    std::shared_ptr<BoundedChannel<CoverResult>> results;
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
