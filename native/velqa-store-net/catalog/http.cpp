/*
 * Carries out store requests one at a time and reports the outcomes as events. The worker loop
 * takes a request from the queue, catalog_http_request picks the handler by type, and the handler
 * goes to the network or the disk. Answers leave through post_catalog_event, which drops those of
 * an outdated account generation and wakes the window's loop. All of it shares one
 * CatalogHttpContext, whose agent must be set before a handler uses it. A status of 0 stands for
 * no answer from the service.
 */
#include "velqa-store-net/catalog/http.hpp"

#include <cstdio>
#include <system_error>

#include "velqa-base/store_path.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/download_location.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {

namespace {

// A bearer header whose text is wiped when it goes.
struct CatalogAuthHeader {
    std::string line;
    explicit CatalogAuthHeader(const std::string& token) {
        line.reserve(22 + token.size());  // one allocation, so one buffer to wipe
        line.append("Authorization: Bearer ").append(token);
    }
    ~CatalogAuthHeader() { base::secure_wipe(line); }
    // A copy would hold the token in a second buffer.
    CatalogAuthHeader(const CatalogAuthHeader&) = delete;
    CatalogAuthHeader& operator=(const CatalogAuthHeader&) = delete;
};

// Keeps a token only for the scope that needs it and wipes it on every way out, early returns
// included.
struct CatalogToken {
    std::optional<std::string> value;
    ~CatalogToken() {
        if (value) base::secure_wipe(*value);
    }
};

// The marker is asked for on each call and not remembered, so a sign-out between two requests
// counts for the second.
bool catalog_authorised(const CatalogHttpContext& c) {
    return c.account_selected && !c.deletion_requested && !signed_out_marker_exists(c.state_root);
}

// A canonical ULID holds only digits and letters, so the id can go into a request path without
// encoding.
bool catalog_item_id_ok(std::string_view id) { return content::parse_canonical_ulid(id).has_value(); }

// One path component: not empty, no "/", not "." or "..".
bool store_item_id_ok(std::string_view id) {
    // The id becomes a folder name under the store. A NUL would cut the path short when it reaches
    // the system.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

bool catalog_generation_current(const CatalogHttpContext& c, std::uint64_t generation) {
    // Without a shared counter there is nothing to compare with, and every generation counts as
    // current.
    return !c.generation || c.generation->load(std::memory_order_acquire) == generation;
}

std::string catalog_percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte of 0x80 or more in a signed char would be negative and
    // give a bad index into kHex. The two UTF-8 bytes C3 A9 become "%C3%A9", and a space becomes
    // "%20".
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Sent without a bearer token whatever the account state. An event is posted for failures too, so
// the receiver learns that the request is over.
void fetch_catalog(CatalogHttpContext& c, const store::FetchCatalog& r) {
    const auto started = std::chrono::steady_clock::now();
    FetchResult got = authorized_get(c, catalog_request_path(r), false, r.etag);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::string since = r.since ? "Some(" + std::to_string(*r.since) + ")" : std::string("None");
    std::fprintf(stderr, "[store-catalog] status=%u since=%s elapsed_ms=%lld\n", unsigned(got.status), since.c_str(),
                 static_cast<long long>(elapsed));
    post_catalog_event(c, store::CatalogFetched{std::move(got.body), got.status, got.cut});
}

void fetch_progress(CatalogHttpContext& c) {
    // Without authorisation this ends with no event at all. Once past this check, a missing token
    // still posts one, with the status authorized_get chose.
    if (!catalog_authorised(c)) return;
    FetchResult got = authorized_get(c, "/v1/store/progress", true, std::nullopt);
    post_catalog_event(c, store::ProgressFetched{std::move(got.body), got.status, got.cut});
}

void open_asset(CatalogHttpContext& c, const store::OpenAsset& r) {
    if (!catalog_item_id_ok(r.item_id)) {
        // A bad id is answered with status 0 and no request, so the receiver is not left waiting
        // for this item.
        post_catalog_event(c, store::AssetOpened{std::nullopt, r.item_id, {}, 0});
        return;
    }
    FetchResult got =
        authorized_get(c, "/v1/store/assets/" + r.item_id + "/open?client=native", catalog_authorised(c), std::nullopt);
    post_catalog_event(c, store::AssetOpened{got.retry_after_s, r.item_id, std::move(got.body), got.status, got.cut});
}

void save_progress(CatalogHttpContext& c, const store::SaveProgress& r) {
    const auto answer = [&](bool ok) { post_catalog_event(c, store::ProgressSaved{r.item_id, r.updated_ms, ok}); };
    if (!catalog_item_id_ok(r.item_id) || !catalog_authorised(c)) return answer(false);
    CatalogToken token{request_bearer_token(c)};
    if (!token.value) return answer(false);
    // Written by hand without escaping, which holds only while the values are a boolean and
    // numbers: {"completed":true,"position_ms":1500,"updated_ms":9}.
    const std::string body = std::string("{\"completed\":") + (r.completed ? "true" : "false") +
                             ",\"position_ms\":" + std::to_string(r.position_ms) +
                             ",\"updated_ms\":" + std::to_string(r.updated_ms) + "}";
    const CatalogAuthHeader auth(*token.value);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    HttpRequest request{"PUT", c.base_url + "/v1/store/progress/" + r.item_id,
                        {auth.line, "Content-Type: application/json"}, bytes};
    const HeadJudge judge = [](const HttpHead&) -> std::optional<std::uint64_t> { return 64 * 1024; };
    const HttpExchange reply = c.agent->exchange(request, judge);
    // The request holds its own copy of the header line, which CatalogAuthHeader does not reach.
    // The wipe relies on that header being first in the list.
    base::secure_wipe(request.headers[0]);
    // Only the status matters, so a reply whose body went over the 64 KiB cap still counts as
    // answered.
    const bool answered = reply.end == HttpExchange::End::Complete || reply.end == HttpExchange::End::OverCap;
    answer(answered && reply.head.status >= 200 && reply.head.status < 300);
}

// Works through the names in order and gives up the whole request at the first file that cannot be
// had. Files stored before that stay, and a repeated request reports them ready without fetching
// them again.
void fetch_store_files(CatalogHttpContext& c, const store::StoreRequest& command, const store::FetchStoreFiles& r) {
    const auto failed = [&] { post_catalog_event(c, store::StoreFileFailed{r.item_id, r.revision}); };
    if (!store_item_id_ok(r.item_id)) return failed();
    // Kept across files, so a mirror that failed is not tried first for the next one. With three
    // mirrors, if mirror 0 fails and mirror 1 delivers, the next file starts at mirror 1.
    std::size_t m = 0;
    for (const std::string& name : r.names) {
        // An outdated generation ends the work silently, since post_catalog_event is meant for
        // current requests only.
        if (!catalog_generation_current(c, command.generation)) return;
        const auto path = base::join_store_path(c.state_root, r.item_id, r.revision, name);
        if (!path) return failed();
        std::error_code ec;
        if (std::filesystem::exists(*path, ec)) {
            post_catalog_event(c, store::StoreFileReady{r.item_id, r.revision, name});
            continue;
        }
        std::optional<std::vector<std::uint8_t>> body;
        // Each file gets as many attempts as there are mirrors, so each list entry is tried at
        // most once per file. A mirror that is not allowed uses up its attempt, and an empty list
        // fails at once.
        for (std::size_t attempt = 0; attempt < r.mirrors.size() && !body; ++attempt) {
            const std::string& mirror = r.mirrors[m % r.mirrors.size()];
            if (store_mirror_allowed(mirror, c.base_url))
                body = check_ok_content_length(*c.agent, HttpRequest{"GET", mirror + name, {}, {}}, kStoreFileLimit);
            if (!body) ++m;
        }
        if (!body) return failed();
        const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
        // The file is written before it is announced, so the receiver can open it as soon as the
        // event arrives.
        if (!write_private_state_file(*path, text)) return failed();
        post_catalog_event(c, store::StoreFileReady{r.item_id, r.revision, name});
    }
}

void remove_store_revision(CatalogHttpContext& c, const store::RemoveStoreRevision& r) {
    // Also guards the recursive removal below: an id of ".." would lead it out of the store
    // folder.
    if (!store_item_id_ok(r.item_id)) return;
    std::error_code ec;
    std::filesystem::remove_all(c.state_root / "store" / r.item_id / std::to_string(r.revision), ec);
}

}  // namespace

std::shared_ptr<HttpAgent> new_catalog_agent() { return std::make_shared<HttpAgent>(kCatalogAgentLimits); }

std::string catalog_request_path(const store::FetchCatalog& r) {
    std::string path = "/v1/catalog?client=native&scene=1";
    // The revision is a number and needs no encoding, while `after` is free text: 12 and "a/b"
    // give "&since=12&after=a%2Fb".
    if (r.since) path += "&since=" + std::to_string(*r.since);
    if (r.after) path += "&after=" + catalog_percent_encoded(*r.after);
    return path;
}

// A mirror passes by the general download rule, or by being local while the service itself is
// local. The second way is therefore closed whenever a remote service is in use.
bool store_mirror_allowed(std::string_view mirror, std::string_view service_base_url) {
    if (content::is_valid_download_base_url(mirror)) return true;
    if (!service_id_for_base_url(service_base_url) || !service_base_url.starts_with(kLocalAddressPrefix)) return false;
    // http://127.0.0.1:PORT/ and an optional path of plain characters.
    if (!mirror.starts_with(kLocalAddressPrefix)) return false;
    std::string_view rest = mirror.substr(kLocalAddressPrefix.size());
    const std::size_t slash = rest.find('/');
    // The part before the first slash must itself pass as a service address, which checks the
    // port. A mirror with no slash after it is refused, because file names are appended directly
    // to the mirror.
    if (slash == std::string_view::npos || !service_id_for_base_url(mirror.substr(0, kLocalAddressPrefix.size() + slash)))
        return false;
    // The list leaves out "%", "?", "#" and "@", so nothing in the path can be an escape, start a
    // query or fragment, or look like user information.
    for (unsigned char ch : rest.substr(slash)) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '/' ||
                        ch == '-' || ch == '_' || ch == '.';
        if (!ok) return false;
    }
    return rest.find("..") == std::string_view::npos;
}

// False means that the event was dropped as outdated or could not be sent. The wake comes after
// the send, so the woken loop finds the event already in the queue.
bool post_catalog_event(CatalogHttpContext& c, store::AccountEventKind event) {
    if (c.current_generation && !catalog_generation_current(c, *c.current_generation)) return false;
    if (!c.events || !c.events->send(store::AccountEvent{c.current_generation, std::move(event)})) return false;
    if (c.wake) (*c.wake)();
    return true;
}

std::optional<std::string> request_bearer_token(CatalogHttpContext& c) {
    if (signed_out_marker_exists(c.state_root) || !c.session || !c.session->refresh_access_token) return std::nullopt;
    auto token = c.session->refresh_access_token();
    if (token) return std::move(*token);
    // Only a refusal ends the session; after any other failure it stays and a later request may
    // try again. Either way this request gets no token.
    if (token.error() == TokenFailure::Refused && c.session->end_refused_session) {
        // The session ended whatever the account generation: the event carries none.
        if (auto ended = c.session->end_refused_session();
            ended && c.events && c.events->send(store::AccountEvent{std::nullopt, *ended}) && c.wake)
            (*c.wake)();
    }
    return std::nullopt;
}

FetchResult authorized_get(CatalogHttpContext& c, std::string_view path, bool with_auth,
                           const std::optional<std::string>& etag) {
    HttpRequest request{"GET", c.base_url + std::string(path), {}, {}};
    std::optional<CatalogAuthHeader> auth;
    if (with_auth) {
        CatalogToken token{request_bearer_token(c)};
        if (!token.value) {
            FetchResult none;
            // Lets the caller tell the two cases apart: 401 when there is no session at all, 0
            // when there is one but it gave no token.
            none.status = c.session ? 0 : 401;
            return none;
        }
        auth.emplace(*token.value);
        // Must stay ahead of If-None-Match, because the wipe after the exchange takes the first
        // header for the token's.
        request.headers.push_back(auth->line);
    }
    if (etag) request.headers.push_back("If-None-Match: " + *etag);
    if (!c.agent) c.agent = new_catalog_agent();
    CappedText reply = read_capped_body_text(*c.agent, request);
    if (auth) base::secure_wipe(request.headers[0]);
    FetchResult out;
    // With no answer the result stays at its defaults, and any text read is left out.
    if (reply.status == 0) return out;
    out.status = reply.status;
    out.body = std::move(reply.text);
    out.cut = reply.cut;
    if (out.status < 400)
        if (const auto v = reply.head.field("Retry-After")) out.retry_after_s = parse_decimal_length(*v);
    return out;
}

void catalog_http_request(CatalogHttpContext& c, const store::StoreRequest& command) {
    if (!c.agent) c.agent = new_catalog_agent();
    // The last branch takes whatever type is left, which is RemoveStoreRevision. A new request
    // type needs its own branch before it.
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, store::FetchCatalog>) fetch_catalog(c, r);
            else if constexpr (std::is_same_v<T, store::FetchProgress>) fetch_progress(c);
            else if constexpr (std::is_same_v<T, store::OpenAsset>) open_asset(c, r);
            else if constexpr (std::is_same_v<T, store::SaveProgress>) save_progress(c, r);
            else if constexpr (std::is_same_v<T, store::FetchStoreFiles>) fetch_store_files(c, command, r);
            else remove_store_revision(c, r);
        },
        command.request);
}

// Runs until the queue yields nothing more or stop is set. Stop is looked at only after a request
// arrives, so that request is dropped unserved, and a worker waiting on an empty queue needs the
// queue to wake it.
void run_catalog_http_worker(CatalogHttpContext& c) {
    if (!c.requests) return;
    while (auto request = c.requests->receive()) {
        if (c.stop && c.stop->load(std::memory_order_acquire)) return;
        c.agent = new_catalog_agent();  // no connection outlives its request
        catalog_http_request(c, *request);
    }
}

}  // namespace velqa::storenet
