/*
 * Speaks the device link protocol: it builds the request bodies, posts them to five fixed paths,
 * and turns replies into checked values or a LinkError. Requests pass through post_link_json,
 * which bounds the body and the reply; link_reply_body then hands on a 2xx body or maps the status
 * and error code to a kind. The parsers read members through LinkObject and test ok() before using
 * the values. start_device_link goes further: it rebuilds the service's transcript, requires it
 * equal, and makes the signature and wrapping proof that later polls send.
 */
#include "velqa-store-net/device/link_protocol.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/link_code.hpp"
#include "velqa-store-net/device/refresh.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {

namespace {

// 2^53 - 1, or 9007199254740991, the end of the range in which a double holds every integer
// exactly. Times and epochs from replies are held to it.
constexpr std::int64_t kLinkMaxSafe = (std::int64_t{1} << 53) - 1;

using LinkFailed = std::unexpected<LinkError>;
LinkFailed link_fail(LinkErrorKind kind, std::uint32_t detail = 0) { return LinkFailed(link_error(kind, detail)); }

std::string_view link_bytes_text(const std::vector<std::uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Wipes while the size still spans the bytes; after clear() there would be nothing left to wipe.
// shrink_to_fit then asks for the storage to be released.
void link_wipe_free(std::vector<std::uint8_t>& b) {
    base::secure_wipe(b);
    b.clear();
    b.shrink_to_fit();
}

// A closed reader over one parsed object: each accessor fails the whole read when the
// member is absent (unless optional) or of another type.
class LinkObject {
public:
    // Keeps a reference, so the parsed document must outlive the reader. ok_ goes from true to
    // false and not back, which lets callers read several members in a row and test ok() once.
    // Members that no accessor asks for have no effect on it.
    explicit LinkObject(const base::Json::Object& o) : o_(o) {}
    bool ok() const { return ok_; }
    const base::Json* find(std::string_view key) const {
        const auto it = o_.find(key);
        return it == o_.end() ? nullptr : &it->second;
    }
    // A missing member gives an empty string, which looks the same as a member that is present and
    // empty; ok() is what tells them apart.
    std::string text(std::string_view key) {
        const auto* v = find(key);
        const auto* s = v ? v->if_string() : nullptr;
        if (!s) {
            ok_ = false;
            return {};
        }
        return *s;
    }
    // Accepts a signed value, or an unsigned one that fits. 9223372036854775807 passes, and one
    // more fails the read instead of wrapping to a negative number.
    std::int64_t i64(std::string_view key) {
        const auto* v = find(key);
        if (v) {
            if (const auto* i = v->if_int()) return *i;
            if (const auto* u = v->if_uint(); u && *u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return std::int64_t(*u);
        }
        ok_ = false;
        return 0;
    }
    std::uint64_t u64(std::string_view key) {
        const auto* v = find(key);
        const auto* u = v ? v->if_uint() : nullptr;
        if (!u) {
            ok_ = false;
            return 0;
        }
        return *u;
    }
    bool boolean(std::string_view key) {
        const auto* v = find(key);
        const auto* b = v ? v->if_bool() : nullptr;
        if (!b) {
            ok_ = false;
            return false;
        }
        return *b;
    }
    // Null on failure, so callers must test ok() before they follow the pointer.
    const base::Json::Object* object(std::string_view key) {
        const auto* v = find(key);
        const auto* o = v ? v->if_object() : nullptr;
        if (!o) ok_ = false;
        return o;
    }
    void fail() { ok_ = false; }

private:
    const base::Json::Object& o_;
    bool ok_ = true;
};

// A result implies that the root is an object, which is why callers dereference if_object()
// without a test.
std::optional<base::Json> link_parse_object(std::string_view body) {
    auto parsed = base::parse_json(body);
    if (!parsed || !parsed->if_object()) return std::nullopt;
    return std::move(*parsed);
}

template <std::size_t N>
bool link_all_zero(const std::array<std::uint8_t, N>& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// An id of sixteen zero bytes is refused along with text that does not decode.
std::optional<Id16> link_id16(std::string_view text) {
    const auto id = content::decode_b64url_id16(text);
    if (!id || link_all_zero(*id)) return std::nullopt;
    return *id;
}

// The path is appended to the base URL as it stands, so requests are limited to exactly these
// five.
bool link_path_ok(std::string_view path) {
    return path == kLinkStartPath || path == kLinkPollPath || path == kLinkLookupPath || path == kLinkApprovePath ||
           path == kLinkDenyPath;
}

// Looks the name up by trying platform numbers 0 to 4, so a platform added beyond 4 also needs
// this bound raised.
std::optional<content::DevicePlatform> link_platform(std::string_view text) {
    for (std::uint8_t p = 0; p <= 4; ++p) {
        const auto platform = content::DevicePlatform(p);
        if (content::device_platform_name(platform) == text) return platform;
    }
    return std::nullopt;
}

// Rejects C0 controls, DEL and C1 controls, so a name with a tab (0x09) fails. UTF-8 validity is
// tested first because the loop then steps through whole characters.
bool link_control_free(std::string_view s) {
    if (!base::is_valid_utf8(s)) return false;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = base::next_char(s, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

// A WireHint: every rule, or none.
std::optional<LimitedDevice> link_hint(const base::Json& value) {
    // The members are read first and judged together. The slot is narrowed to a byte after its
    // range of 1 to 3 has been tested, so a value such as 257 cannot turn into 1.
    const auto* o = value.if_object();
    if (!o) return std::nullopt;
    LinkObject r(*o);
    LimitedDevice d;
    const auto id = link_id16(r.text("device_id"));
    d.label = r.text("label");
    d.registered_ms = r.i64("registered_ms");
    d.epoch = r.i64("epoch");
    const std::uint64_t slot = r.u64("slot");
    if (!r.ok() || !id || !content::check_device_label(d.label) || d.registered_ms < 0 ||
        d.registered_ms > kLinkMaxSafe || d.epoch < 1 || d.epoch > kLinkMaxSafe || slot < 1 || slot > 3)
        return std::nullopt;
    d.device_id = *id;
    d.slot = std::uint8_t(slot);
    return d;
}

// Reads the details of a device_limit refusal. max_devices must be exactly 3. A missing or null
// device list still gives DeviceLimit, with no hints, while four entries or a single malformed one
// make the whole reply InvalidReply.
LinkError link_device_limit(const std::optional<base::Json>& parsed) {
    const LinkError invalid = link_error(LinkErrorKind::InvalidReply);
    if (!parsed) return invalid;
    const auto& o = *parsed->if_object();
    const auto max = o.find("max_devices");
    const auto* m = max == o.end() ? nullptr : max->second.if_uint();
    if (!m || *m != 3) return invalid;
    LinkError out = link_error(LinkErrorKind::DeviceLimit);
    out.max_devices = 3;
    const auto list = o.find("devices");
    if (list == o.end() || list->second.is_null()) return out;
    const auto* a = list->second.if_array();
    if (!a || a->size() > 3) return invalid;
    for (const auto& entry : *a) {
        auto d = link_hint(entry);
        if (!d) return invalid;
        out.devices.push_back(std::move(*d));
    }
    return out;
}

}  // namespace

LinkError link_error(LinkErrorKind kind, std::uint32_t detail) {
    LinkError e;
    e.kind = kind;
    e.detail = detail;
    return e;
}

// Maps a kind to the text for the user; several kinds share one. Superseded gives an empty text,
// so there is nothing to show for a request that has been overtaken. The return after the switch
// serves a value outside the named kinds.
std::string_view link_error_text(LinkErrorKind kind) {
    constexpr std::string_view kNotReady =
        "Đăng nhập bằng thiết bị khác chưa sẵn sàng. Hãy đăng nhập bằng Google hoặc Apple.";
    constexpr std::string_view kUsed = "Mã này đã được dùng. Hãy tạo mã mới nếu cần.";
    constexpr std::string_view kProof =
        "Chưa xác minh được khóa thiết bị. Hãy tạo mã mới và thử lại; dữ liệu trên máy vẫn được giữ.";
    constexpr std::string_view kNoServer = "Chưa kết nối được máy chủ. Hãy kiểm tra kết nối và thử lại.";
    switch (kind) {
        case LinkErrorKind::Unsupported:
        case LinkErrorKind::Unavailable: return kNotReady;
        case LinkErrorKind::CodeNotFound:
            return "Không tìm thấy mã này. Hãy kiểm tra 8 ký tự trên thiết bị mới hoặc tạo mã mới.";
        case LinkErrorKind::Expired: return "Mã đã hết hạn. Hãy tạo mã mới trên thiết bị mới.";
        case LinkErrorKind::Denied: return "Yêu cầu đăng nhập đã bị từ chối.";
        case LinkErrorKind::Locked:
            return "Mã bị khóa vì nhập sai quá nhiều lần. Hãy tạo mã mới trên thiết bị mới.";
        case LinkErrorKind::Consumed:
        case LinkErrorKind::AlreadyApproved: return kUsed;
        case LinkErrorKind::DeviceProofInvalid:
        case LinkErrorKind::InvalidReply:
        case LinkErrorKind::Mismatch:
        case LinkErrorKind::Identity:
        case LinkErrorKind::IdentityCheck: return kProof;
        case LinkErrorKind::CodeMismatch: return "Mã không khớp yêu cầu đăng nhập. Hãy nhập lại mã trên thiết bị mới.";
        case LinkErrorKind::IdentityRequired: return "Tài khoản cần liên kết Google hoặc Apple trước khi thêm thiết bị.";
        case LinkErrorKind::ReauthRequired: return "Hãy xác minh lại tài khoản trước khi cho phép thiết bị mới.";
        case LinkErrorKind::DeviceLimit:
            return "Tài khoản đã đủ 3 thiết bị. Trên thiết bị đã đăng nhập, mở Cài đặt › Tài khoản › Thiết bị học để "
                   "gỡ một máy cũ rồi cho phép lại.";
        case LinkErrorKind::RateLimited: return "Đang có nhiều yêu cầu. Hãy chờ một lát rồi thử lại.";
        case LinkErrorKind::HttpStatus:
        case LinkErrorKind::Transport:
        case LinkErrorKind::InvalidCode:
        case LinkErrorKind::WorkerUnavailable: return kNoServer;
        case LinkErrorKind::Superseded: return {};
    }
    return kNoServer;
}

LinkResponse::~LinkResponse() { base::secure_wipe(body); }
// Because the destructor wipes both tokens, a parse that fails after reading them leaves through
// here too, with no wipe at the return itself.
LinkCompletion::~LinkCompletion() {
    base::secure_wipe(access_token);
    base::secure_wipe(refresh_token);
}

// Makes one POST and returns the status and body of a complete reply, whatever its 2xx, 4xx or 5xx
// status. A path off the list, a body that is too large or a malformed bearer gives RequestRefused
// before anything is sent.
std::expected<LinkResponse, ServiceCallError> post_link_json(const ServiceEndpoint& endpoint, std::string_view path,
                                                             std::optional<std::string_view> bearer,
                                                             std::string_view body, const std::atomic<bool>* stop) {
    const auto refused = std::unexpected(ServiceCallError{ServiceCallKind::RequestRefused});
    if (!link_path_ok(path) || body.size() > kMaxLinkRequestBody) return refused;
    if (bearer && !bearer_token_ok(*bearer)) return refused;

    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    HttpRequest request{"POST", endpoint.base_url + std::string(path), {}, bytes, stop};
    request.headers = {"Content-Type: application/json", "Accept: application/json"};
    if (bearer) {
        std::string auth;
        // "Authorization: Bearer " is 22 characters long. Reserving the full length first keeps
        // the appends from reallocating, which would leave a freed copy of the token that the wipe
        // below cannot reach.
        auth.reserve(22 + bearer->size());
        auth.append("Authorization: Bearer ").append(*bearer);
        request.headers.push_back(std::move(auth));
    }
    std::optional<ServiceCallError> refusal;
    std::optional<std::uint64_t> retry_after;
    // Called with the reply's head before the body is taken: a number sets the most bytes to
    // accept, nothing drops the reply. The reason for a drop is left in refusal, which the Dropped
    // case returns.
    const HeadJudge judge = [&](const HttpHead& head) -> std::optional<std::uint64_t> {
        // Redirects are not followed. A 302 ends as HttpStatus with status 302, so the body and
        // bearer are not sent on to another address.
        if (head.status >= 300 && head.status <= 399) {
            refusal = ServiceCallError{ServiceCallKind::HttpStatus, head.status};
            return std::nullopt;
        }
        const std::uint64_t limit = head.status >= 200 && head.status <= 299 ? kLinkOkReplyLimit : kLinkErrorReplyLimit;
        // A declared length over the limit is refused before the body is read. Without a usable
        // Content-Length the returned limit still applies while reading, and passing it ends as
        // OverCap.
        if (auto cl = head.field("Content-Length")) {
            if (auto n = parse_decimal_length(*cl); n && *n > limit) {
                refusal = ServiceCallError{ServiceCallKind::BadResponse};
                return std::nullopt;
            }
        }
        // A value that does not parse as a decimal number, or that exceeds kMaxRetryAfterS, leaves
        // the delay unset and does not fail the reply.
        if (auto ra = head.field("Retry-After")) {
            if (auto n = parse_decimal_length(*ra); n && *n <= kMaxRetryAfterS) retry_after = *n;
        }
        return limit;
    };
    HttpExchange reply = endpoint.agent->exchange(request, judge);
    // The header lines hold the bearer token, so they are wiped as soon as the exchange returns,
    // whichever way it ended.
    for (auto& l : request.headers) base::secure_wipe(l);
    // Three outcomes leave the switch and become Transport: a drop with no refusal recorded, a
    // failed read and no reply. A partial body is wiped and freed before its error is returned.
    switch (reply.end) {
        case HttpExchange::End::Complete: {
            LinkResponse out;
            out.status = reply.head.status;
            out.retry_after_s = retry_after;
            out.body = std::move(reply.body);
            return out;
        }
        case HttpExchange::End::Dropped:
            if (refusal) return std::unexpected(*refusal);
            break;
        case HttpExchange::End::OverCap:
            link_wipe_free(reply.body);
            return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
        case HttpExchange::End::ReadFailed: link_wipe_free(reply.body); break;
        case HttpExchange::End::NoReply: break;
    }
    return std::unexpected(ServiceCallError{ServiceCallKind::Transport});
}

// A poll carries no bearer, since the new device has no account yet. The signature and wrapping
// proof identify it instead, and the body that holds them is wiped after the call.
std::expected<LinkResponse, ServiceCallError> post_link_poll(const ServiceEndpoint& endpoint,
                                                             std::string_view link_id_b64url,
                                                             std::string_view signature,
                                                             std::string_view wrapping_proof) {
    std::string body = "{\"link_id\":";
    base::append_json_string(body, link_id_b64url);
    body += ",\"signature\":";
    base::append_json_string(body, signature);
    body += ",\"wrapping_proof\":";
    base::append_json_string(body, wrapping_proof);
    body += "}";
    auto out = post_link_json(endpoint, kLinkPollPath, std::nullopt, body);
    base::secure_wipe(body);
    return out;
}

LinkError link_request_error(const ServiceCallError& error) {
    const auto kind = std::uint32_t(error.kind);
    if (kind <= 9 || kind == 18) return link_error(LinkErrorKind::Identity, kind);
    return link_error(LinkErrorKind::Transport, kind);
}

namespace {

std::expected<std::vector<std::uint8_t>, LinkError> link_reply_body(
    std::expected<LinkResponse, ServiceCallError> response) {
    if (!response) return std::unexpected(link_request_error(response.error()));
    // A success body is moved out, so wiping it becomes the caller's task. An error body stays in
    // the response and is wiped by its destructor.
    if (response->status >= 200 && response->status <= 299) return std::move(response->body);
    auto e = parse_link_error(response->status, link_bytes_text(response->body), response->retry_after_s);
    return std::unexpected(std::move(e));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, LinkError> device_link_request(const ServiceEndpoint& endpoint,
                                                                        std::string_view path,
                                                                        std::optional<std::string_view> bearer,
                                                                        std::string_view body) {
    return link_reply_body(post_link_json(endpoint, path, bearer, body));
}

std::expected<std::vector<std::uint8_t>, LinkError> device_link_poll_request(const ServiceEndpoint& endpoint,
                                                                             std::string_view link_id_b64url,
                                                                             std::string_view signature,
                                                                             std::string_view wrapping_proof) {
    return link_reply_body(post_link_poll(endpoint, link_id_b64url, signature, wrapping_proof));
}

// Chooses the error kind from the status and the body's code together. A code counts under its own
// status alone: link_denied with 403 gives Denied, but with 409 it falls through to HttpStatus
// 409.
LinkError parse_link_error(std::uint16_t status, std::string_view body, std::optional<std::uint64_t> retry_after_s) {
    std::optional<base::Json> parsed = link_parse_object(body);
    std::string code;
    if (parsed) {
        // The body must be a `Body`: an error object with a code; the hints are read only
        // for device_limit.
        const auto& o = *parsed->if_object();
        const auto err = o.find("error");
        const auto* eo = err == o.end() ? nullptr : err->second.if_object();
        // Without an error object the iterator is just value-initialised, and the next line tests
        // eo before comparing it.
        const auto c = eo ? eo->find("code") : decltype(eo->end()){};
        const auto* cs = eo && c != eo->end() ? c->second.if_string() : nullptr;
        if (cs)
            code = *cs;
        else
            parsed.reset();
    }
    using K = LinkErrorKind;
    const auto kind = [&]() -> std::optional<K> {
        switch (status) {
            case 401:
                if (code == "reauth_required") return K::ReauthRequired;
                break;
            case 403:
                if (code == "device_proof_invalid") return K::DeviceProofInvalid;
                if (code == "link_code_invalid") return K::CodeMismatch;
                if (code == "identity_required") return K::IdentityRequired;
                if (code == "link_denied") return K::Denied;
                if (code == "link_locked") return K::Locked;
                break;
            // A 404 means an unknown code when the body says link_not_found. With another code or
            // none it is read as a service that does not offer linking, and probe_device_link
            // relies on this.
            case 404: return code == "link_not_found" ? K::CodeNotFound : K::Unsupported;
            case 409:
                if (code == "device_limit") return K::DeviceLimit;
                if (code == "link_consumed") return K::Consumed;
                if (code == "link_approved") return K::AlreadyApproved;
                break;
            // For 410 and 429 the status is enough, so they are recognised even when the body is
            // empty or not JSON.
            case 410: return K::Expired;
            case 429: return K::RateLimited;
            case 503:
                if (code == "devices_unavailable" || code == "device_link_unavailable") return K::Unavailable;
                break;
            default: break;
        }
        return std::nullopt;
    }();
    if (!kind) {
        LinkError e = link_error(K::HttpStatus);
        e.status = status;
        return e;
    }
    // This kind is reached through a code found in the body, so parsed holds a value here.
    if (*kind == K::DeviceLimit) return link_device_limit(parsed);
    LinkError e = link_error(*kind);
    if (*kind == K::RateLimited) e.retry_after_s = retry_after_s;
    return e;
}

// An unfit name is replaced whole by the default, not trimmed. The limit is 256 bytes, so a name
// in a script of three bytes a letter reaches it after 85 letters.
std::string sanitize_display_name(std::string_view name) {
    if (name.empty() || name.size() > 256 || !link_control_free(name)) return std::string(kDefaultAccountName);
    return std::string(name);
}

// Gives a pending wait or a completed approval. An approval is taken when its required members are
// present and in range and its token has not run out on the way; otherwise the result is an error.
std::expected<LinkPoll, LinkError> parse_link_poll_reply(std::string_view body, std::uint64_t now_ms,
                                                         std::chrono::steady_clock::time_point sent,
                                                         std::chrono::steady_clock::time_point now) {
    const auto parsed = link_parse_object(body);
    if (!parsed) return link_fail(LinkErrorKind::InvalidReply);
    LinkObject r(*parsed->if_object());
    const std::string status = r.text("status");
    if (!r.ok()) return link_fail(LinkErrorKind::InvalidReply);
    if (status == "pending") {
        const std::uint64_t poll = r.u64("poll_ms");
        if (!r.ok()) return link_fail(LinkErrorKind::InvalidReply);
        // The service's interval is held between one second and one minute: 200 becomes 1000 and
        // 90000 becomes 60000.
        return LinkPoll{LinkPending{std::clamp<std::uint64_t>(poll, 1000, 60'000)}, std::nullopt};
    }
    if (status != "approved") return link_fail(LinkErrorKind::InvalidReply);

    LinkCompletion c;
    c.access_token = r.text("access_token");
    const std::int64_t expires_in = r.i64("access_expires_in");
    c.refresh_token = r.text("refresh_token");
    const std::int64_t refresh_expires = r.i64("refresh_expires_ms");
    const auto* user = r.object("user");
    const auto* device = r.object("device");
    // user and device may be null until this test has passed, so it must stay ahead of the two
    // readers built on them.
    if (!r.ok()) return link_fail(LinkErrorKind::InvalidReply);
    LinkObject u(*user);
    const std::string id = u.text("id");
    const bool linked = u.boolean("linked");
    std::optional<std::string> name;
    // The display name may be absent or null, and both lead to the default name. A value of
    // another type makes the reply invalid.
    if (const auto* dn = u.find("display_name"); dn && !dn->is_null()) {
        if (!dn->if_string()) return link_fail(LinkErrorKind::InvalidReply);
        name = *dn->if_string();
    }
    LinkObject d(*device);
    c.epoch = d.i64("epoch");
    const std::uint64_t slot = d.u64("slot");
    c.existing = d.boolean("existing");
    const auto user_id = content::parse_canonical_ulid(id);
    // The refresh token must decode to 32 bytes that are not all zero. The decoded copy serves
    // this test alone and is wiped at once; the text form is what gets stored.
    auto refresh = content::decode_b64url_key32(c.refresh_token);
    const bool refresh_ok = refresh && !link_all_zero(*refresh);
    if (refresh) base::secure_wipe(refresh->data(), refresh->size());
    // The token's life must be 1 to 900 seconds, which also keeps the multiplication by 1000 below
    // from overflowing.
    if (!u.ok() || !d.ok() || !user_id || !linked || !refresh_ok || expires_in < 1 || expires_in > 900 ||
        refresh_expires < 1 || refresh_expires > kLinkMaxSafe || slot < 1 || slot > 3 || c.epoch < 1 ||
        c.epoch > kLinkMaxSafe || !bound_access_token_ok(c.access_token))
        return link_fail(LinkErrorKind::InvalidReply);
    c.display_name = sanitize_display_name(name.value_or(""));
    // Elapsed time is cut to whole seconds. With 900 granted, a reply read after 900.4 seconds
    // counts as 900 and is Expired, while one read after 899.9 counts as 899 and passes with a
    // deadline 0.1 seconds ahead.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - sent).count();
    if (elapsed >= expires_in) return link_fail(LinkErrorKind::Expired);
    c.user_id = *user_id;
    c.slot = std::uint8_t(slot);
    c.access_deadline = sent + std::chrono::seconds(expires_in);
    const std::uint64_t add = std::uint64_t(expires_in) * 1000;
    // The bound is tested by subtraction, so the sum itself cannot overflow; a time past the range
    // becomes the largest value. With now_ms at 1000000 and 900 seconds granted, the result is
    // 1900000.
    c.access_expires_ms = now_ms > std::uint64_t(std::numeric_limits<std::int64_t>::max()) - add
                              ? std::numeric_limits<std::int64_t>::max()
                              : std::int64_t(now_ms + add);
    return LinkPoll{std::nullopt, std::move(c)};
}

std::expected<void, LinkError> parse_link_status(std::string_view body, std::string_view expected_status,
                                                 const Id16& link_id) {
    // Both the status and the link id must match, so a reply about a different link is not taken
    // as the answer to this one.
    const auto parsed = link_parse_object(body);
    if (!parsed) return link_fail(LinkErrorKind::InvalidReply);
    LinkObject r(*parsed->if_object());
    const std::string status = r.text("status");
    const auto id = content::decode_b64url_id16(r.text("link_id"));
    if (!r.ok() || status != expected_status || !id || *id != link_id) return link_fail(LinkErrorKind::InvalidReply);
    return {};
}

std::expected<LinkLookup, LinkError> parse_link_lookup(std::string_view body) {
    const auto parsed = link_parse_object(body);
    if (!parsed) return link_fail(LinkErrorKind::InvalidReply);
    LinkObject r(*parsed->if_object());
    LinkLookup out;
    const auto id = link_id16(r.text("link_id"));
    out.label = r.text("label");
    // The name is matched against the known platforms and stored below as its number; an unknown
    // name makes the reply invalid.
    const auto platform = link_platform(r.text("platform"));
    out.created_ms = r.i64("created_ms");
    out.expires_ms = r.i64("expires_ms");
    out.server_ms = r.i64("server_ms");
    if (!r.ok() || !id || !platform || !content::check_device_label(out.label) || out.created_ms < 1 ||
        out.created_ms > kLinkMaxSafe || out.server_ms < 1 || out.server_ms > kLinkMaxSafe ||
        out.expires_ms - out.created_ms < 1 || out.expires_ms - out.created_ms > kMaxLinkLifetimeMs)
        return link_fail(LinkErrorKind::InvalidReply);
    out.link_id = *id;
    out.platform = std::uint8_t(*platform);
    return out;
}

// Asks whether the service offers linking by posting an empty object to the poll path. A 400 means
// the path is there and rejected the content, so the answer is true; Unsupported or Unavailable
// gives false. Other replies are errors, and so is a 200, which parse_link_error turns into
// HttpStatus 200.
std::expected<bool, LinkError> probe_device_link(std::string_view base_url, const std::atomic<bool>* stop) {
    const auto endpoint = service_endpoint_for_base_url(base_url);
    if (!endpoint) return std::unexpected(link_request_error(endpoint.error()));
    auto response = post_link_json(*endpoint, kLinkPollPath, std::nullopt, "{}", stop);
    if (!response) return std::unexpected(link_request_error(response.error()));
    const LinkError e = parse_link_error(response->status, link_bytes_text(response->body), response->retry_after_s);
    if (e.kind == LinkErrorKind::Unsupported || e.kind == LinkErrorKind::Unavailable) return false;
    if (e.kind == LinkErrorKind::HttpStatus && e.status == 400) return true;
    return std::unexpected(e);
}

// The service id is written through append_json_string because it may need escaping; base64url
// text holds no character that does. parse_link_device reads this form back.
std::string serialize_link_device(const LinkDevice& record) {
    std::string out = "{\"version\":" + std::to_string(record.version) + ",\"service\":";
    base::append_json_string(out, record.service);
    out += ",\"owner\":\"" + content::encode_b64url(record.owner) + "\",\"device\":\"" +
           content::encode_b64url(record.device) + "\"}";
    return out;
}

std::optional<LinkDevice> parse_link_device(std::string_view text, std::string_view service_id) {
    const auto parsed = link_parse_object(text);
    if (!parsed) return std::nullopt;
    LinkObject r(*parsed->if_object());
    const std::uint64_t version = r.u64("version");
    LinkDevice d;
    d.service = r.text("service");
    const auto owner = content::decode_b64url_id16(r.text("owner"));
    const auto device = content::decode_b64url_id16(r.text("device"));
    // A record for another service or of another version is refused, as its owner and device ids
    // belong to keys in a different scope.
    if (!r.ok() || version != 1 || d.service != service_id || !owner || !device) return std::nullopt;
    d.owner = *owner;
    d.device = *device;
    return d;
}

// The label is escaped, while the other values are base64url text or a platform name. These fields
// must equal those of the target given to start_device_link, or the transcript it rebuilds will
// differ from the service's.
std::string link_start_body(const content::DeviceLinkRequest& t) {
    std::string out = "{\"device\":{\"device_id\":\"" + content::encode_b64url(t.device_id.bytes) + "\",\"label\":";
    base::append_json_string(out, t.label);
    out += ",\"signing_public_key\":\"" + content::encode_b64url(t.signing_public_key) +
           "\",\"wrapping_public_key\":\"" + content::encode_b64url(t.wrapping_public_key) + "\"},\"platform\":\"" +
           std::string(content::device_platform_name(t.platform)) + "\"}";
    return out;
}

// Checks the service's answer to a start and makes the proofs for its polls. The reply is
// validated in full and its transcript compared before the private keys are used, so the device
// signs bytes it has built itself.
std::expected<LinkStart, LinkError> start_device_link(std::string_view service_id,
                                                      const content::DeviceLinkRequest& target,
                                                      std::string_view body, const DeviceKeyHandle& handle,
                                                      const DevicePublicKeys& expected_keys,
                                                      std::chrono::steady_clock::time_point started,
                                                      const WorkerClock& clock) {
    using K = LinkErrorKind;
    const auto parsed = link_parse_object(body);
    if (!parsed) return link_fail(K::InvalidReply);
    LinkObject r(*parsed->if_object());
    const std::int64_t expires_ms = r.i64("expires_ms");
    const std::string sent_service = r.text("service_id");
    const std::string link_text = r.text("link_id");
    const std::uint64_t poll_ms = r.u64("poll_ms");
    const std::string ephemeral_text = r.text("ephemeral_public_key");
    const std::string user_code = r.text("user_code");
    const std::int64_t server_ms = r.i64("server_ms");
    const std::string transcript_text = r.text("transcript_b64url");
    const std::string nonce_text = r.text("nonce");
    const std::string qr = r.text("qr");
    if (!r.ok()) return link_fail(K::InvalidReply);
    // Tested ahead of the other values, so a well-formed reply from another service is told apart
    // as Mismatch and not InvalidReply.
    if (sent_service != service_id) return link_fail(K::Mismatch);

    const auto link_id = content::decode_b64url_id16(link_text);
    const auto nonce = content::decode_b64url_key32(nonce_text);
    const auto ephemeral = content::decode_p256_public_b64url(ephemeral_text);
    std::int64_t lifetime = 0;
    // Neither time has been range-checked yet, so the subtraction is done with an overflow test.
    // An expiry of 1700000120000 against a server time of 1700000000000 gives a lifetime of 120000
    // ms.
    const bool lifetime_ok = !__builtin_sub_overflow(expires_ms, server_ms, &lifetime);
    const auto formatted = content::format_link_user_code(user_code);
    // The user code must already be in the form format_link_user_code gives, and the QR text must
    // be the prefix followed by that same code, so both ways of passing it on lead to one link.
    if (!link_id || link_all_zero(*link_id) || !nonce || link_all_zero(*nonce) || !ephemeral || !lifetime_ok ||
        !formatted || *formatted != user_code || qr != std::string(kLinkQrPrefix) + user_code || server_ms < 1 ||
        server_ms > kLinkMaxSafe || expires_ms > kLinkMaxSafe || lifetime < 1 || lifetime > kMaxLinkLifetimeMs ||
        poll_ms < 1000 || poll_ms > 60'000)
        return link_fail(K::InvalidReply);

    const auto service_hash =
        content::sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(service_id.data()), service_id.size()));
    // Built from this device's own target and service id, plus the link id, nonce, expiry and
    // ephemeral key of the reply. A label or public key the service had altered would therefore
    // show up in the comparison below.
    const auto built = content::build_link_proof_transcript(target, service_hash, *link_id, *nonce,
                                                            std::uint64_t(expires_ms), *ephemeral);
    if (!built) return link_fail(K::InvalidReply);
    const auto sent = content::decode_transcript_b64url(transcript_text);
    if (!sent) return link_fail(K::InvalidReply);
    if (*sent != *built) return link_fail(K::Mismatch);

    // The pair is read again because a network call lies between the first read and now. The
    // handle, the expected keys and the target must agree, or the signature would belong to keys
    // other than the ones sent.
    const auto keys = handle.public_keys();
    if (!keys) return link_fail(K::Identity, std::uint32_t(keys.error().kind));
    if (keys->signing_public_key != expected_keys.signing_public_key ||
        keys->wrapping_public_key != expected_keys.wrapping_public_key ||
        expected_keys.signing_public_key != target.signing_public_key ||
        expected_keys.wrapping_public_key != target.wrapping_public_key)
        return link_fail(K::Identity, 8);
    // Agreement with the service's ephemeral key shows that the device holds the private wrapping
    // key. The shared secret is wiped right after the proof is derived, before the result is
    // tested, so a failed derivation wipes it too.
    auto secret = handle.agree(*ephemeral);
    if (!secret) return link_fail(K::Identity, std::uint32_t(secret.error().kind));
    auto proof = content::derive_device_wrap_proof(*secret, *built, content::kProofKindLink);
    base::secure_wipe(secret->data(), secret->size());
    if (!proof) return link_fail(K::Identity, 1);
    // A failure from here on has a finished proof in memory, so the early returns below wipe it
    // before leaving.
    auto signature = handle.sign(*built);
    if (!signature) {
        base::secure_wipe(proof->data(), proof->size());
        return link_fail(K::Identity, std::uint32_t(signature.error().kind));
    }
    // The lifetime is a difference of two server times, added to the local steady clock. A wrong
    // wall clock on this machine therefore does not shift the deadline.
    const auto deadline = started + std::chrono::milliseconds(lifetime);
    // Tested after the key operations, since these take time as well; a link that ran out
    // meanwhile is not handed out.
    if (clock.monotonic() >= deadline) {
        base::secure_wipe(proof->data(), proof->size());
        base::secure_wipe(signature->data(), signature->size());
        return link_fail(K::Expired);
    }
    LinkStart out;
    out.user_code = user_code;
    out.qr = qr;
    out.signature = content::encode_b64url(*signature);
    out.wrapping_proof = content::encode_b64url(*proof);
    out.deadline = deadline;
    out.link_id = *link_id;
    out.poll_ms = poll_ms;
    // The raw bytes are wiped, while their base64url forms stay in the result because the polls
    // have to send them.
    base::secure_wipe(proof->data(), proof->size());
    base::secure_wipe(signature->data(), signature->size());
    return out;
}

}  // namespace velqa::storenet
