// The study progress of each account (GET /v1/store/progress, PUT /v1/store/progress/ID),
// answered for the account of the request's access token (401 without one). The content
// folder's "progress.json" is where the two sample learners of the sign-in page start; every
// other account starts with none. With a state file (`serve --state DIR`:
// DIR/account-progress.json) each account's rows outlive the run: the file is replaced whole
// (0600) after each save and read at start. Each save is logged. Thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "content_routes.hpp"
#include "velqa-base/json.hpp"

namespace velqa::devservice {

class ProgressBook {
public:
    // The sample learners' rows from `content_dir` (an empty path: none), then what
    // `state_file` holds (an empty path: nothing kept).
    static std::expected<ProgressBook, std::string> load(const std::filesystem::path& content_dir,
                                                         std::filesystem::path state_file);
    ProgressBook(ProgressBook&& other) noexcept;

    // None for a path outside the routes; `account` is the bearer token's, if any.
    std::optional<RouteAnswer> answer(std::string_view method, std::string_view path, std::string_view body,
                                      const std::optional<std::string>& account);

private:
    ProgressBook() = default;
    RouteAnswer save(const std::string& account, std::string_view id, std::string_view body);
    RouteAnswer list(const std::string& account) const;
    void keep_locked() const;

    using Rows = std::map<std::string, base::Json, std::less<>>;  // item id -> the body saved
    mutable std::mutex mutex_;
    std::map<std::string, Rows, std::less<>> accounts_;
    std::filesystem::path state_file_;
};

}  // namespace velqa::devservice
