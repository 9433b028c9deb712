// Cover images: the cover worker ("tarsu-covers") answers cover addresses with their bytes
// or nothing, and each pass of the host moves the answers into the shared cover cache the
// interface reads (at most 16 images; the smallest address goes first when it is full).
#pragma once

#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-base/channel.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velqa::accounthost {

inline constexpr std::size_t kCoverChannelRoom = 16;
inline constexpr std::size_t kCoverCacheLimit = 16;

struct CoverReply {
    std::string address;
    std::optional<std::vector<std::uint8_t>> bytes;  // none: no image was had
};

// Address -> the monotonic time it was last handed to the worker, until its cover arrives.
using CoverRequests = std::map<std::string, std::chrono::steady_clock::time_point, std::less<>>;

// How one address is answered; the default answers nothing (no image).
using CoverFetch = std::function<CoverReply(const std::filesystem::path& covers_dir, const std::string& address)>;

struct CoverWorker {
    std::shared_ptr<base::Channel<std::string>> requests;
    std::shared_ptr<base::Channel<CoverReply>> results;
    std::jthread thread;  // ends when either channel closes

    CoverWorker() = default;
    CoverWorker(CoverWorker&&) = default;
    CoverWorker& operator=(CoverWorker&&) = delete;
    ~CoverWorker();  // closes the channels, then joins
};

// Both channels with room for 16 and the thread; fails with "spawn cover worker".
std::expected<CoverWorker, std::string> start_cover_worker(std::filesystem::path covers_dir, CoverFetch fetch = {});

struct AccountHost;
// Step 5 of the pass: true when the cache changed.
bool take_cover_results(AccountHost& host);

}  // namespace velqa::accounthost
