/*
 * Creates guest accounts, rotates their refresh tokens and deletes accounts, answering each
 * request with a status and a JSON body. A request enters through answer(), is matched by route(),
 * and a handler checks its input before it takes mutex_ and changes the token maps. The handlers
 * do not save; answer() does so after they have released the lock. issue_session and revoke_user
 * are called directly instead, so they save for themselves while still holding it. A token is live
 * for as long as its map entry exists, which makes erasing the entry the way to refuse it.
 */
#include "auth_routes.hpp"

#include <openssl/rand.h>

#include <array>
#include <chrono>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::devservice {

namespace {

// Returns the text with its quotes and escapes, which is why the JSON templates below have no
// quotes around the inserted values.
std::string auth_json_text(std::string_view s) {
    std::string out;
    base::append_json_string(out, s);
    return out;
}

AuthAnswer auth_error(std::uint16_t status, std::string_view code) {
    return AuthAnswer{status, R"({"error":{"code":)" + auth_json_text(code) + "}}"};
}

bool auth_hex32(std::string_view s) {
    if (s.size() != 32) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// The save follows the route because both lock mutex_. Another thread may change the state in
// between; that does no harm, as the save writes the whole current state. An unserved path
// (nullopt) saves nothing.
std::optional<AuthAnswer> AuthRoutes::answer(std::string_view method, std::string_view path, std::string_view body,
                                             std::string_view authorization) {
    auto a = route(method, path, body, authorization);
    if (a) save_state();
    return a;
}

// Each group of routes returns nullopt for a path it does not know, which passes the request on to
// the next. /v1/me with another method than DELETE also falls through, while the guest and refresh
// paths answer 405.
std::optional<AuthAnswer> AuthRoutes::route(std::string_view method, std::string_view path, std::string_view body,
                                            std::string_view authorization) {
    if (path == "/v1/me" && method == "DELETE") return delete_me(authorization);
    if (auto a = device_answer(method, path, body, authorization)) return a;
    if (auto a = link_answer(method, path, body, authorization)) return a;
    if (path == "/v1/auth/guest") return method == "POST" ? guest(body) : auth_error(405, "method_not_allowed");
    if (path == "/v1/auth/refresh") return method == "POST" ? refresh(body) : auth_error(405, "method_not_allowed");
    return std::nullopt;
}

// bearer_user reads the shared maps without taking the lock itself, so it is taken here.
std::optional<std::string> AuthRoutes::account_of(std::string_view authorization) const {
    std::lock_guard lock(mutex_);
    return bearer_user(authorization);
}

// "rt-" only selects the form and does not appear in the result: 43 base64url characters of 32
// random bytes, without padding, the shape of a device credential. Other prefixes are kept and
// followed by 48 hex digits.
std::string AuthRoutes::new_token(std::string_view prefix) {
    if (prefix == "rt-") {
        std::array<unsigned char, 32> r{};
        RAND_bytes(r.data(), int(r.size()));
        static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string out;
        for (std::size_t i = 0; i < r.size(); i += 3) {
            const std::uint32_t v = std::uint32_t(r[i]) << 16 | (i + 1 < r.size() ? std::uint32_t(r[i + 1]) << 8 : 0) |
                                    (i + 2 < r.size() ? r[i + 2] : 0);
            // A full group gives min(4, 3 * 4 / 3 + 1) = 4 characters. The last one, at i = 30,
            // has 2 bytes left and gives 2 * 4 / 3 + 1 = 3, so the total is 10 * 4 + 3 = 43.
            const std::size_t chars = std::min<std::size_t>(4, (r.size() - i) * 4 / 3 + 1);
            for (std::size_t k = 0; k < chars; ++k) out += kB64[(v >> (18 - 6 * k)) & 63];
        }
        return out;
    }
    std::array<unsigned char, 24> r{};
    RAND_bytes(r.data(), int(r.size()));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(prefix);
    for (const unsigned char b : r) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// 48 bits of milliseconds, 80 random bits, in Crockford's base32.
std::string AuthRoutes::new_ulid() {
    std::array<unsigned char, 16> v{};
    const auto ms = std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // Most significant byte first, so ids of a later millisecond sort after earlier ones as text.
    for (int i = 0; i < 6; ++i) v[std::size_t(i)] = (unsigned char)(ms >> (40 - 8 * i));
    RAND_bytes(v.data() + 6, 10);
    // Changes the shared counter_, so the caller must hold mutex_, as guest() does.
    v[15] = (unsigned char)(v[15] ^ (++counter_ & 0xff));
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::string out(26, '0');
    // 128 bits as 26 five-bit digits, the first holding the top 3 bits.
    for (int digit = 25, bit = 0; digit >= 0; --digit, bit += 5) {
        unsigned value = 0;
        for (int k = 0; k < 5; ++k) {
            const int b = bit + k;  // from the least significant bit
            // The first digit covers bits 125 to 129, of which only three exist; it is therefore
            // between 0 and 7.
            if (b >= 128) break;
            // Bit 0 is the low bit of v[15], bit 127 the high bit of v[0].
            const unsigned byte = v[std::size_t(15 - b / 8)];
            value |= ((byte >> (b % 8)) & 1u) << k;
        }
        out[std::size_t(digit)] = kAlphabet[value];
    }
    return out;
}

// Takes mutex_ itself, so it must not be called with the lock held. The state is saved before the
// tokens are handed out.
std::pair<std::string, std::string> AuthRoutes::issue_session(std::string_view user_id) {
    std::lock_guard lock(mutex_);
    std::string access = new_token("at-");
    std::string refresh = new_token("rt-");
    refresh_owner_[refresh] = std::string(user_id);
    access_owner_[access] = std::string(user_id);
    save_state_locked();
    return {std::move(access), std::move(refresh)};
}

AuthAnswer AuthRoutes::guest(std::string_view body) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const std::string* device = nullptr;
    const std::string* name = nullptr;
    if (o) {
        if (auto it = o->find("device_id"); it != o->end()) device = it->second.if_string();
        if (auto it = o->find("display_name"); it != o->end()) name = it->second.if_string();
    }
    // The device id is checked for form but not stored, so the same device asking again gets
    // another account. The name is only echoed in the reply.
    if (!device || !auth_hex32(*device) || !name || name->empty()) return auth_error(400, "invalid_request");
    std::lock_guard lock(mutex_);
    const std::string user = new_ulid();
    const std::string refresh = new_token("rt-");
    const std::string access = new_token("at-");
    refresh_owner_[refresh] = user;
    access_owner_[access] = user;
    ++guests_;
    return AuthAnswer{200, R"({"user":{"id":)" + auth_json_text(user) + R"(,"display_name":)" + auth_json_text(*name) +
                               R"(},"refresh_token":)" + auth_json_text(refresh) + R"(,"access_token":)" +
                               auth_json_text(access) + R"(,"access_expires_in":900})"};
}

// Three outcomes: a live token is exchanged for a new one, a token just exchanged gets the same
// successor again, and anything else is answered 401. Both successes also create a new access
// token.
AuthAnswer AuthRoutes::refresh(std::string_view body) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const std::string* token = nullptr;
    if (o)
        if (auto it = o->find("refresh_token"); it != o->end()) token = it->second.if_string();
    if (!token) return auth_error(400, "invalid_request");
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Expired entries go before the lookup below, so whatever it finds there is still within the
    // grace.
    std::erase_if(rotated_, [&](const auto& e) { return now - e.second.at > kRefreshReuseGrace; });
    const auto it = refresh_owner_.find(*token);
    std::string user, next;
    if (it != refresh_owner_.end()) {
        // Copied out first, because the erase ends the life of `it`.
        user = it->second;
        refresh_owner_.erase(it);
        next = new_token("rt-");
        refresh_owner_[next] = user;
        // Say A was exchanged for B. A sent again within 60 seconds returns B while B is in
        // refresh_owner_; once B has been used it is gone from there, and A gets 401.
        rotated_[*token] = Rotated{user, next, now};
    } else if (const auto r = rotated_.find(*token); r != rotated_.end() && refresh_owner_.contains(r->second.next)) {
        // The same token again: its reply was lost. The successor is still unused, so the
        // client never had it; the same one goes out again rather than a second line.
        user = r->second.user;
        next = r->second.next;
    } else {
        return auth_error(401, "invalid_refresh_token");
    }
    const std::string access = new_token("at-");
    access_owner_[access] = user;
    return AuthAnswer{200, R"({"access_token":)" + auth_json_text(access) + R"(,"access_expires_in":900,"refresh_token":)" +
                               auth_json_text(next) + "}"};
}

// The access tokens stay in access_owner_ on purpose of the answers: that is how a second DELETE
// is recognised as "account_deleted" rather than "invalid_token".
AuthAnswer AuthRoutes::delete_me(std::string_view authorization) {
    constexpr std::string_view kBearer = "Bearer ";
    if (!authorization.starts_with(kBearer)) return auth_error(401, "missing_token");
    const std::string_view token = authorization.substr(kBearer.size());
    std::lock_guard lock(mutex_);
    const auto it = access_owner_.find(token);
    if (it == access_owner_.end()) return auth_error(401, "invalid_token");
    const std::string user = it->second;
    if (deleted_.contains(user)) return auth_error(401, "account_deleted");
    deleted_.insert(user);
    // This also ends the repeats in refresh(), which require the successor to be live.
    std::erase_if(refresh_owner_, [&](const auto& e) { return e.second == user; });
    return AuthAnswer{200, R"({"status":"deleted"})"};
}

// Works by erasing the user's refresh tokens; a rotated one then fails too, as its successor is no
// longer live. Locks and saves itself, since no answer() follows.
void AuthRoutes::revoke_user(std::string_view user_id) {
    std::lock_guard lock(mutex_);
    std::erase_if(refresh_owner_, [&](const auto& e) { return e.second == user_id; });
    save_state_locked();
}

// Includes the guests counted before a restart when a state file was loaded.
std::size_t AuthRoutes::guests_made() const {
    std::lock_guard lock(mutex_);
    return guests_;
}

}  // namespace velqa::devservice
