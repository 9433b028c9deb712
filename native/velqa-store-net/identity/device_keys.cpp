/*
 * Finds, creates and uses a signing key, a wrapping key and a stored credential through one
 * KeyBridge, and turns its status codes into DeviceKeyError. A provider's handles share its
 * KeyBridgeShared, so outside mode 1 their bridge calls take turns on one mutex. Signing and
 * agreement first read both public keys, and that read decides whether the enclave or the keychain
 * call follows. Only handles from open_credential_keys may touch the credential; those from
 * open_device_keys get Unsupported.
 */
#include "velqa-store-net/identity/device_keys.hpp"

#include <algorithm>

#include "velqa-base/wipe.hpp"

namespace velqa::storenet {

// Held by shared pointer in the provider and in each handle it opens, so a handle keeps the bridge
// alive after the provider is gone.
struct KeyBridgeShared {
    std::shared_ptr<KeyBridge> bridge;
    std::mutex lock;  // mode 0: one bridge call at a time

    template <class F>
    std::int32_t call(std::uint8_t mode, F&& f) {
        // Mode 1 calls run without the lock; any other mode takes it. The callback runs while the
        // mutex is held and the mutex is not recursive, so a callback must not use call() again.
        if (mode == 1) return f(*bridge);
        std::lock_guard guard(lock);
        return f(*bridge);
    }
};

namespace {

DeviceKeyError key_failure(std::int32_t status) { return DeviceKeyError{device_key_kind_for_status(status), status}; }
DeviceKeyError key_kind(DeviceKeyKind kind) { return DeviceKeyError{kind, 0}; }

bool key_all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// One INTEGER of a DER signature at `at`, right-aligned into `out`; the offset after it.
std::optional<std::size_t> der_integer(std::span<const std::uint8_t> der, std::size_t at,
                                       std::span<std::uint8_t, 32> out) {
    if (at + 2 > der.size() || der[at] != 0x02) return std::nullopt;
    // One byte is read as the whole length. The long form, 0x80 and above, cannot get through,
    // because a value that long fails the 32-byte limit below.
    const std::size_t len = der[at + 1];
    const std::size_t start = at + 2;
    if (len < 1 || start + len > der.size()) return std::nullopt;
    auto value = der.subspan(start, len);
    if (value[0] & 0x80) return std::nullopt;  // negative
    if (value[0] == 0x00) {
        // A leading zero is allowed only where it keeps the number positive: 00 80 is accepted as
        // 80, while 00 7F is refused because 7F alone would do.
        if (value.size() < 2 || !(value[1] & 0x80)) return std::nullopt;  // not minimal
        value = value.subspan(1);
    }
    // The limit applies after the sign byte is dropped, so a 33-byte integer that starts with zero
    // still fits.
    if (value.size() > 32 || key_all_zero(value)) return std::nullopt;
    std::fill(out.begin(), out.end(), 0);
    // Short values keep their leading zeros: a 31-byte integer starts at out[1] and leaves out[0]
    // zero.
    std::copy(value.begin(), value.end(), out.begin() + std::ptrdiff_t(32 - value.size()));
    return start + len;
}

}  // namespace

// Several statuses share one kind and unlisted ones become Platform. key_failure keeps the raw
// status beside the kind, so the detail is not lost.
DeviceKeyKind device_key_kind_for_status(std::int32_t status) {
    switch (status) {
        case kKeyStatusParam: return DeviceKeyKind::InvalidArgument;
        case kKeyStatusNotFound: return DeviceKeyKind::NotFound;
        case kKeyStatusDuplicate: return DeviceKeyKind::AlreadyExists;
        case kKeyStatusInteractionNotAllowed:
        case kKeyStatusAuthFailed:
        case kKeyStatusNotAvailable: return DeviceKeyKind::Unavailable;
        case kKeyStatusNoAccess:
        case kKeyStatusMissingEntitlement: return DeviceKeyKind::AccessDenied;
        case kKeyStatusDecode: return DeviceKeyKind::InvalidData;
        default: return DeviceKeyKind::Platform;
    }
}

AccountError account_error_from_key(const DeviceKeyError& error) {
    // The enumerator's number becomes the account error kind, so renumbering DeviceKeyKind changes
    // the errors callers see. A negative status wraps to unsigned: -1 becomes 4294967295.
    return AccountError{std::uint8_t(error.kind), std::uint32_t(error.status)};
}

StoredCredential::StoredCredential(StoredCredential&& other) noexcept : bytes_(std::move(other.bytes_)) {
    base::secure_wipe(other.bytes_);
}

StoredCredential& StoredCredential::operator=(StoredCredential&& other) noexcept {
    // Without this test, assigning a credential to itself would wipe the secret it should keep.
    if (this != &other) {
        // The old secret must be wiped before the move, which may give up its buffer with the
        // bytes still in it.
        base::secure_wipe(bytes_);
        bytes_ = std::move(other.bytes_);
        base::secure_wipe(other.bytes_);
    }
    return *this;
}

StoredCredential::~StoredCredential() { base::secure_wipe(bytes_); }

// Turns a sequence of two integers into 64 bytes, the first number in bytes 0 to 31 and the second
// in 32 to 63. The shortest input has 8 bytes: two for the sequence header and three for each
// one-byte integer.
std::expected<Signature64, DeviceKeyError> der_signature_to_raw(std::span<const std::uint8_t> der) {
    const auto invalid = std::unexpected(key_kind(DeviceKeyKind::InvalidData));
    if (der.size() > kMaxDerSignature || der.size() < 8 || der[0] != 0x30 || der[1] != der.size() - 2)
        return invalid;
    Signature64 out{};
    const auto after_r = der_integer(der, 2, std::span<std::uint8_t, 32>(out.data(), 32));
    if (!after_r) return invalid;
    const auto after_s = der_integer(der, *after_r, std::span<std::uint8_t, 32>(out.data() + 32, 32));
    // The second integer must end exactly at the end of the input, so trailing bytes are refused.
    if (!after_s || *after_s != der.size()) return invalid;
    return out;
}

// --- the handle ---------------------------------------------------------------------------

std::expected<DeviceKeyHandle::KeyRead, DeviceKeyError> DeviceKeyHandle::read_public(const std::string& label,
                                                                                   bool signing) const {
    KeyRead read;
    const std::int32_t enclave = bridge_->call(
        mode_, [&](KeyBridge& b) { return b.enclave_key_public(label, mode_, signing, read.key); });
    if (enclave == 0) return read;
    // Only a clear "not found" leads on to the keychain. Any other enclave failure is returned, so
    // a key that merely cannot be reached is not looked for elsewhere.
    if (enclave != kKeyStatusNotFound) return std::unexpected(key_failure(enclave));
    bool on_enclave = false;
    const std::int32_t keychain = bridge_->call(
        mode_, [&](KeyBridge& b) { return b.keychain_key_public(label, mode_, read.key, on_enclave); });
    if (keychain != 0) return std::unexpected(key_failure(keychain));
    // The keychain lookup can also report a key that lives on the enclave; such a key counts as a
    // hardware key.
    read.software = !on_enclave;
    return read;
}

std::expected<DevicePublicKeys, DeviceKeyError> DeviceKeyHandle::public_keys() const {
    const auto signing = read_public(signing_label_, true);
    const auto wrapping = read_public(wrapping_label_, false);
    const auto not_found = [](const auto& r) { return r.error().kind == DeviceKeyKind::NotFound; };
    if (signing && wrapping) {
        // A pair must come from one kind of store, because sign and agree choose their bridge call
        // by this single flag. The same key in both roles is refused as well.
        if (signing->software != wrapping->software || signing->key == wrapping->key)
            return std::unexpected(key_kind(DeviceKeyKind::InvalidData));
        return DevicePublicKeys{signing->software, signing->key, wrapping->key};
    }
    if (signing) {
        // Incomplete means that the other half is known to be absent. If reading it failed for
        // another reason, that error is passed on instead.
        if (not_found(wrapping)) return std::unexpected(key_kind(DeviceKeyKind::Incomplete));
        return std::unexpected(wrapping.error());
    }
    if (wrapping) {
        if (not_found(signing)) return std::unexpected(key_kind(DeviceKeyKind::Incomplete));
        return std::unexpected(signing.error());
    }
    if (not_found(signing) && not_found(wrapping)) return std::unexpected(key_kind(DeviceKeyKind::NotFound));
    return std::unexpected(signing.error());
}

std::expected<Signature64, DeviceKeyError> DeviceKeyHandle::sign(std::span<const std::uint8_t> message) const {
    if (message.empty() || message.size() > kMaxSignedMessage)
        return std::unexpected(key_kind(DeviceKeyKind::InvalidArgument));
    // The pair is read again for each signature, so signing needs the wrapping key to be present
    // and valid too, not just the signing key.
    const auto keys = public_keys();
    if (!keys) return std::unexpected(keys.error());
    if (!keys->software_keys) {
        Signature64 out{};
        const std::int32_t st =
            bridge_->call(mode_, [&](KeyBridge& b) { return b.enclave_key_sign(signing_label_, mode_, message, out); });
        if (st != 0) return std::unexpected(key_failure(st));
        return out;
    }
    std::array<std::uint8_t, kMaxDerSignature> der{};
    std::size_t der_len = 0;
    const std::int32_t st = bridge_->call(
        mode_, [&](KeyBridge& b) { return b.keychain_key_sign(signing_label_, mode_, message, der, der_len); });
    if (st != 0) return std::unexpected(key_failure(st));
    // The length comes from the bridge, so it is checked before it bounds the span over der.
    if (der_len > der.size()) return std::unexpected(key_kind(DeviceKeyKind::InvalidData));
    return der_signature_to_raw(std::span<const std::uint8_t>(der.data(), der_len));
}

std::expected<SharedSecret32, DeviceKeyError> DeviceKeyHandle::agree(std::span<const std::uint8_t> peer) const {
    // Requires an uncompressed point: the 0x04 prefix followed by two 32-byte coordinates, 65
    // bytes in all.
    if (peer.size() != 65 || peer[0] != 0x04) return std::unexpected(key_kind(DeviceKeyKind::InvalidArgument));
    PublicKey65 peer_key{};
    std::copy(peer.begin(), peer.end(), peer_key.begin());
    const auto keys = public_keys();
    if (!keys) return std::unexpected(keys.error());
    SharedSecret32 out{};
    const std::int32_t st = bridge_->call(mode_, [&](KeyBridge& b) {
        return keys->software_keys ? b.keychain_key_agree(wrapping_label_, mode_, peer_key, out)
                                   : b.enclave_key_agree(wrapping_label_, mode_, peer_key, out);
    });
    if (st != 0) {
        // A failed call may already have written part of the secret, so the buffer is wiped before
        // the error is returned.
        base::secure_wipe(out.data(), out.size());
        return std::unexpected(key_failure(st));
    }
    if (key_all_zero(out)) return std::unexpected(key_kind(DeviceKeyKind::InvalidData));
    return out;
}

std::expected<void, DeviceKeyError> DeviceKeyHandle::store_credential(std::span<const std::uint8_t> bytes) const {
    if (!credentials_) return std::unexpected(key_kind(DeviceKeyKind::Unsupported));
    if (bytes.empty() || bytes.size() > kMaxStoredSecret)
        return std::unexpected(key_kind(DeviceKeyKind::InvalidArgument));
    const std::int32_t st =
        bridge_->call(mode_, [&](KeyBridge& b) { return b.secret_store(credential_label_, mode_, bytes); });
    if (st != 0) return std::unexpected(key_failure(st));
    return {};
}

std::expected<StoredCredential, DeviceKeyError> DeviceKeyHandle::load_credential() const {
    if (!credentials_) return std::unexpected(key_kind(DeviceKeyKind::Unsupported));
    std::vector<std::uint8_t> buf(kMaxStoredSecret, 0);
    std::size_t len = 0;
    const std::int32_t st =
        bridge_->call(mode_, [&](KeyBridge& b) { return b.secret_read(credential_label_, mode_, buf, len); });
    // The reported length is checked before it is used to resize. On any failure the whole buffer
    // is wiped, not just len bytes, since len cannot be relied on then.
    if (st != 0 || len < 1 || len > kMaxStoredSecret) {
        base::secure_wipe(buf);
        return std::unexpected(st != 0 ? key_failure(st) : key_kind(DeviceKeyKind::InvalidData));
    }
    buf.resize(len);  // the capacity stays, and the wipe covers it
    return StoredCredential(std::move(buf));
}

std::expected<void, DeviceKeyError> DeviceKeyHandle::delete_credential() const {
    if (!credentials_) return std::unexpected(key_kind(DeviceKeyKind::Unsupported));
    const std::int32_t st =
        bridge_->call(mode_, [&](KeyBridge& b) { return b.secret_delete(credential_label_, mode_); });
    // A credential that is already gone counts as deleted, so the call can be repeated.
    if (st != 0 && st != kKeyStatusNotFound) return std::unexpected(key_failure(st));
    return {};
}

// --- the provider -------------------------------------------------------------------------

DeviceKeyProvider::DeviceKeyProvider(std::shared_ptr<KeyBridge> bridge, std::uint8_t keychain_mode,
                                     bool software_keys)
    : bridge_(std::make_shared<KeyBridgeShared>()), mode_(keychain_mode), software_(software_keys) {
    bridge_->bridge = std::move(bridge);
}

std::string DeviceKeyProvider::store_name() const { return bridge_->bridge->store_name(); }

std::expected<DeviceKeyHandle, DeviceKeyError> DeviceKeyProvider::open(const KeyScope& scope,
                                                                       bool credentials) const {
    if (scope.prefix.find('\0') != std::string::npos) return std::unexpected(key_kind(DeviceKeyKind::InvalidLabel));
    DeviceKeyHandle h;
    h.bridge_ = bridge_;
    h.scope_ = scope;
    // The credential uses the bare prefix and the others add a suffix: the prefix "p." gives "p.",
    // "p.sign", "p.wrap" and "p.create". Changing a suffix would leave existing keys unfindable.
    h.credential_label_ = scope.prefix;
    h.signing_label_ = scope.prefix + "sign";
    h.wrapping_label_ = scope.prefix + "wrap";
    h.creation_label_ = scope.prefix + "create";
    h.mode_ = mode_;
    h.credentials_ = credentials;
    return h;
}

std::expected<DeviceKeyHandle, DeviceKeyError> DeviceKeyProvider::open_credential_keys(const KeyScope& scope) const {
    return open(scope, true);
}

std::expected<DeviceKeyHandle, DeviceKeyError> DeviceKeyProvider::open_device_keys(const KeyScope& scope) const {
    return open(scope, false);
}

// Creates both keys of a scope once. It goes on only when public_keys reports NotFound; a complete
// pair gives AlreadyExists, and half a pair comes back as Incomplete.
std::expected<DevicePublicKeys, DeviceKeyError> DeviceKeyProvider::create_device_keys(const KeyScope& scope) const {
    auto handle = open(scope, false);
    if (!handle) return std::unexpected(handle.error());
    if (const auto existing = handle->public_keys(); existing)
        return std::unexpected(key_kind(DeviceKeyKind::AlreadyExists));
    else if (existing.error().kind != DeviceKeyKind::NotFound)
        return std::unexpected(existing.error());
    static constexpr std::array<std::uint8_t, 2> kClaim{'v', '1'};
    // The claim is added before any key, so of two callers that both found nothing, the second
    // gets a duplicate and stops. It is not removed here: if key creation fails after it, a later
    // call that finds no keys reports Incomplete.
    const std::int32_t claim = bridge_->call(
        mode_, [&](KeyBridge& b) { return b.secret_add(handle->creation_label(), mode_, kClaim); });
    if (claim == kKeyStatusDuplicate) return std::unexpected(key_kind(DeviceKeyKind::Incomplete));
    if (claim != 0) return std::unexpected(key_failure(claim));
    for (const bool signing : {true, false}) {
        const std::string& label = signing ? handle->signing_label() : handle->wrapping_label();
        PublicKey65 key{};
        const std::int32_t st = bridge_->call(mode_, [&](KeyBridge& b) {
            return software_ ? b.keychain_key_create(label, mode_, key)
                             : b.enclave_key_create(label, mode_, signing, key);
        });
        if (st == kKeyStatusDuplicate) return std::unexpected(key_kind(DeviceKeyKind::AlreadyExists));
        if (st != 0) return std::unexpected(key_failure(st));
    }
    // Reading the pair back applies the checks of public_keys to the new keys, and the next test
    // confirms that they landed in the requested kind of store.
    auto keys = handle->public_keys();
    if (!keys) return std::unexpected(keys.error());
    if (keys->software_keys != software_) return std::unexpected(key_kind(DeviceKeyKind::InvalidData));
    return keys;
}

std::expected<std::array<std::uint8_t, 32>, DeviceKeyError> DeviceKeyProvider::unsupported_fixed() const {
    return std::unexpected(key_kind(DeviceKeyKind::Unsupported));
}

std::expected<std::vector<std::uint8_t>, DeviceKeyError> DeviceKeyProvider::unsupported_bytes() const {
    return std::unexpected(key_kind(DeviceKeyKind::Unsupported));
}

}  // namespace velqa::storenet
