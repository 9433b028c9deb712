/*
 * Sends one HTTP request per call of `exchange` through libcurl and sorts how it ended into a
 * single `End` value; libcurl's own error code is not passed on. Each call has its own easy handle
 * and a `Transfer` on the stack, which the callbacks fill while `curl_easy_perform` blocks.
 * `on_header` runs the judge at the end of the head and stores the cap before `on_body` gets the
 * first byte. What the calls have in common sits in `Share`: the libcurl share handle, its locks
 * and the connection count.
 */
#include "velqa-store-net/service/http_agent.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

#include <curl/curl.h>

#include "velqa-base/wipe.hpp"

namespace velqa::storenet {

namespace {

// The sizes are compared first because `std::equal` reads as many characters of `b` as `a` has.
// Only A to Z are folded, so the locale plays no part.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Owns a libcurl string list. libcurl reads such a list in place when it is set as an option, so
// the owner must outlive the transfer.
struct SlistOwner {
    curl_slist* list = nullptr;
    ~SlistOwner() {
        // Header values may carry a bearer token.
        for (curl_slist* s = list; s != nullptr; s = s->next) base::secure_wipe(s->data, std::strlen(s->data));
        curl_slist_free_all(list);
    }
    bool append(const std::string& line) {
        // libcurl copies the line. On failure it returns null and leaves the old list intact, so
        // `list` is replaced only on success and the destructor can still wipe and free what was
        // added.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

// What the callbacks of one transfer share. `cap` counts only once the judge has accepted the
// head. `dropped` and `over_cap` tell apart two stops that libcurl reports alike, as a write
// error.
struct Transfer {
    CURL* easy = nullptr;
    const HeadJudge* judge = nullptr;
    HttpExchange out;
    bool head_done = false;
    bool dropped = false;
    bool over_cap = false;
    std::uint64_t cap = 0;
};

// A nonzero return makes libcurl abort: the exchange then ends as `NoReply` if no final head was
// in yet, else as `ReadFailed`.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load(std::memory_order_acquire) ? 1 : 0;
}

std::size_t on_header(char* buf, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    const std::string_view line(buf, len);
    // libcurl hands over one header line per call, and the blank line closes a head. Once the
    // final head is done, trailer lines pass by without running the judge again.
    if (t->head_done || (line != "\r\n" && line != "\n")) return len;  // a field, or trailers
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return len;  // an informational head; the real one follows
    t->out.head.status = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 65535));
    curl_header* prev = nullptr;
    // -1 selects the last request on the handle, and `CURLH_HEADER` leaves out trailers and the
    // fields of informational heads.
    while (curl_header* h = curl_easy_nextheader(t->easy, CURLH_HEADER, -1, prev)) {
        t->out.head.fields.emplace_back(h->name, h->value);
        prev = h;
    }
    t->head_done = true;
    const auto cap = (*t->judge)(t->out.head);
    if (!cap) {
        t->dropped = true;
        return 0;  // stops the transfer before the body
    }
    t->cap = *cap;
    return len;
}

std::size_t on_body(char* buf, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    t->out.body_bytes_seen += len;
    // One byte past the cap is kept as proof of the excess. With a cap of 10, chunks of 8 and 5
    // bytes leave room for 11 - 8 = 3, so the body ends at 11 bytes and the transfer stops. For
    // the largest cap the + 1 would wrap to 0, so it is left off.
    const std::uint64_t keep_at_most = t->cap == std::numeric_limits<std::uint64_t>::max() ? t->cap : t->cap + 1;
    const std::uint64_t room = keep_at_most - std::min<std::uint64_t>(keep_at_most, t->out.body.size());
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, len));
    t->out.body.insert(t->out.body.end(), buf, buf + take);
    if (t->out.body.size() > t->cap) {
        t->over_cap = true;
        return 0;
    }
    return len;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CaStore libcurl_ca_store() {
    init_curl_once();
    CaStore out;
    CURL* e = curl_easy_init();
    if (e == nullptr) return out;
    char* file = nullptr;
    char* dir = nullptr;
    // Copied while the handle still exists. A null or an unsupported query leaves the member
    // empty, which means none.
    if (curl_easy_getinfo(e, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr) out.file = file;
    if (curl_easy_getinfo(e, CURLINFO_CAPATH, &dir) == CURLE_OK && dir != nullptr) out.dir = dir;
    curl_easy_cleanup(e);
    return out;
}

// The view points into `fields`, so it is valid only while this head lives unchanged.
std::optional<std::string_view> HttpHead::field(std::string_view name) const {
    for (const auto& [n, v] : fields)
        if (same_name(n, name)) return std::string_view(v);
    return std::nullopt;
}

struct HttpAgent::Share {
    CURLSH* handle = nullptr;
    // One mutex per kind of shared data, indexed by libcurl's enum. Read access takes it
    // exclusively too.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::atomic<std::uint64_t> connections{0};

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

HttpAgent::HttpAgent(AgentLimits limits) : limits_(limits), share_(std::make_unique<Share>()) {
    init_curl_once();
    share_->handle = curl_share_init();
    // Without a share handle the agent still sends; its requests then just have no common cache.
    if (share_->handle != nullptr) {
        curl_share_setopt(share_->handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(share_->handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        // The raw pointer stays good because the `Share` lives on the heap under `share_`.
        curl_share_setopt(share_->handle, CURLSHOPT_USERDATA, share_.get());
        curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

HttpAgent::~HttpAgent() {
    // Must run before `share_` is destroyed, since libcurl still calls the lock functions during
    // this clean-up.
    if (share_->handle != nullptr) curl_share_cleanup(share_->handle);
}

std::uint64_t HttpAgent::connections_opened() const { return share_->connections.load(std::memory_order_relaxed); }

void HttpAgent::set_test_ca(std::string ca_file) { test_ca_ = std::move(ca_file); }
void HttpAgent::set_test_connect_to(std::vector<std::string> routes) { test_connect_to_ = std::move(routes); }

HttpExchange HttpAgent::exchange(const HttpRequest& request, const HeadJudge& judge) const {
    Transfer t;
    t.judge = &judge;
    t.easy = curl_easy_init();
    if (t.easy == nullptr) return std::move(t.out);
    CURL* e = t.easy;

    SlistOwner headers;
    SlistOwner connect_to;
    // One failed append skips the rest and the send, so a request never goes out with headers
    // missing; `end` stays `NoReply`.
    bool ok = true;
    for (const auto& h : request.headers) ok = ok && headers.append(h);
    // libcurl would add "Expect: 100-continue" to large bodies; the service answers at once.
    ok = ok && headers.append("Expect:");
    for (const auto& r : test_connect_to_) ok = ok && connect_to.append(r);

    if (ok) {
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        if (share_->handle != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, share_->handle);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count() * 1000));
        // Both limits hold at once: a stalled reply ends within its read limit even when the
        // whole request may take longer. libcurl has one stall window for both directions: the
        // longer of the two.
        if (limits_.total.count() > 0)
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count() * 1000));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // With a read limit of 30 s and a write limit of 10 s the window is 30 s: a transfer below
        // 1 byte per second for that long is ended.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(limits_.read, limits_.write).count()));
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // `CURLOPT_CUSTOMREQUEST` changes only the method word; without `CURLOPT_NOBODY` libcurl
        // would wait for a body that a HEAD reply does not have.
        if (request.method == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        if (request.body) {
            // The size is given because the body may hold zero bytes. libcurl does not copy the
            // data, so the caller's span must stay valid until the transfer returns.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body->data()));
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
        if (!test_ca_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, test_ca_.c_str());
        if (connect_to.list != nullptr) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.list);
        if (request.stop != nullptr) {
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, request.stop);
        }
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

        const CURLcode rc = curl_easy_perform(e);
        long opened = 0;
        // The count is 0 when a cached connection was reused.
        if (curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK && opened > 0)
            share_->connections.fetch_add(static_cast<std::uint64_t>(opened), std::memory_order_relaxed);
        // The callbacks' own stops are tested first, because `rc` is an error for them as well and
        // would read as `ReadFailed`.
        if (t.dropped) {
            t.out.end = HttpExchange::End::Dropped;
        } else if (t.over_cap) {
            t.out.end = HttpExchange::End::OverCap;
        } else if (rc == CURLE_OK && t.head_done) {
            t.out.end = HttpExchange::End::Complete;
        } else if (t.head_done) {
            t.out.end = HttpExchange::End::ReadFailed;
        } else {
            t.out.end = HttpExchange::End::NoReply;
        }
    }
    // The handle goes before the two lists it points to, which are freed on return.
    curl_easy_cleanup(e);
    return std::move(t.out);
}

}  // namespace velqa::storenet
