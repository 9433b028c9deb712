// The account routes' state kept in a file (`serve --state DIR`: DIR/accounts.json), so a
// restarted service still knows its accounts: live access and refresh tokens, the rotated
// refresh tokens "recover" answers for, deleted accounts, and the enrolled devices with
// their slots, epochs and public keys. Challenges and links are short-lived and not kept.
// The file is replaced whole (0600) after each change and read once at start.
#include <cstdio>

#include "auth_routes.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json.hpp"

namespace velqa::devservice {

namespace {

using base::Json;

// Two lower-case digits per byte, high half first, the only form state_unhex reads back: byte 10
// becomes "0a".
std::string state_hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// The strict reverse of state_hex: a missing member (null), a value that is not a string, an odd
// length or an upper-case digit gives nullopt. An empty string is valid and gives an empty vector.
std::optional<std::vector<std::uint8_t>> state_unhex(const Json* v) {
    const std::string* s = v ? v->if_string() : nullptr;
    if (s == nullptr || s->size() % 2 != 0) return std::nullopt;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < s->size(); i += 2) {
        const int hi = nibble((*s)[i]), lo = nibble((*s)[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "1f" gives 1 * 16 + 15 = 31.
        out.push_back(std::uint8_t(hi * 16 + lo));
    }
    return out;
}

// Null both when `o` is not an object and when the key is absent, so the readers below need one
// check. The pointer refers into `o` and must not outlive it.
const Json* state_member(const Json& o, std::string_view key) {
    const auto* obj = o.if_object();
    if (obj == nullptr) return nullptr;
    const auto it = obj->find(key);
    return it == obj->end() ? nullptr : &it->second;
}

// A missing member and one of another type both read as "", so a caller cannot tell them from a
// kept empty text.
std::string state_text(const Json& o, std::string_view key) {
    const Json* v = state_member(o, key);
    return v && v->if_string() ? *v->if_string() : std::string();
}

// As with state_text, absence and a wrong type are no error here; they read as 0.
std::uint64_t state_uint(const Json& o, std::string_view key) {
    const Json* v = state_member(o, key);
    return v && v->if_uint() ? *v->if_uint() : 0;
}

Json token_map(const std::map<std::string, std::string, std::less<>>& m) {
    Json::Object out;
    for (const auto& [token, user] : m) out.emplace(token, user);
    return out;
}

// Adds to what the map already holds, the file's entry winning for an equal token. Null or a
// non-object changes nothing, and a value that is not a string is skipped alone.
void read_token_map(const Json* v, std::map<std::string, std::string, std::less<>>& into) {
    if (const auto* o = v ? v->if_object() : nullptr)
        for (const auto& [token, user] : *o)
            if (const auto* s = user.if_string()) into.insert_or_assign(token, *s);
}

}  // namespace

// Loads straight into the members under one lock, with no copy in between: an error found in a
// later part leaves the earlier parts loaded.
std::expected<void, std::string> AuthRoutes::keep_state_in(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    // Set before the read, so that a file that does not exist yet is still the one the first later
    // save creates.
    state_file_ = std::move(file);
    const base::FileRead text = base::read_file_if_present(state_file_);
    if (text.kind == base::FileRead::Kind::Absent) return {};  // nothing kept yet
    // For a failed read `bytes` carries the error text rather than file content.
    if (text.kind == base::FileRead::Kind::Failed) return std::unexpected(state_file_.string() + ": " + text.bytes);
    const auto doc = base::parse_json(text.bytes);
    if (!doc || !doc->if_object()) return std::unexpected(state_file_.string() + " không phải đối tượng JSON");
    read_token_map(state_member(*doc, "refresh_tokens"), refresh_owner_);
    read_token_map(state_member(*doc, "access_tokens"), access_owner_);
    if (const auto* a = state_member(*doc, "deleted"); a && a->if_array())
        for (const Json& u : *a->if_array())
            if (const auto* s = u.if_string()) deleted_.insert(*s);
    // "rotated" is the kept form of issued_, not of rotated_. The latter holds steady_clock times,
    // which mean nothing after a restart, so refresh() no longer repeats a successor across one.
    if (const auto* o = state_member(*doc, "rotated"); o && o->if_object())
        for (const auto& [token, r] : *o->if_object())
            if (auto receipt = state_unhex(state_member(r, "receipt")))
                issued_.insert_or_assign(token, std::pair{std::move(*receipt), state_text(r, "next")});
    if (const auto* a = state_member(*doc, "devices"); a && a->if_array())
        for (const Json& d : *a->if_array()) {
            auto id = state_unhex(state_member(d, "device_id"));
            auto signing = state_unhex(state_member(d, "signing"));
            auto wrapping = state_unhex(state_member(d, "wrapping"));
            // One unreadable id or key stops the whole load, whereas a damaged token or rotated
            // entry is only passed over.
            if (!id || !signing || !wrapping) return std::unexpected(state_file_.string() + ": thiết bị hỏng");
            EnrolledDevice e{state_text(d, "user"), std::move(*id), std::move(*signing), std::move(*wrapping),
                             std::uint8_t(state_uint(d, "slot")), state_uint(d, "epoch")};
            const Json* revoked = state_member(d, "revoked");
            e.revoked = revoked && revoked->if_bool() && *revoked->if_bool();
            e.label = state_text(d, "label");
            e.registered_ms = std::int64_t(state_uint(d, "registered_ms"));
            e.updated_ms = std::int64_t(state_uint(d, "updated_ms"));
            devices_.push_back(std::move(e));
        }
    epochs_ = state_uint(*doc, "epochs");
    guests_ = std::size_t(state_uint(*doc, "guests"));
    // Remembers the bytes as they are on disk, so the next save writes only if its text differs
    // from them.
    kept_text_ = text.bytes;
    return {};
}

// The caller must hold mutex_: every map is read here, and the mutex is not recursive, so locking
// again would hang. The whole state is rebuilt as text each time, with no record of what changed.
void AuthRoutes::save_state_locked() {
    // No file was chosen: the state lives in memory only.
    if (state_file_.empty()) return;
    Json::Array deleted;
    for (const auto& u : deleted_) deleted.emplace_back(u);
    Json::Object rotated;
    for (const auto& [token, r] : issued_)
        rotated.emplace(token, Json::Object{{"receipt", state_hex(r.first)}, {"next", r.second}});
    Json::Array devices;
    for (const auto& d : devices_)
        devices.emplace_back(Json::Object{{"user", d.user},
                                          {"device_id", state_hex(d.device_id)},
                                          {"signing", state_hex(d.signing)},
                                          {"wrapping", state_hex(d.wrapping)},
                                          {"slot", d.slot},
                                          {"epoch", d.epoch},
                                          {"revoked", d.revoked},
                                          {"label", d.label},
                                          {"registered_ms", d.registered_ms},
                                          {"updated_ms", d.updated_ms}});
    // The keys here must stay the ones keep_state_in looks up; a renamed key would read back as
    // empty or 0 without an error, since absent members are allowed there.
    const std::string text = base::write_json(Json::Object{{"refresh_tokens", token_map(refresh_owner_)},
                                                            {"access_tokens", token_map(access_owner_)},
                                                            {"deleted", std::move(deleted)},
                                                            {"rotated", std::move(rotated)},
                                                            {"devices", std::move(devices)},
                                                            {"epochs", epochs_},
                                                            {"guests", guests_}});
    // answer() saves after each answered request, even a refused one, so this check is what spares
    // the disk when nothing changed.
    if (text == kept_text_) return;
    // A failed write is only reported on stderr; the change stays in memory. kept_text_ keeps the
    // old text in that case, so the next save tries again even if the state has not moved since.
    if (const auto written = base::write_file_atomic(state_file_, text); !written)
        std::fprintf(stderr, "[dev-service] %s\n", written.error().c_str());
    else
        kept_text_ = text;
}

// For callers that do not hold mutex_, such as answer() once its route has released it.
void AuthRoutes::save_state() {
    std::lock_guard lock(mutex_);
    save_state_locked();
}

}  // namespace velqa::devservice
