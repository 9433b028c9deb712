/*
 * Makes single HTTP exchanges through the shared agent and turns each outcome into bytes, text or
 * an error kind. The callers pass the agent a judge, which sees the reply head and returns either
 * the number of body bytes to accept or none to refuse the body. After the exchange, how it ended
 * decides the result. service_json_call also vets method, path and token before it builds a
 * request.
 */
#include "velqa-store-net/service/call.hpp"

#include "velqa-base/utf8.hpp"
#include "velqa-base/wipe.hpp"

namespace velqa::storenet {

namespace {

bool ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool api_path_ok(std::string_view path) {
    // The path is appended directly to the base address, so the narrow alphabet matters: without
    // ".", "%", "?", "#" or "@" it cannot climb directories, hide escapes or add a query. "/v1/"
    // alone passes.
    if (path.size() < 4 || !path.starts_with("/v1/") || path.find("//") != std::string_view::npos) return false;
    for (unsigned char c : path)
        if (!ascii_alnum(c) && c != '-' && c != '/') return false;
    return true;
}

// The method goes onto the request line as it is: letters only, so it cannot end the line.
bool method_ok(std::string_view method) {
    if (method.empty() || method.size() > 16) return false;
    for (unsigned char c : method)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

void wipe_and_free(std::vector<std::uint8_t>& bytes) {
    // The wipe must come before clear(), which would leave it a vector of size zero to work on.
    base::secure_wipe(bytes);
    bytes.clear();
    bytes.shrink_to_fit();
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_length(std::string_view text) {
    // "+" alone is then empty and gives none, and "++5" fails at the second sign. Leading zeros
    // are accepted: "007" is 7.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tests before multiplying, so v never wraps. With v = 1844674407370955161, the digit 5
        // gives exactly UINT64_MAX and passes, while 6 lowers the bound to 1844674407370955160 and
        // is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

bool bearer_token_ok(std::string_view token) {
    // Without spaces, CR or LF in the alphabet, a token cannot end its header line or start
    // another.
    if (token.empty() || token.size() > kMaxBearerToken) return false;
    for (unsigned char c : token)
        if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

std::expected<std::vector<std::uint8_t>, ServiceCallError> service_json_call(
    const ServiceEndpoint& endpoint, std::string_view method, std::string_view path,
    std::optional<std::string_view> bearer_token, std::optional<std::span<const std::uint8_t>> body,
    std::uint64_t limit) {
    const auto refused = std::unexpected(ServiceCallError{ServiceCallKind::RequestRefused});
    // A limit above kMaxAuthorizedReply is open only to a bare GET; a token, a body or another
    // method refuses the call outright instead of lowering the limit.
    if (limit > kMaxAuthorizedReply && (method != "GET" || bearer_token || body)) return refused;
    if (!method_ok(method) || !api_path_ok(path)) return refused;
    if (bearer_token && !bearer_token_ok(*bearer_token)) return refused;

    HttpRequest request{std::string(method), endpoint.base_url + std::string(path), {}, body};
    request.headers = {"Content-Type: application/json", "Accept: application/json"};
    if (bearer_token) {
        std::string auth;
        auth.reserve(22 + bearer_token->size());  // one allocation, so one buffer to wipe
        auth.append("Authorization: Bearer ").append(*bearer_token);
        request.headers.push_back(std::move(auth));
    }

    std::optional<ServiceCallError> refusal;
    // Both refusing branches set refusal before returning none, because the Dropped case below
    // dereferences it.
    const HeadJudge judge = [&](const HttpHead& head) -> std::optional<std::uint64_t> {
        if (head.status != 200 && !(head.status == 201 && method == "POST")) {
            refusal = ServiceCallError{ServiceCallKind::HttpStatus, head.status};
            return std::nullopt;
        }
        // An announced length only serves to refuse early. A missing or unreadable one is passed
        // over, and the returned limit still caps the body.
        if (auto cl = head.field("Content-Length")) {
            if (auto n = parse_decimal_length(*cl); n && *n > limit) {
                refusal = ServiceCallError{ServiceCallKind::BadResponse};
                return std::nullopt;
            }
        }
        return limit;
    };
    HttpExchange reply = endpoint.agent->exchange(request, judge);
    // Runs before the outcome is looked at, so the token's header line is wiped on success and
    // failure alike.
    for (auto& l : request.headers) base::secure_wipe(l);

    switch (reply.end) {
        case HttpExchange::End::Complete: return std::move(reply.body);
        case HttpExchange::End::Dropped: return std::unexpected(*refusal);
        case HttpExchange::End::OverCap:
            wipe_and_free(reply.body);
            return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
        case HttpExchange::End::ReadFailed:
            wipe_and_free(reply.body);
            return std::unexpected(ServiceCallError{ServiceCallKind::Transport});
        case HttpExchange::End::NoReply: break;
    }
    return std::unexpected(ServiceCallError{ServiceCallKind::Transport});
}

std::optional<std::vector<std::uint8_t>> check_ok_content_length(const HttpAgent& agent, const HttpRequest& request,
                                                                 std::uint64_t limit) {
    std::optional<std::uint64_t> announced;
    const HeadJudge judge = [&](const HttpHead& head) -> std::optional<std::uint64_t> {
        if (head.status != 200) return std::nullopt;
        if (auto cl = head.field("Content-Length")) {
            // Stricter than service_json_call: a Content-Length that does not parse refuses the
            // download. The value is kept to compare with the bytes that arrive.
            announced = parse_decimal_length(*cl);
            if (!announced || *announced == 0 || *announced > limit) return std::nullopt;
        }
        return limit;
    };
    HttpExchange reply = agent.exchange(request, judge);
    const std::size_t n = reply.body.size();
    // With 500 announced, 499 bytes are refused even if the exchange ended as Complete; with
    // nothing announced, any count in 1..limit passes.
    if (reply.end == HttpExchange::End::Complete && n >= 1 && n <= limit && (!announced || *announced == n))
        return std::move(reply.body);
    wipe_and_free(reply.body);
    return std::nullopt;
}

CappedText read_capped_body_text(const HttpAgent& agent, const HttpRequest& request) {
    // The judge accepts any status, so error replies have their text read too.
    const HeadJudge judge = [](const HttpHead&) -> std::optional<std::uint64_t> { return kCappedTextLimit; };
    HttpExchange reply = agent.exchange(request, judge);
    CappedText out;
    if (reply.end == HttpExchange::End::NoReply) return out;
    out.status = reply.head.status;
    out.head = std::move(reply.head);
    out.broken = reply.end == HttpExchange::End::ReadFailed;
    // A body of exactly 2,097,152 bytes stays whole and leaves cut false.
    if (reply.body.size() > kCappedTextLimit) {
        reply.body.resize(kCappedTextLimit);
        out.cut = true;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
    // The text is copied out before the body is wiped. Bytes that are not UTF-8 leave text empty,
    // but status and head still reach the caller.
    if (base::is_valid_utf8(bytes)) out.text.assign(bytes);
    wipe_and_free(reply.body);
    return out;
}

}  // namespace velqa::storenet
