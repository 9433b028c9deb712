// The device key provider: the one way the program creates the installation's two P-256
// keys (signing and wrapping), reads their public halves, signs, agrees keys, and keeps the
// account's refresh credential, all in the key store. Private keys never leave the store
// through this interface.
//
// Two layers: the provider logic here (labels, the order in which the stores are tried, the
// checks on the pair, the signature conversion, the status-to-kind table) and a bridge of
// fourteen functions over the platform's store (identity/key_bridge_linux.hpp), each answering a
// platform status number (0 success, the negative codes below otherwise), so the kind table
// is one table whichever bridge runs. Tests drive the logic through a scripted bridge.
//
// The provider and its handles are immutable and may be used from any thread. In key-store
// mode 0 every bridge call runs under the provider's own lock (shared by its handles); the
// creation claim decides concurrent creations, across processes too.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-store-net/identity/records.hpp"

namespace velqa::storenet {

// The platform statuses the kind table knows.
inline constexpr std::int32_t kKeyStatusParam = -50;
inline constexpr std::int32_t kKeyStatusNotFound = -25300;
inline constexpr std::int32_t kKeyStatusDuplicate = -25299;
inline constexpr std::int32_t kKeyStatusInteractionNotAllowed = -25308;
inline constexpr std::int32_t kKeyStatusAuthFailed = -25293;
inline constexpr std::int32_t kKeyStatusNotAvailable = -25291;
inline constexpr std::int32_t kKeyStatusNoAccess = -25243;
inline constexpr std::int32_t kKeyStatusMissingEntitlement = -34018;
inline constexpr std::int32_t kKeyStatusDecode = -26275;

inline constexpr std::size_t kMaxSignedMessage = 16384;
inline constexpr std::size_t kMaxStoredSecret = 8192;
inline constexpr std::size_t kMaxDerSignature = 72;
inline constexpr std::string_view kSecretAccount = "refresh-v1";

enum class DeviceKeyKind : std::uint8_t {
    InvalidLabel = 0,
    InvalidArgument = 1,
    NotFound = 2,
    AlreadyExists = 3,
    Incomplete = 4,
    Unavailable = 5,
    AccessDenied = 6,
    Unsupported = 7,
    InvalidData = 8,
    Platform = 9,
};

struct DeviceKeyError {
    DeviceKeyKind kind = DeviceKeyKind::Platform;
    std::int32_t status = 0;  // the platform status that caused it, 0 where none
    friend bool operator==(const DeviceKeyError&, const DeviceKeyError&) = default;
};

// The kind of a failing status (never called with 0).
DeviceKeyKind device_key_kind_for_status(std::int32_t status);
// As an account error: the kind with the status as detail.
AccountError account_error_from_key(const DeviceKeyError& error);

using PublicKey65 = std::array<std::uint8_t, 65>;
using Signature64 = std::array<std::uint8_t, 64>;
using SharedSecret32 = std::array<std::uint8_t, 32>;

struct DevicePublicKeys {
    bool software_keys = false;  // found as key-store keys (true) or enclave items (false)
    PublicKey65 signing_public_key{};
    PublicKey65 wrapping_public_key{};
    friend bool operator==(const DevicePublicKeys&, const DevicePublicKeys&) = default;
};

// The bridge: each function takes the label (no NUL inside) and the store mode, fills the
// caller's buffers and answers a status.
class KeyBridge {
public:
    virtual ~KeyBridge() = default;
    virtual std::int32_t keychain_key_public(std::string_view label, std::uint8_t mode, PublicKey65& out,
                                             bool& on_enclave) = 0;
    virtual std::int32_t keychain_key_create(std::string_view label, std::uint8_t mode, PublicKey65& out) = 0;
    // `der` has room for kMaxDerSignature bytes; `der_len` may say more (then it is refused).
    virtual std::int32_t keychain_key_sign(std::string_view label, std::uint8_t mode,
                                           std::span<const std::uint8_t> message,
                                           std::array<std::uint8_t, kMaxDerSignature>& der,
                                           std::size_t& der_len) = 0;
    virtual std::int32_t keychain_key_agree(std::string_view label, std::uint8_t mode, const PublicKey65& peer,
                                            SharedSecret32& out) = 0;
    virtual std::int32_t secret_store(std::string_view label, std::uint8_t mode,
                                      std::span<const std::uint8_t> bytes) = 0;
    virtual std::int32_t secret_add(std::string_view label, std::uint8_t mode,
                                    std::span<const std::uint8_t> bytes) = 0;
    // `out` has room for kMaxStoredSecret bytes.
    virtual std::int32_t secret_read(std::string_view label, std::uint8_t mode, std::span<std::uint8_t> out,
                                     std::size_t& len) = 0;
    virtual std::int32_t secret_delete(std::string_view label, std::uint8_t mode) = 0;
    virtual std::int32_t enclave_available(bool& available) = 0;
    virtual std::int32_t enclave_key_public(std::string_view label, std::uint8_t mode, bool signing,
                                            PublicKey65& out) = 0;
    virtual std::int32_t enclave_key_create(std::string_view label, std::uint8_t mode, bool signing,
                                            PublicKey65& out) = 0;
    virtual std::int32_t enclave_key_sign(std::string_view label, std::uint8_t mode,
                                          std::span<const std::uint8_t> message, Signature64& out) = 0;
    virtual std::int32_t enclave_key_agree(std::string_view label, std::uint8_t mode, const PublicKey65& peer,
                                           SharedSecret32& out) = 0;
    // Which store holds the items ("secret-service", "files", ...), for the developer probe.
    virtual std::string store_name() const = 0;
};

// The stored credential; wiped, over its whole buffer, when dropped.
class StoredCredential {
public:
    StoredCredential() = default;
    explicit StoredCredential(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    StoredCredential(StoredCredential&&) noexcept;
    StoredCredential& operator=(StoredCredential&&) noexcept;
    StoredCredential(const StoredCredential&) = delete;
    StoredCredential& operator=(const StoredCredential&) = delete;
    ~StoredCredential();
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// DER ECDSA signature (SEQUENCE of two INTEGERs) to r ‖ s, each right-aligned in 32 bytes;
// InvalidData for any breach of the strict form.
std::expected<Signature64, DeviceKeyError> der_signature_to_raw(std::span<const std::uint8_t> der);

struct KeyBridgeShared;  // the bridge with its lock

class DeviceKeyHandle {
public:
    const KeyScope& key_scope() const { return scope_; }
    std::expected<DevicePublicKeys, DeviceKeyError> public_keys() const;
    std::expected<Signature64, DeviceKeyError> sign(std::span<const std::uint8_t> message) const;
    std::expected<SharedSecret32, DeviceKeyError> agree(std::span<const std::uint8_t> peer) const;
    // Only on handles from open_credential_keys (Unsupported otherwise).
    std::expected<void, DeviceKeyError> store_credential(std::span<const std::uint8_t> bytes) const;
    std::expected<StoredCredential, DeviceKeyError> load_credential() const;
    std::expected<void, DeviceKeyError> delete_credential() const;

    const std::string& credential_label() const { return credential_label_; }
    const std::string& signing_label() const { return signing_label_; }
    const std::string& wrapping_label() const { return wrapping_label_; }
    const std::string& creation_label() const { return creation_label_; }

private:
    friend class DeviceKeyProvider;
    DeviceKeyHandle() = default;

    struct KeyRead {
        PublicKey65 key{};
        bool software = false;
    };
    std::expected<KeyRead, DeviceKeyError> read_public(const std::string& label, bool signing) const;

    std::shared_ptr<KeyBridgeShared> bridge_;
    KeyScope scope_;
    std::string credential_label_;
    std::string signing_label_;
    std::string wrapping_label_;
    std::string creation_label_;
    std::uint8_t mode_ = 0;
    bool credentials_ = false;
};

class DeviceKeyProvider {
public:
    DeviceKeyProvider(std::shared_ptr<KeyBridge> bridge, std::uint8_t keychain_mode, bool software_keys);

    std::uint8_t keychain_mode() const { return mode_; }
    bool software_keys() const { return software_; }
    std::string store_name() const;

    std::expected<DeviceKeyHandle, DeviceKeyError> open_credential_keys(const KeyScope& scope) const;
    std::expected<DeviceKeyHandle, DeviceKeyError> open_device_keys(const KeyScope& scope) const;
    std::expected<DevicePublicKeys, DeviceKeyError> create_device_keys(const KeyScope& scope) const;
    // The three operations this provider does not offer.
    bool unsupported_flag() const { return false; }
    std::expected<std::array<std::uint8_t, 32>, DeviceKeyError> unsupported_fixed() const;
    std::expected<std::vector<std::uint8_t>, DeviceKeyError> unsupported_bytes() const;

private:
    std::expected<DeviceKeyHandle, DeviceKeyError> open(const KeyScope& scope, bool credentials) const;
    std::shared_ptr<KeyBridgeShared> bridge_;
    std::uint8_t mode_ = 0;
    bool software_ = true;
};

}  // namespace velqa::storenet
