// What the account host and the account worker say to each other: the commands the host
// sends (each with the account generation it was made in) and the events the worker posts
// back, each stamped with the generation it was produced under when it belongs to one.
// Plain values that own their texts; the worker and the host each hold their own copies.
#pragma once

#include "velqa-base/channel.hpp"
#include "velqa-store/device_commands.hpp"
#include "velqa-store/store_snapshot.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace velqa::store {

// --- the store requests -------------------------------------------------------------------

struct FetchCatalog {
    std::optional<std::uint64_t> since;
    std::optional<std::string> after;  // the cursor text, sent as it stands
    std::optional<std::string> etag;   // of the catalog held, for If-None-Match
    friend bool operator==(const FetchCatalog&, const FetchCatalog&) = default;
};
struct FetchProgress {
    friend bool operator==(const FetchProgress&, const FetchProgress&) = default;
};
struct OpenAsset {
    std::string item_id;
    friend bool operator==(const OpenAsset&, const OpenAsset&) = default;
};
struct SaveProgress {
    std::string item_id;
    std::uint32_t position_ms = 0;
    bool completed = false;
    std::uint64_t updated_ms = 0;
    friend bool operator==(const SaveProgress&, const SaveProgress&) = default;
};
struct FetchStoreFiles {
    std::string item_id;
    std::uint32_t revision = 0;
    std::vector<std::string> names;    // relative file names, fetched in this order
    std::vector<std::string> mirrors;  // base addresses, tried in turn
    friend bool operator==(const FetchStoreFiles&, const FetchStoreFiles&) = default;
};
struct RemoveStoreRevision {
    std::string item_id;
    std::uint32_t revision = 0;
    friend bool operator==(const RemoveStoreRevision&, const RemoveStoreRevision&) = default;
};
using StoreRequestKind =
    std::variant<FetchCatalog, FetchProgress, OpenAsset, SaveProgress, FetchStoreFiles, RemoveStoreRevision>;

// --- the commands -------------------------------------------------------------------------

struct StoreRequest {
    std::optional<std::string> user_id;  // the account the request was made for
    StoreRequestKind request;
    std::uint64_t generation = 0;
};
struct EnsureGuest {
    std::uint64_t generation = 0;
};
struct DeleteAccount {
    std::optional<std::string> user_id;
    std::uint64_t generation = 0;
};
struct SignOut {
    std::optional<std::string> user_id;
    std::uint64_t generation = 0;
};
struct Shutdown {};

// SHA-256 of account.json (over its public selection encoding when it parses as an account),
// account-deleted.json, identity/pending.json and account-signed-out.json; none for a file
// that is absent.
struct IdentityDigests {
    std::array<std::optional<std::array<std::uint8_t, 32>>, 4> slots;
    friend bool operator==(const IdentityDigests&, const IdentityDigests&) = default;
};

// The sign-in purposes, in the worker's order: "signin", "upgrade", "reauth", "link".
inline constexpr std::uint8_t kPurposeSignIn = 0;
inline constexpr std::uint8_t kPurposeUpgrade = 1;
inline constexpr std::uint8_t kPurposeReauth = 2;
inline constexpr std::uint8_t kPurposeLink = 3;
inline constexpr std::uint8_t kProviderGoogle = 0;

// A begun sign-in: the service's challenge and the PKCE verifier behind it, carried by the
// host through the browser step. Secrets are wiped when it goes.
struct PendingSignIn {
    std::string code_verifier;
    std::string challenge_id;
    std::string nonce;
    std::int64_t expires_ms = 0;
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t started_ms = 0;
    std::uint64_t window_ms = 0;  // the challenge's life as measured at the start
    std::uint8_t provider = 0;
    std::uint8_t purpose = 0;
    std::uint64_t generation = 0;
    IdentityDigests digests;
    std::optional<std::string> access_token;         // purposes 1-3
    std::optional<std::array<std::uint8_t, 16>> user;  // purposes 2 and 3
    PendingSignIn() = default;
    PendingSignIn(PendingSignIn&&) noexcept = default;
    PendingSignIn& operator=(PendingSignIn&&) noexcept = default;
    ~PendingSignIn();
};
// group 0: no cached token for "link"; 1: the begin step (code 0 with the service error's
// kind as detail, 1-4); 2: the account is not as required (the account error's kind as code).
struct BeginSignInError {
    std::uint32_t group = 0;
    std::uint32_t code = 0;
    std::uint32_t detail = 0;
    friend bool operator==(const BeginSignInError&, const BeginSignInError&) = default;
};
using BeginSignInReply = std::expected<PendingSignIn, BeginSignInError>;

struct BeginSignIn {
    std::shared_ptr<base::Channel<BeginSignInReply>> reply;  // one message
    std::optional<std::string> user_id;
    std::uint64_t generation = 0;
    IdentityDigests digests;
    std::uint8_t provider = kProviderGoogle;
    std::uint8_t purpose = kPurposeSignIn;
};

// The tokens of a finished browser sign-in, for the worker to make a device-bound account of.
struct CompleteSignIn {
    std::string service_id;
    std::string display_name;
    std::string access_token;
    std::chrono::steady_clock::time_point access_deadline;
    std::int64_t access_expires_ms = 0;
    std::string refresh_token;
    std::array<std::uint8_t, 16> user_id{};
    std::uint64_t generation = 0;
    IdentityDigests digests_before;
    CompleteSignIn() = default;
    CompleteSignIn(const CompleteSignIn&) = default;
    CompleteSignIn& operator=(const CompleteSignIn&) = default;
    CompleteSignIn(CompleteSignIn&&) noexcept = default;
    CompleteSignIn& operator=(CompleteSignIn&&) noexcept = default;
    ~CompleteSignIn();
};

// In the worker's order; new commands join at the end.
using AccountCommand = std::variant<StoreRequest, EnsureGuest, DeleteAccount, SignOut, Shutdown, BeginSignIn,
                                    CompleteSignIn, DeviceJob, StartDeviceLink, PollDeviceLink, LinkRequest>;

// --- the events ---------------------------------------------------------------------------

struct DeletionOutcome {
    enum class Kind : std::uint8_t { Deleted, SessionEnded, DeletionPending, NothingToDelete, Failed };
    Kind kind = Kind::NothingToDelete;
    std::string message;  // Failed only: the Vietnamese text for the user
    bool notice = false;  // Failed only: whether the interface shows it as a notice
    friend bool operator==(const DeletionOutcome&, const DeletionOutcome&) = default;
};

// `cut`: the reply was longer than 2 MiB and `body` holds only its start; readers refuse it.
struct CatalogFetched {
    std::string body;
    std::uint16_t status = 0;
    bool cut = false;
    friend bool operator==(const CatalogFetched&, const CatalogFetched&) = default;
};
struct ProgressFetched {
    std::string body;
    std::uint16_t status = 0;
    bool cut = false;
    friend bool operator==(const ProgressFetched&, const ProgressFetched&) = default;
};
struct ProgressSaved {
    std::string item_id;
    std::uint64_t updated_ms = 0;
    bool ok = false;
    friend bool operator==(const ProgressSaved&, const ProgressSaved&) = default;
};
struct AssetOpened {
    std::optional<std::uint64_t> retry_after;  // seconds
    std::string item_id;
    std::string body;
    std::uint16_t status = 0;
    bool cut = false;
    friend bool operator==(const AssetOpened&, const AssetOpened&) = default;
};
struct StoreFileReady {
    std::string item_id;
    std::uint32_t revision = 0;
    std::string name;
    friend bool operator==(const StoreFileReady&, const StoreFileReady&) = default;
};
struct StoreFileFailed {
    std::string item_id;
    std::uint32_t revision = 0;
    friend bool operator==(const StoreFileFailed&, const StoreFileFailed&) = default;
};
struct AccountReady {
    std::string user_id;
    friend bool operator==(const AccountReady&, const AccountReady&) = default;
};
// Why the account left: a sign-out asked for here, or the service refusing the session of a
// plain account or of this device (removed from the account, or a session it no longer knows).
enum class SignOutReason : std::uint8_t { Asked, SessionRefused, DeviceRefused };
struct SignOutFinished {
    bool refused = false;
    std::uint8_t detail = 0;
    SignOutReason reason = SignOutReason::Asked;
    friend bool operator==(const SignOutFinished&, const SignOutFinished&) = default;
};
// `stage` is kSignInCompleted when everything completed; otherwise the stage that stopped it.
inline constexpr std::uint32_t kSignInCompleted = 0xFFFF'FFFF;
struct SignInFinished {
    std::uint32_t stage = kSignInCompleted;
    std::uint32_t kind = 0;
    std::uint32_t detail = 0;
    std::uint16_t status = 0;  // the HTTP status of a service error that stopped it, else 0
    bool failed() const { return stage != kSignInCompleted; }
    friend bool operator==(const SignInFinished&, const SignInFinished&) = default;
};
struct DeletionFinished {
    DeletionOutcome outcome;
    friend bool operator==(const DeletionFinished&, const DeletionFinished&) = default;
};

using AccountEventKind = std::variant<CatalogFetched, ProgressFetched, ProgressSaved, AssetOpened, StoreFileReady,
                                      StoreFileFailed, AccountReady, SignOutFinished, SignInFinished, DeletionFinished>;

// One message of the event channel: absent generation for events valid under any account.
struct AccountEvent {
    std::optional<std::uint64_t> generation;
    AccountEventKind event;
};

// --- store state owners -------------------------------------------------------------------

// What recovery at start (or at a reload of the account) worked out from the disk: the owner
// the state belongs to (none: the anonymous owner), the state to hold in memory (none when
// nothing usable was found), and whether some file that should have read did not.
struct AccountProfiles {
    std::optional<std::string> owner;
    std::optional<StoreSnapshot> snapshot;
    bool damaged = false;
};

// Store state held only in memory until the disk takes it. `unmerged`: progress-only states
// still to be merged into their owner's profile; `copied`: owners whose entry is also on disk
// as a "recovered" copy; `unowned`: anonymous progress still to be set aside. After every
// flush each owner in `copied` is a key of `unmerged`.
struct PendingAccountState {
    std::map<std::string, StoreSnapshot, std::less<>> unmerged;
    std::set<std::string, std::less<>> copied;
    std::optional<StoreSnapshot> unowned;
};

// Something is held only in memory: anonymous progress, or an unmerged owner without a copy.
bool has_unsaved_account_state(const PendingAccountState& pending);

}  // namespace velqa::store
