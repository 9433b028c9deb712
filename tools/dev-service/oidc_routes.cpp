/*
 * Plays both sides of a sign-in: the OpenID provider and the service that relies on it. A client
 * calls begin for a challenge id and nonce, then opens authorize, which leads to choose; that
 * stores a code and redirects back with it. The client hands code and challenge id to complete,
 * which redeems the code through token, verifies the signed ID token and asks AuthRoutes for a
 * session. Codes and challenges are removed when first looked up. The mutex guards the settings,
 * both maps and the counter, while the keys are written in the constructor alone and read without
 * it.
 */
#include "oidc_routes.hpp"

#include <jwt.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "auth_routes.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::devservice {

namespace {

// Ten minutes from begin. The edges differ: a challenge is refused at exactly 600,000 ms, while a
// code is still accepted at exactly 60,000 ms.
constexpr std::int64_t kChallengeLifeMs = 600'000;
constexpr std::int64_t kCodeLifeMs = 60'000;
// Appears both in the JWKS and in the header of the ID tokens, so a verifier can pick the key by
// it; the two must stay equal.
constexpr std::string_view kKeyId = "tarsu-dev-oidc-1";

// Wall-clock time since the Unix epoch, because iat and exp in the ID token are derived from it.
// Setting the system clock therefore also shifts the lifetimes of codes and challenges.
std::int64_t oidc_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Base64url without padding, as JWK coordinates and PKCE challenges require. Three bytes are
// packed into 24 bits and read out six bits at a time from the top.
std::string oidc_b64url(const unsigned char* data, std::size_t size) {
    static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (i + 1 < size) v |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < size) v |= data[i + 2];
        // A short last group gives one character more than it has bytes: 1 byte gives 2, 2 bytes
        // give 3. So 32 bytes become 10 * 4 + 3 = 43 characters.
        const std::size_t chars = size - i >= 3 ? 4 : size - i + 1;
        for (std::size_t k = 0; k < chars; ++k) out += kB64[(v >> (18 - 6 * k)) & 63];
    }
    return out;
}

// Makes codes, challenge ids and nonces: 43 characters from an alphabet that needs no escaping in
// a URL.
std::string oidc_random_b64url() {
    std::array<unsigned char, 32> r{};
    RAND_bytes(r.data(), int(r.size()));
    return oidc_b64url(r.data(), r.size());
}

// The PKCE S256 transform: the verifier's characters are hashed as they stand, not decoded first.
// The result has 43 characters, which is the length authorize and begin demand of a challenge.
std::string oidc_s256(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d.data());
    return oidc_b64url(d.data(), d.size());
}

// Callers add no quotes of their own round the result, so it has to arrive as a complete JSON
// string.
std::string oidc_json_text(std::string_view s) {
    std::string out;
    base::append_json_string(out, s);
    return out;
}

RouteAnswer oidc_json(std::uint16_t status, std::string body) {
    return RouteAnswer{status, std::move(body), "application/json", {}};
}

// The nested error shape of the begin and complete calls. The token endpoint writes the flat OAuth
// form, {"error":"invalid_grant"}, itself.
RouteAnswer oidc_error(std::uint16_t status, std::string_view code) {
    return oidc_json(status, R"({"error":{"code":)" + oidc_json_text(code) + "}}");
}

RouteAnswer oidc_page(std::uint16_t status, std::string html) {
    return RouteAnswer{status, std::move(html), "text/html; charset=utf-8", {}};
}

// The location goes out unchanged, so callers must have encoded the values inside it.
RouteAnswer oidc_redirect(std::string location) {
    return RouteAnswer{302, {}, "text/plain; charset=utf-8", {{"Location", std::move(location)}}};
}

int oidc_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: "a%2Fb+c" becomes "a/b c". None when an escape is cut short or has a digit
// that is not hexadecimal.
std::optional<std::string> oidc_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            // Two characters must follow the percent sign: "%41" has length 3 and passes, "%4" has
            // length 2 and is refused.
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = oidc_hex(s[i + 1]), lo = oidc_hex(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Percent-encodes bytes outside the unreserved set of URLs, so a space becomes "%20" and the UTF-8
// letter "é" becomes "%C3%A9".
std::string oidc_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        // Without the unsigned conversion a byte above 127 could be negative, and b >> 4 would
        // index outside kHex.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// A query or form body as its decoded pairs; none when a pair or an escape is broken.
std::optional<std::map<std::string, std::string, std::less<>>> oidc_pairs(std::string_view query) {
    std::map<std::string, std::string, std::less<>> out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pieces are skipped, so "a=1&&b=2" gives two pairs and an empty query gives an
        // empty map rather than none.
        if (pair.empty()) continue;
        // The first equals sign divides the pair: "a=b=c" is name "a" with value "b=c".
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        auto k = oidc_decode(pair.substr(0, eq));
        auto v = oidc_decode(pair.substr(eq + 1));
        // Names are compared after decoding, so "a=1&%61=2" is refused as a repeat. A parameter
        // therefore has one value wherever it is read.
        if (!k || !v || out.contains(*k)) return std::nullopt;
        out.emplace(std::move(*k), std::move(*v));
    }
    return out;
}

// For text and for attributes in double quotes; the ampersand is escaped too, so a query string
// survives inside an href.
std::string oidc_html(std::string_view s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

const std::string* oidc_member(const base::Json::Object& o, std::string_view key) {
    const auto it = o.find(key);
    return it == o.end() ? nullptr : it->second.if_string();
}

// Adds to a URI that may already have a query: "/cb" gets "?code=…", "/cb?x=1" gets "&code=…". The
// added query must already be encoded.
std::string oidc_with_query(std::string_view uri, std::string_view query) {
    return std::string(uri) + (uri.find('?') == std::string_view::npos ? "?" : "&") + std::string(query);
}

}  // namespace

// Position matters: index + 1 is the learner number in auto_sign_in, in the page's links and in
// choose. choose tests for "1" and "2" literally, so a longer list needs a change there too.
const std::vector<SampleLearner>& sample_learners() {
    static const std::vector<SampleLearner> learners{{"01HZY3K6N8Q2W5T7V9X1B3D5F7", "Học viên Lan"},
                                                     {"01HZY3K6N8Q2W5T7V9X1B3D5G8", "Học viên Minh"}};
    return learners;
}

// The provider's P-256 key, made at start, as PEM for libjwt and as a JWK.
struct OidcRoutes::Keys {
    std::string private_pem, public_pem, x, y;
};

// Each instance makes its own key, so an ID token from an earlier run does not verify against this
// one's JWKS.
OidcRoutes::OidcRoutes(AuthRoutes& auth) : auth_(auth), keys_(std::make_unique<Keys>()) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) return;
    // Runs a PEM writer against a memory BIO. The bytes belong to the BIO, so they are copied out
    // before it is freed; a failed write gives an empty string.
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        std::string out;
        if (bio && write(bio)) {
            char* data = nullptr;
            const long n = BIO_get_mem_data(bio, &data);
            out.assign(data, std::size_t(n));
        }
        BIO_free(bio);
        return out;
    };
    keys_->private_pem =
        pem([key](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
    keys_->public_pem = pem([key](BIO* b) { return PEM_write_bio_PUBKEY(b, key) == 1; });
    // An uncompressed P-256 point is a marker byte, 32 bytes of X and 32 of Y, 65 in all, hence
    // the offsets 1 and 33 below. The length check keeps a compressed point from being cut up as
    // if it were this form.
    std::array<unsigned char, 65> point{};
    std::size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &len) == 1 &&
        len == 65) {
        keys_->x = oidc_b64url(point.data() + 1, 32);
        keys_->y = oidc_b64url(point.data() + 33, 32);
    }
    EVP_PKEY_free(key);
}

// Defined here because Keys is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
OidcRoutes::~OidcRoutes() = default;

// Replaces the settings as a whole for later requests; codes and challenges already stored stay.
void OidcRoutes::configure(OidcSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

// Counts the codes made by choose; redeeming one does not lower it.
std::size_t OidcRoutes::codes_issued() const {
    std::lock_guard lock(mutex_);
    return codes_issued_;
}

std::size_t OidcRoutes::challenges_begun() const {
    std::lock_guard lock(mutex_);
    return challenges_.size();
}

// A provider path with another method falls through to none, while begin and complete answer 405
// for it.
std::optional<RouteAnswer> OidcRoutes::answer(std::string_view method, std::string_view target, std::string_view body,
                                              std::string_view self) {
    const std::size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    if (path == "/.well-known/openid-configuration" && method == "GET") {
        const std::string s(self);
        // The endpoints are built on the caller's self, the same value token writes as iss, so a
        // client that compares issuer and iss finds them equal.
        return oidc_json(200, R"({"issuer":)" + oidc_json_text(s) + R"(,"authorization_endpoint":)" +
                                  oidc_json_text(s + "/oidc/authorize") + R"(,"token_endpoint":)" +
                                  oidc_json_text(s + "/oidc/token") + R"(,"jwks_uri":)" +
                                  oidc_json_text(s + "/oidc/jwks") +
                                  R"(,"response_types_supported":["code"],"subject_types_supported":["public"],)"
                                  R"("id_token_signing_alg_values_supported":["ES256"],)"
                                  R"("code_challenge_methods_supported":["S256"]})");
    }
    if (path == "/oidc/jwks" && method == "GET")
        return oidc_json(200, R"({"keys":[{"kty":"EC","crv":"P-256","alg":"ES256","use":"sig","kid":)" +
                                  oidc_json_text(kKeyId) + R"(,"x":)" + oidc_json_text(keys_->x) + R"(,"y":)" +
                                  oidc_json_text(keys_->y) + "}]}");
    if (path == "/oidc/authorize" && method == "GET") return authorize(query);
    if (path == "/oidc/choose" && method == "GET") return choose(query);
    if (path == "/oidc/token" && method == "POST") {
        const auto form = oidc_pairs(body);
        // Every field is tested here because at() below throws for a missing one.
        if (!form || !form->contains("code") || !form->contains("code_verifier") || !form->contains("client_id") ||
            !form->contains("redirect_uri") || form->find("grant_type") == form->end() ||
            form->find("grant_type")->second != "authorization_code")
            return oidc_json(400, R"({"error":"invalid_request"})");
        auto id_token = token(form->at("code"), form->at("code_verifier"), form->at("client_id"),
                              form->at("redirect_uri"), self);
        // Unknown, expired and mismatched codes, and a failed signing, look the same to the
        // client.
        if (!id_token) return oidc_json(400, R"({"error":"invalid_grant"})");
        return oidc_json(200, R"({"id_token":)" + oidc_json_text(*id_token) + R"(,"token_type":"Bearer"})");
    }
    if (path == "/v1/auth/oidc/begin") return method == "POST" ? begin(body) : oidc_error(405, "method_not_allowed");
    if (path == "/v1/auth/oidc/complete")
        return method == "POST" ? complete(body, self) : oidc_error(405, "method_not_allowed");
    return std::nullopt;
}

RouteAnswer OidcRoutes::authorize(std::string_view query) {
    const auto p = oidc_pairs(query);
    // Both helpers allow for a query that did not parse, so values can be read before p itself is
    // tested.
    auto has = [&](std::string_view k) { return p && p->find(k) != p->end(); };
    auto value = [&](std::string_view k) { return has(k) ? p->find(k)->second : std::string(); };
    OidcSettings settings;
    {
        // The settings are copied and the lock released at once, because choose, called below,
        // takes the same mutex, which is not recursive.
        std::lock_guard lock(mutex_);
        settings = settings_;
    }
    const std::string redirect = value("redirect_uri");
    // The loopback prefix is 17 characters long, so the search starts right after its colon and
    // demands a path after the port.
    const bool loopback = redirect.starts_with("http://127.0.0.1:") && redirect.find('/', 17) != std::string::npos;
    // A request that fails here gets a page, not a redirect, since its redirect_uri has not been
    // accepted.
    if (!p || value("client_id") != settings.client_id || !loopback || value("response_type") != "code" ||
        value("code_challenge_method") != "S256" || value("code_challenge").size() != 43 || !has("state") ||
        !has("nonce"))
        return oidc_page(400, "<!doctype html><meta charset=utf-8><title>Tarsu</title>"
                              "<p>Yêu cầu đăng nhập không hợp lệ.</p>");
    const std::string state = "state=" + oidc_encode(value("state"));
    // A scripted refusal comes before automatic sign-in, so it wins when both are set.
    if (settings.refusal)
        return oidc_redirect(oidc_with_query(redirect, "error=" + oidc_encode(*settings.refusal) + "&" + state));
    // With two learners, 1 and 2 sign in at once; 0, a negative number or 3 shows the page.
    // Testing for at least 1 first keeps a negative number out of the unsigned conversion.
    if (settings.auto_sign_in >= 1 && std::size_t(settings.auto_sign_in) <= sample_learners().size())
        return choose(std::string(query) + "&learner=" + std::to_string(settings.auto_sign_in));
    std::string html =
        "<!doctype html><meta charset=utf-8><title>Đăng nhập Tarsu (thử nghiệm)</title>"
        "<h1>Chọn tài khoản để đăng nhập Tarsu</h1><p>Nhà cung cấp đăng nhập thử nghiệm trên máy này.</p><ul>";
    // Each link repeats the whole request query and adds the learner's number, so choose gets the
    // parameters without anything being stored in between.
    for (std::size_t i = 0; i < sample_learners().size(); ++i)
        html += "<li><a href=\"/oidc/choose?" + oidc_html(query) + "&amp;learner=" + std::to_string(i + 1) + "\">" +
                oidc_html(sample_learners()[i].display_name) + "</a></li>";
    // The refusal link leads straight back to the client with access_denied; no code is made.
    html += "</ul><p><a href=\"" + oidc_html(oidc_with_query(redirect, "error=access_denied&" + state)) +
            "\">Từ chối</a></p>";
    return oidc_page(200, std::move(html));
}

RouteAnswer OidcRoutes::choose(std::string_view query) {
    const auto p = oidc_pairs(query);
    if (!p || !p->contains("learner") || !p->contains("redirect_uri") || !p->contains("state") ||
        !p->contains("nonce") || !p->contains("code_challenge") || !p->contains("client_id"))
        return oidc_page(400, "<!doctype html><meta charset=utf-8><p>Yêu cầu đăng nhập không hợp lệ.</p>");
    const std::string& learner = p->at("learner");
    // Just these one-character strings pass, so learner[0] - '1' below is 0 or 1, an index into
    // the list.
    if (learner != "1" && learner != "2")
        return oidc_page(400, "<!doctype html><meta charset=utf-8><p>Không có học viên này.</p>");
    const std::string code = oidc_random_b64url();
    {
        std::lock_guard lock(mutex_);
        if (p->at("client_id") != settings_.client_id)
            return oidc_page(400, "<!doctype html><meta charset=utf-8><p>Yêu cầu đăng nhập không hợp lệ.</p>");
        // The code keeps the request's client, redirect and challenge for token to compare, and
        // the nonce to be written into the ID token.
        codes_[code] = Code{sample_learners()[std::size_t(learner[0] - '1')].id, p->at("client_id"),
                            p->at("redirect_uri"), p->at("code_challenge"), p->at("nonce"), oidc_now_ms()};
        ++codes_issued_;
    }
    return oidc_redirect(
        oidc_with_query(p->at("redirect_uri"), "code=" + oidc_encode(code) + "&state=" + oidc_encode(p->at("state"))));
}

// One use per code, within 60 s, with its PKCE verifier, client and redirect.
std::optional<std::string> OidcRoutes::token(std::string_view code, std::string_view verifier,
                                             std::string_view client_id, std::string_view redirect_uri,
                                             std::string_view issuer) {
    Code c;
    {
        std::lock_guard lock(mutex_);
        const auto it = codes_.find(code);
        if (it == codes_.end()) return std::nullopt;
        c = it->second;
        // Lookup and removal share one lock, so two requests cannot both redeem a code. It is gone
        // even if a check below fails.
        codes_.erase(it);
    }
    const std::int64_t now = oidc_now_ms();
    // A code issued at 1,000 ms is good up to and including 61,000 ms. The hash ties it to whoever
    // holds the verifier behind the challenge given to authorize.
    if (now - c.issued_ms > kCodeLifeMs || c.client_id != client_id || c.redirect_uri != redirect_uri ||
        oidc_s256(verifier) != c.code_challenge)
        return std::nullopt;
    std::string name;
    for (const auto& l : sample_learners())
        if (l.id == c.learner) name = l.display_name;
    jwt_t* jwt = nullptr;
    if (jwt_new(&jwt) != 0) return std::nullopt;
    // libjwt takes C strings, and a string_view need not end in a zero byte, hence the copies.
    const std::string iss(issuer), aud(client_id);
    // The chain stops at the first failing call, and then nothing is signed. JWT times are in
    // seconds, so the milliseconds are divided by 1000; the token lasts an hour.
    bool ok = jwt_add_header(jwt, "kid", std::string(kKeyId).c_str()) == 0 &&
              jwt_add_grant(jwt, "iss", iss.c_str()) == 0 && jwt_add_grant(jwt, "aud", aud.c_str()) == 0 &&
              jwt_add_grant(jwt, "sub", c.learner.c_str()) == 0 && jwt_add_grant(jwt, "nonce", c.nonce.c_str()) == 0 &&
              jwt_add_grant(jwt, "name", name.c_str()) == 0 && jwt_add_grant_int(jwt, "iat", now / 1000) == 0 &&
              jwt_add_grant_int(jwt, "exp", now / 1000 + 3600) == 0 &&
              jwt_set_alg(jwt, JWT_ALG_ES256, reinterpret_cast<const unsigned char*>(keys_->private_pem.data()),
                          int(keys_->private_pem.size())) == 0;
    std::optional<std::string> out;
    if (ok)
        if (char* text = jwt_encode_str(jwt)) {
            out = text;
            std::free(text);
        }
    jwt_free(jwt);
    return out;
}

// Starts a sign-in. Missing or non-string members are refused first, then the provider, then the
// purpose; nothing is stored for a refused request.
RouteAnswer OidcRoutes::begin(std::string_view body) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const std::string* provider = o ? oidc_member(*o, "provider") : nullptr;
    const std::string* purpose = o ? oidc_member(*o, "purpose") : nullptr;
    const std::string* challenge = o ? oidc_member(*o, "code_challenge") : nullptr;
    if (!provider || !purpose || !challenge || challenge->size() != 43) return oidc_error(400, "invalid_request");
    if (*provider != "google") return oidc_error(400, "unsupported_provider");
    if (*purpose != "signin" && *purpose != "upgrade" && *purpose != "reauth" && *purpose != "link")
        return oidc_error(400, "invalid_purpose");
    const std::string id = oidc_random_b64url();
    const std::string nonce = oidc_random_b64url();
    // One clock reading serves both times in the answer, so expires_ms - server_ms is exactly
    // 600,000 and a client can count down without trusting its own clock setting.
    const std::int64_t now = oidc_now_ms();
    {
        std::lock_guard lock(mutex_);
        challenges_[id] = Challenge{nonce, *challenge, *purpose, now + kChallengeLifeMs};
    }
    return oidc_json(200, R"({"server_ms":)" + std::to_string(now) + R"(,"challenge_id":)" + oidc_json_text(id) +
                              R"(,"nonce":)" + oidc_json_text(nonce) + R"(,"expires_ms":)" +
                              std::to_string(now + kChallengeLifeMs) + "}");
}

// Two PKCE pairs meet here: the outer code_verifier answers the challenge given to begin, the one
// inside google_desktop answers the challenge given to authorize.
RouteAnswer OidcRoutes::complete(std::string_view body, std::string_view issuer) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const std::string* id = o ? oidc_member(*o, "challenge_id") : nullptr;
    const std::string* verifier = o ? oidc_member(*o, "code_verifier") : nullptr;
    const base::Json::Object* g = nullptr;
    if (o)
        if (auto it = o->find("google_desktop"); it != o->end()) g = it->second.if_object();
    const std::string* client_id = g ? oidc_member(*g, "client_id") : nullptr;
    const std::string* code = g ? oidc_member(*g, "code") : nullptr;
    const std::string* google_verifier = g ? oidc_member(*g, "code_verifier") : nullptr;
    const std::string* redirect = g ? oidc_member(*g, "redirect_uri") : nullptr;
    if (!id || !verifier || !client_id || !code || !google_verifier || !redirect)
        return oidc_error(400, "invalid_request");
    Challenge ch;
    std::string expected_client;
    {
        std::lock_guard lock(mutex_);
        const auto it = challenges_.find(*id);
        if (it == challenges_.end()) return oidc_error(400, "unknown_challenge");
        ch = it->second;
        // One attempt per challenge: it is spent before the checks below, so after a failure the
        // client has to call begin again. The block also ends the lock before token takes it.
        challenges_.erase(it);
        expected_client = settings_.client_id;
    }
    if (oidc_now_ms() >= ch.expires_ms) return oidc_error(400, "challenge_expired");
    // The verifier and client are checked before token is called, so a refusal here leaves the
    // authorization code unspent.
    if (oidc_s256(*verifier) != ch.code_challenge) return oidc_error(400, "invalid_verifier");
    if (*client_id != expected_client) return oidc_error(400, "invalid_client");
    const auto id_token = token(*code, *google_verifier, *client_id, *redirect, issuer);
    if (!id_token) return oidc_error(401, "invalid_grant");

    // The ID token as a service checks Google's: signature, issuer, audience, nonce, expiry.
    jwt_t* jwt = nullptr;
    if (jwt_decode(&jwt, id_token->c_str(), reinterpret_cast<const unsigned char*>(keys_->public_pem.data()),
                   int(keys_->public_pem.size())) != 0 ||
        !jwt)
        return oidc_error(401, "invalid_id_token");
    // These pointers refer to memory owned by the jwt and are valid until jwt_free.
    const char* iss = jwt_get_grant(jwt, "iss");
    const char* aud = jwt_get_grant(jwt, "aud");
    const char* nonce = jwt_get_grant(jwt, "nonce");
    const char* sub = jwt_get_grant(jwt, "sub");
    const long exp = jwt_get_grant_int(jwt, "exp");
    // Null tests come before the comparisons, as comparing a string with a null pointer is
    // undefined. The nonce ties the token to this challenge: the client must have passed begin's
    // nonce to authorize. A missing exp reads as 0 and fails.
    const bool good = jwt_get_alg(jwt) == JWT_ALG_ES256 && iss && issuer == iss && aud && expected_client == aud &&
                      nonce && ch.nonce == nonce && sub && exp > oidc_now_ms() / 1000;
    // Copied before the jwt is freed, since sub points into it.
    const std::string user = good ? sub : "";
    jwt_free(jwt);
    if (!good) return oidc_error(401, "invalid_id_token");
    std::string name;
    for (const auto& l : sample_learners())
        if (l.id == user) name = l.display_name;
    // Reached after every check has passed, and with mutex_ released, so it is not held during the
    // call into AuthRoutes.
    const auto [access, refresh] = auth_.issue_session(user);
    return oidc_json(200, R"({"access_token":)" + oidc_json_text(access) + R"(,"access_expires_in":900,)" +
                              R"("refresh_token":)" + oidc_json_text(refresh) + R"(,"user":{"id":)" +
                              oidc_json_text(user) + R"(,"display_name":)" + oidc_json_text(name) +
                              R"(,"linked":true}})");
}

}  // namespace velqa::devservice
