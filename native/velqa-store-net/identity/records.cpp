#include "velqa-store-net/identity/records.hpp"

#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <limits>

#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-record/json_struct.hpp"

namespace velqa::storenet {

namespace {

using base::JsonReader;
using record::StructForm;
using record::StructRead;
using Bits = std::bitset<record::kMaxStructMembers>;

// The namespace of every key scope's prefix; a new version names new keys.
constexpr std::string_view kKeyScopeNamespace = "app.tarsu.device-keys.v1.";

template <class T>
using RecordResult = std::expected<T, base::JsonError>;

// null or absent is none; otherwise `read` gives the value.
template <class T, class Read>
StructRead identity_assign_nullable(JsonReader& r, std::optional<T>& out, Read&& read) {
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) {
        out.reset();
        return std::monostate{};
    }
    auto v = read(r);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return std::monostate{};
}

StructRead identity_assign_opt_string(JsonReader& r, std::optional<std::string>& out) {
    return identity_assign_nullable(r, out, [](JsonReader& in) { return in.read_string(); });
}

StructRead identity_assign_u8(JsonReader& r, std::uint8_t& out) {
    auto v = r.read_uint(255, "u8");
    if (!v) return std::unexpected(v.error());
    out = std::uint8_t(*v);
    return std::monostate{};
}

RecordResult<Registration> read_registration(JsonReader& r) {
    static constexpr std::string_view kKeys[] = {"slot", "epoch"};
    Registration g;
    auto ok = record::read_struct(
        r, "struct Registration", kKeys, 0, Bits(0b11),
        [&](std::size_t i) -> StructRead {
            if (i == 0) return identity_assign_u8(r, g.slot);
            return record::assign(
                r.read_int(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "i64"),
                g.epoch);
        },
        StructForm::ObjectClosed);
    if (!ok) return std::unexpected(ok.error());
    return g;
}

RecordResult<DeviceSession> read_device_session(JsonReader& r) {
    static constexpr std::string_view kKeys[] = {"version",
                                                 "service",
                                                 "device",
                                                 "generation",
                                                 "signing_fingerprint",
                                                 "wrapping_fingerprint",
                                                 "registration",
                                                 "key_owner"};
    DeviceSession s;
    auto ok = record::read_struct(
        r, "struct DeviceSession", kKeys, 0, Bits(0b111111),
        [&](std::size_t i) -> StructRead {
            switch (i) {
                case 0: return identity_assign_u8(r, s.version);
                case 1: return record::assign(r.read_string(), s.service);
                case 2: return record::assign(r.read_string(), s.device);
                case 3: return record::assign(r.read_string(), s.generation);
                case 4: return record::assign(r.read_string(), s.signing_fingerprint);
                case 5: return record::assign(r.read_string(), s.wrapping_fingerprint);
                case 6: return identity_assign_nullable(r, s.registration, read_registration);
                default: return identity_assign_opt_string(r, s.key_owner);
            }
        },
        StructForm::ObjectClosed);
    if (!ok) return std::unexpected(ok.error());
    return s;
}

StructRead identity_assign_opt_session(JsonReader& r, std::optional<DeviceSession>& out) {
    return identity_assign_nullable(r, out, read_device_session);
}

RecordResult<PublicAccount> read_public_account(JsonReader& r) {
    static constexpr std::string_view kKeys[] = {"user_id", "display_name", "secure"};
    PublicAccount a;
    auto ok = record::read_struct(
        r, "struct PublicAccount", kKeys, 0, Bits(0b111),
        [&](std::size_t i) -> StructRead {
            if (i == 0) return record::assign(r.read_string(), a.user_id);
            if (i == 1) return record::assign(r.read_string(), a.display_name);
            return record::assign(read_device_session(r), a.secure);
        },
        StructForm::ObjectClosed);
    if (!ok) return std::unexpected(ok.error());
    return a;
}

// A whole file holding one record: the record, then only whitespace.
template <class T, class F>
RecordResult<T> identity_read_whole(std::string_view bytes, F&& read) {
    JsonReader r(bytes);
    auto v = read(r);
    if (!v) return std::unexpected(v.error());
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return v;
}

void identity_key(std::string& out, std::string_view key) {
    if (out.back() != '{') out += ',';
    base::append_json_string(out, key);
    out += ':';
}

void identity_string_member(std::string& out, std::string_view key, std::string_view value) {
    identity_key(out, key);
    base::append_json_string(out, value);
}

void identity_uint_member(std::string& out, std::string_view key, std::uint64_t value) {
    identity_key(out, key);
    out += std::to_string(value);
}

// Records start in a 128-byte buffer and grow from there.
std::string identity_buffer() {
    std::string out;
    out.reserve(128);
    out += '{';
    return out;
}

void append_device_session(std::string& out, const DeviceSession& s) {
    out += '{';
    identity_uint_member(out, "version", s.version);
    identity_string_member(out, "service", s.service);
    identity_string_member(out, "device", s.device);
    identity_string_member(out, "generation", s.generation);
    identity_string_member(out, "signing_fingerprint", s.signing_fingerprint);
    identity_string_member(out, "wrapping_fingerprint", s.wrapping_fingerprint);
    identity_key(out, "registration");
    if (s.registration) {
        out += "{\"slot\":" + std::to_string(s.registration->slot) +
               ",\"epoch\":" + std::to_string(s.registration->epoch) + "}";
    } else {
        out += "null";
    }
    if (s.key_owner) identity_string_member(out, "key_owner", *s.key_owner);
    out += '}';
}

void append_public_account(std::string& out, const PublicAccount& a) {
    out += '{';
    identity_string_member(out, "user_id", a.user_id);
    identity_string_member(out, "display_name", a.display_name);
    identity_key(out, "secure");
    append_device_session(out, a.secure);
    out += '}';
}

bool identity_all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

AccountError identity_invalid() { return AccountError{kAccountInvalid, 0}; }

// A ULID text that is exactly the upper-case text of its value.
std::optional<Id16> canonical_user_id(std::string_view text) {
    const auto id = content::parse_ulid(text);
    if (!id || content::format_ulid(*id) != text) return std::nullopt;
    return id->bytes;
}

void append_hex16(std::string& out, const Id16& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const std::uint8_t b : id) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

}  // namespace

Account::~Account() { base::secure_wipe(refresh_token); }

std::expected<Account, RecordRead> deserialize_account(std::string_view bytes) {
    return identity_read_whole<Account>(bytes, [](JsonReader& r) -> RecordResult<Account> {
        static constexpr std::string_view kKeys[] = {"user_id", "display_name", "secure", "refresh_token"};
        Account a;
        auto ok = record::read_struct(
            r, "struct Account", kKeys, 0, Bits(0b11),
            [&](std::size_t i) -> StructRead {
                switch (i) {
                    case 0: return record::assign(r.read_string(), a.user_id);
                    case 1: return record::assign(r.read_string(), a.display_name);
                    case 2: return identity_assign_opt_session(r, a.secure);
                    default: {
                        std::optional<std::string> token;
                        auto got = identity_assign_opt_string(r, token);
                        if (token) {
                            a.refresh_token = std::move(*token);
                            base::secure_wipe(*token);
                        }
                        return got;
                    }
                }
            },
            StructForm::ObjectOpen);
        if (!ok) return std::unexpected(ok.error());
        return a;
    });
}

std::expected<PublicAccount, RecordRead> deserialize_public_account(std::string_view bytes) {
    return identity_read_whole<PublicAccount>(bytes, read_public_account);
}

std::expected<PendingIdentity, RecordRead> deserialize_pending(std::string_view bytes) {
    return identity_read_whole<PendingIdentity>(bytes, [](JsonReader& r) -> RecordResult<PendingIdentity> {
        static constexpr std::string_view kKeys[] = {"account", "refresh_sha256"};
        PendingIdentity p;
        auto ok = record::read_struct(
            r, "struct PendingIdentity", kKeys, 0, Bits(0b11),
            [&](std::size_t i) -> StructRead {
                if (i == 0) return record::assign(read_public_account(r), p.account);
                return record::assign(r.read_string(), p.refresh_sha256);
            },
            StructForm::ObjectClosed);
        if (!ok) return std::unexpected(ok.error());
        return p;
    });
}

std::expected<DeviceRecord, RecordRead> deserialize_device_record(std::string_view bytes) {
    return identity_read_whole<DeviceRecord>(bytes, [](JsonReader& r) -> RecordResult<DeviceRecord> {
        static constexpr std::string_view kKeys[] = {"version", "service", "user", "device", "key_owner"};
        DeviceRecord d;
        auto ok = record::read_struct(
            r, "struct DeviceRecord", kKeys, 0, Bits(0b1111),
            [&](std::size_t i) -> StructRead {
                switch (i) {
                    case 0: return identity_assign_u8(r, d.version);
                    case 1: return record::assign(r.read_string(), d.service);
                    case 2: return record::assign(r.read_string(), d.user);
                    case 3: return record::assign(r.read_string(), d.device);
                    default: return identity_assign_opt_string(r, d.key_owner);
                }
            },
            StructForm::ObjectClosed);
        if (!ok) return std::unexpected(ok.error());
        return d;
    });
}

std::expected<SignedOutMarker, RecordRead> deserialize_signed_out_marker(std::string_view bytes) {
    return identity_read_whole<SignedOutMarker>(bytes, [](JsonReader& r) -> RecordResult<SignedOutMarker> {
        static constexpr std::string_view kKeys[] = {"version", "user_id", "secure", "selection_sha256",
                                                     "credential_removed"};
        SignedOutMarker m;
        auto ok = record::read_struct(
            r, "struct SignedOutMarker", kKeys, 0, Bits(0b11011),
            [&](std::size_t i) -> StructRead {
                switch (i) {
                    case 0: return identity_assign_u8(r, m.version);
                    case 1: return record::assign(r.read_string(), m.user_id);
                    case 2: return identity_assign_opt_session(r, m.secure);
                    case 3: {
                        if (auto b = r.begin_array("an array of length 32"); !b) return std::unexpected(b.error());
                        std::size_t n = 0;
                        for (;;) {
                            auto more = r.next_element();
                            if (!more) return std::unexpected(more.error());
                            if (!*more) break;
                            if (n == 32) return std::unexpected(r.error("invalid length 33, expected an array of length 32"));
                            auto v = r.read_uint(255, "u8");
                            if (!v) return std::unexpected(v.error());
                            m.selection_sha256[n++] = std::uint8_t(*v);
                        }
                        if (n != 32)
                            return std::unexpected(
                                r.error("invalid length " + std::to_string(n) + ", expected an array of length 32"));
                        return std::monostate{};
                    }
                    default: return record::assign(r.read_bool(), m.credential_removed);
                }
            },
            StructForm::ObjectClosed);
        if (!ok) return std::unexpected(ok.error());
        return m;
    });
}

std::expected<DeletionMarker, RecordRead> deserialize_deletion_marker(std::string_view bytes) {
    return identity_read_whole<DeletionMarker>(bytes, [](JsonReader& r) -> RecordResult<DeletionMarker> {
        static constexpr std::string_view kKeys[] = {"state", "at_ms", "confirmed", "user_id"};
        DeletionMarker m;
        auto ok = record::read_struct(
            r, "struct DeletionMarker", kKeys, 0, Bits(0b11),
            [&](std::size_t i) -> StructRead {
                switch (i) {
                    case 0: {
                        auto s = r.read_string();
                        if (!s) return std::unexpected(s.error());
                        if (*s == "pending") m.state = DeletionState::Pending;
                        else if (*s == "deleted") m.state = DeletionState::Deleted;
                        else if (*s == "unconfirmed") m.state = DeletionState::Unconfirmed;
                        else
                            return std::unexpected(r.error("unknown variant `" + *s +
                                                           "`, expected one of `pending`, `deleted`, `unconfirmed`"));
                        return std::monostate{};
                    }
                    case 1: return record::assign(r.read_uint(std::numeric_limits<std::uint64_t>::max(), "u64"), m.at_ms);
                    case 2: {
                        std::optional<bool> confirmed;
                        auto got = identity_assign_nullable(r, confirmed, [](JsonReader& in) { return in.read_bool(); });
                        m.confirmed = confirmed.value_or(false);
                        return got;
                    }
                    default: return identity_assign_opt_string(r, m.user_id);
                }
            },
            StructForm::ObjectOpen);
        if (!ok) return std::unexpected(ok.error());
        return m;
    });
}

bool signed_out_marker_valid(const SignedOutMarker& marker) {
    if (marker.version != 1 || !canonical_user_id(marker.user_id)) return false;
    return !marker.secure || device_session_key_labels(*marker.secure, marker.user_id).has_value();
}

std::string serialize_device_session(const DeviceSession& session) {
    std::string out;
    out.reserve(128);
    append_device_session(out, session);
    return out;
}

std::string public_account_to_json(const PublicAccount& account) {
    std::string out;
    out.reserve(128);
    append_public_account(out, account);
    return out;
}

std::string serialize_refresh_binding(const PublicAccount& account, std::string_view refresh_sha256) {
    std::string out = identity_buffer();
    identity_key(out, "account");
    append_public_account(out, account);
    identity_string_member(out, "refresh_sha256", refresh_sha256);
    out += '}';
    return out;
}

std::string serialize_device_record(const DeviceRecord& record) {
    std::string out = identity_buffer();
    identity_uint_member(out, "version", record.version);
    identity_string_member(out, "service", record.service);
    identity_string_member(out, "user", record.user);
    identity_string_member(out, "device", record.device);
    if (record.key_owner) identity_string_member(out, "key_owner", *record.key_owner);
    out += '}';
    return out;
}

std::expected<KeyScope, AccountError> build_key_scope(std::string_view service, const Id16& first,
                                                      const Id16& second) {
    const bool service_ok = !service.empty() && service.size() <= 64 &&
                            std::all_of(service.begin(), service.end(), [](char c) {
                                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                       c == '-';
                            });
    if (!service_ok || identity_all_zero(first) || identity_all_zero(second))
        return std::unexpected(AccountError{kAccountKeyScope, 0});
    KeyScope scope;
    scope.prefix.reserve(kKeyScopeNamespace.size() + service.size() + 67);
    scope.prefix += kKeyScopeNamespace;
    scope.prefix += service;
    scope.prefix += '.';
    append_hex16(scope.prefix, first);
    scope.prefix += '.';
    append_hex16(scope.prefix, second);
    scope.prefix += '.';
    scope.service = std::string(service);
    scope.first = first;
    scope.second = second;
    return scope;
}

std::expected<KeyScope, AccountError> device_key_label_pair(std::string_view service, const Id16& user,
                                                            const Id16& device, const Id16& owner) {
    auto owned = build_key_scope(service, owner, device);
    if (!owned) return owned;
    auto own = build_key_scope(service, user, device);
    if (!own) return own;
    own->prefix = std::move(owned->prefix);
    return own;
}

std::expected<KeyScope, AccountError> device_session_key_labels(const DeviceSession& session,
                                                                 std::string_view user_id) {
    const auto user = canonical_user_id(user_id);
    if (!user) return std::unexpected(identity_invalid());
    const auto device = content::decode_b64url_id16(session.device);
    if (!device) return std::unexpected(identity_invalid());
    const auto generation = content::decode_b64url_id16(session.generation);
    if (!generation || identity_all_zero(*generation)) return std::unexpected(identity_invalid());
    auto signing = content::decode_b64url_key32(session.signing_fingerprint);
    auto wrapping = content::decode_b64url_key32(session.wrapping_fingerprint);
    if (!signing || !wrapping || identity_all_zero(*signing) || identity_all_zero(*wrapping) || *signing == *wrapping)
        return std::unexpected(identity_invalid());
    if (session.version != 1) return std::unexpected(identity_invalid());
    if (session.registration) {
        const auto& g = *session.registration;
        if (g.slot < 1 || g.slot > 3 || g.epoch < 1 || g.epoch > 9'007'199'254'740'991)
            return std::unexpected(identity_invalid());
    }
    if (!session.key_owner) return build_key_scope(session.service, *user, *device);
    const auto owner = content::decode_b64url_id16(*session.key_owner);
    if (!owner || *owner == *user) return std::unexpected(identity_invalid());
    return device_key_label_pair(session.service, *user, *device, *owner);
}

std::expected<Id16, AccountError> random_nonzero_u128() {
    Id16 out{};
    if (::getentropy(out.data(), out.size()) != 0) return std::unexpected(AccountError{kAccountIo, std::uint32_t(errno)});
    if (identity_all_zero(out)) return std::unexpected(identity_invalid());
    return out;
}

std::string sha256_b64url(std::span<const std::uint8_t> bytes) {
    base::Sha256 h;
    h.update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    auto digest = h.digest();
    std::string out = content::encode_b64url(digest);
    base::secure_wipe(digest.data(), digest.size());
    return out;
}

}  // namespace velqa::storenet
