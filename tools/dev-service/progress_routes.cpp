/*
 * Keeps an in-memory map from account to item id to the JSON body last saved, with an optional
 * file behind it. load() fills the map, first from progress.json and then from the state file.
 * After that answer() picks the route, checks the account and hands over to save() or list(),
 * which each take mutex_. save() also has keep_locked() write out all accounts before it lets go
 * of the lock.
 */
#include "progress_routes.hpp"

#include <algorithm>
#include <cstdio>

#include "oidc_routes.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::devservice {

namespace fs = std::filesystem;
using base::Json;

namespace {

// A file's bytes; none when absent or unreadable.
std::optional<std::string> progress_read_file(const fs::path& p) {
    base::FileRead read = base::read_file_if_present(p);
    if (read.kind != base::FileRead::Kind::Read) return std::nullopt;
    return std::move(read.bytes);
}

// The pointer leads into o and is valid only while o lives unchanged. It is null for a missing key
// and also when o is no object, so callers may pass any JSON value.
const Json* progress_member(const Json& o, std::string_view key) {
    const auto* obj = o.if_object();
    if (obj == nullptr) return nullptr;
    const auto it = obj->find(key);
    return it == obj->end() ? nullptr : &it->second;
}

RouteAnswer progress_answer(std::uint16_t status, std::string body) {
    RouteAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

}  // namespace

// A std::mutex can't be moved, so the new book gets a fresh one and takes over only the map and
// the path. load() needs this to return its book.
ProgressBook::ProgressBook(ProgressBook&& other) noexcept
    : accounts_(std::move(other.accounts_)), state_file_(std::move(other.state_file_)) {}

std::expected<ProgressBook, std::string> ProgressBook::load(const fs::path& content_dir, fs::path state_file) {
    ProgressBook book;
    book.state_file_ = std::move(state_file);
    // The sample learners' progress so far, as the progress report lists it.
    if (const auto saved = content_dir.empty() ? std::nullopt : progress_read_file(content_dir / "progress.json")) {
        const auto p = base::parse_json(*saved);
        const Json* rows = p ? progress_member(*p, "items") : nullptr;
        if (rows == nullptr || !rows->if_array()) return std::unexpected("progress.json không có danh sách items");
        Rows seed;
        // Rows without a string item_id are skipped; of two rows with the same id the later one
        // wins.
        for (const Json& row : *rows->if_array())
            if (const Json* id = progress_member(row, "item_id"); id && id->if_string())
                seed.insert_or_assign(*id->if_string(), row);
        for (const auto& learner : sample_learners()) book.accounts_.emplace(learner.id, seed);
    }
    if (const auto kept = book.state_file_.empty() ? std::nullopt : progress_read_file(book.state_file_)) {
        const auto doc = base::parse_json(*kept);
        if (!doc || !doc->if_object()) return std::unexpected(book.state_file_.string() + " không phải đối tượng JSON");
        for (const auto& [account, rows] : *doc->if_object()) {
            // Kept rows replace the seed account by account, not row by row: a learner seeded with
            // items A and B whose kept rows hold only B starts with B alone.
            Rows& into = book.accounts_[account];
            into.clear();
            if (const auto* o = rows.if_object())
                for (const auto& [id, saved] : *o) into.insert_or_assign(id, saved);
        }
    }
    return book;
}

std::optional<RouteAnswer> ProgressBook::answer(std::string_view method, std::string_view path,
                                                std::string_view body, const std::optional<std::string>& account) {
    constexpr std::string_view kOne = "/v1/store/progress/";
    const bool list_route = path == "/v1/store/progress" && method == "GET";
    const bool save_route = path.starts_with(kOne) && method == "PUT";
    if (!list_route && !save_route) return std::nullopt;
    // Comes after the route test, so a path that belongs to other routes gives none instead of a
    // 401.
    if (!account) return progress_answer(401, R"({"error":"invalid_token"})");
    return list_route ? list(*account) : save(*account, path.substr(kOne.size()), body);
}

RouteAnswer ProgressBook::save(const std::string& account, std::string_view id, std::string_view body) {
    // Any JSON value passes, not just an object; list() reports zeros and false for the others.
    auto parsed = base::parse_json(body);
    if (!parsed) return progress_answer(400, R"({"error":"bad_body"})");
    std::fprintf(stderr, "[dev-service] tiến độ %s %.*s %.*s\n", account.c_str(), int(id.size()), id.data(),
                 int(body.size()), body.data());
    std::lock_guard lock(mutex_);
    accounts_[account].insert_or_assign(std::string(id), std::move(*parsed));
    // Still under the lock, so files are written in the order of the saves. A failed write is only
    // logged: the answer stays 200 and the row stays in memory.
    keep_locked();
    return progress_answer(200, R"({"ok":true})");
}

// The report the program reads: one row per item, its values as last saved (0 or false
// for one a body left out).
RouteAnswer ProgressBook::list(const std::string& account) const {
    std::lock_guard lock(mutex_);
    base::JsonWriter w;
    w.begin_object();
    w.key("items");
    w.begin_array();
    if (const auto rows = accounts_.find(account); rows != accounts_.end())
        for (const auto& [id, saved] : rows->second) {
            // A value that is missing or that if_uint() refuses gives 0, and a larger one is cut
            // to the limit: a position_ms of 5000000000 goes out as 4294967295.
            const auto number = [&](std::string_view k, std::uint64_t most) {
                const Json* v = progress_member(saved, k);
                const std::uint64_t* n = v == nullptr ? nullptr : v->if_uint();
                return n == nullptr ? 0 : std::min(*n, most);
            };
            const Json* done = progress_member(saved, "completed");
            w.begin_object();
            w.key("item_id"), w.string(id);
            w.key("position_ms"), w.uint64(number("position_ms", UINT32_MAX));
            w.key("completed"), w.boolean(done != nullptr && done->if_bool() && *done->if_bool());
            w.key("updated_ms"), w.uint64(number("updated_ms", INT64_MAX));
            w.end_object();
        }
    w.end_array();
    w.end_object();
    return progress_answer(200, w.take());
}

// The caller must hold mutex_; taking it here again would fail, as std::mutex is not recursive.
void ProgressBook::keep_locked() const {
    if (state_file_.empty()) return;
    Json::Object all;
    for (const auto& [account, rows] : accounts_) {
        Json::Object o;
        for (const auto& [id, saved] : rows) o.emplace(id, saved);
        all.emplace(account, std::move(o));
    }
    if (const auto written = base::write_file_atomic(state_file_, base::write_json(all)); !written)
        std::fprintf(stderr, "[dev-service] %s\n", written.error().c_str());
}

}  // namespace velqa::devservice
