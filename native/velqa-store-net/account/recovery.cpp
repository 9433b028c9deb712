/*
 * Works out which store state to load from what the disk holds, and saves progress made while
 * signed out. recover_account_profiles settles the owner, takes that owner's profile or falls back
 * to the shared snapshot, and last removes or replaces progress if the owner is blocked or signed
 * out. Read failures set one `damaged` flag passed through the helpers; for a known owner it also
 * rules out the shared fallback. The lock is taken once at the top, and the helpers rely on it.
 */
#include "velqa-store-net/account/recovery.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "velqa-base/utf8.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/account/profiles.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

// The owner's "recovered" copies in ascending byte order of their paths; `damaged` set when
// the folder or an entry cannot be read.
std::vector<fs::path> recovered_copy_paths(const fs::path& root, std::string_view owner_digest, bool& damaged) {
    const fs::path dir = root / kProfilesDirName;
    struct stat st {};
    if (const int err = look_at_profile_path(dir, st); err == ENOENT) return {};
    else if (err != 0 || !S_ISDIR(st.st_mode)) {
        damaged = true;
        return {};
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        damaged = true;
        return {};
    }
    const std::string prefix = "recovered-" + std::string(owner_digest) + "-";
    std::vector<fs::path> out;
    for (;;) {
        // readdir returns null both at the end and on failure; clearing errno before the call is
        // what tells the two apart.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) damaged = true;
            break;
        }
        const std::string_view name = e->d_name;
        if (!base::validate_utf8(name)) continue;
        // The 5 is the length of ".json". At least one character must stand between prefix and
        // suffix, so a name made of just those two parts is passed over.
        if (name.starts_with(prefix) && name.ends_with(".json") && name.size() > prefix.size() + 5)
            out.push_back(dir / std::string(name));
    }
    ::closedir(d);
    // readdir promises no order, yet order counts: the first good copy supplies the catalog when
    // there is no profile, and among entries with equal times the first one merged stays.
    std::ranges::sort(out, [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return out;
}

bool same_progress(const store::StoreSnapshot& a, const store::StoreSnapshot& b) { return a.progress == b.progress; }

// Step 6 of the recovery: the profile with every good copy merged in.
std::optional<store::StoreSnapshot> recover_full(const fs::path& root, std::string_view owner, bool& damaged) {
    std::optional<ProfileFile> profile;
    if (auto read = read_profile_file(root, profile_file_path(root, owner)); read)
        profile = std::move(*read);
    else
        damaged = true;
    const std::string digest = sha256_b64url(owner);
    std::optional<store::StoreSnapshot> working;
    if (profile) working = profile->snapshot;
    for (const fs::path& path : recovered_copy_paths(root, digest, damaged)) {
        struct stat st {};
        if (look_at_profile_path(path, st) != 0 || !S_ISREG(st.st_mode)) {
            damaged = true;  // "recovery is not a regular file"
            continue;
        }
        auto bytes = read_profile_bytes(path);
        // The name must carry the hash of the bytes just read, so a copy cut short or changed
        // after it was written is left out of the merge.
        if (!bytes || path.filename().string() != "recovered-" + digest + "-" + sha256_b64url(*bytes) + ".json") {
            damaged = true;  // unreadable, or "recovery digest mismatch"
            continue;
        }
        auto copy = store::parse_store_snapshot(*bytes);
        if (!copy) {
            damaged = true;
            continue;
        }
        if (!working) working = catalog_only_snapshot(*copy);
        merge_progress(*working, *copy);
    }
    // The profile is not rewritten here, but its bytes are kept now because a later save of the
    // merged state may replace it.
    if (profile && working && !same_progress(*working, profile->snapshot)) {
        if (!write_profile_copy(root, "prior", owner, profile->bytes)) {
            damaged = true;  // the prior profile is not safe yet: keep it as it is
            return profile->snapshot;
        }
    }
    return working;
}

// Step 8: the snapshot older versions kept for everyone, when its owner allows.
std::optional<store::StoreSnapshot> shared_snapshot(const fs::path& root, const std::optional<std::string>& owner,
                                                    bool blocked, bool& damaged) {
    // A record naming no owner matches everyone. If it names "a" while "b" is the owner, or cannot
    // be read, there is no match and the result is the catalog part without progress.
    bool owner_match = false;
    if (auto named = read_snapshot_owner(root); !named)
        damaged = true;
    else
        owner_match = !*named || (owner && **named == *owner);
    const fs::path path = root / std::string(kLegacySnapshotName);
    struct stat st {};
    if (const int err = look_at_profile_path(path, st); err == ENOENT) return std::nullopt;
    auto bytes = read_profile_bytes(path);
    if (!bytes) {
        damaged = true;
        return std::nullopt;
    }
    auto snapshot = store::parse_store_snapshot(*bytes);
    if (!snapshot) {
        damaged = true;
        return std::nullopt;
    }
    if (owner_match && !blocked) return std::move(*snapshot);
    return catalog_only_snapshot(*snapshot);
}

}  // namespace

store::AccountProfiles recover_account_profiles(const fs::path& root) {
    store::AccountProfiles out;
    auto lock = take_account_state_lock(root);
    if (!lock) {
        out.damaged = true;
        return out;
    }
    const std::optional<DeletionMarker> deletion = read_account_deleted_marker(root);
    auto account = read_account_json(root);
    if (!account) {
        out.damaged = true;
        return out;
    }
    if (*account)
        out.owner = (*account)->user_id;
    else if (deletion && deletion->user_id)
        out.owner = deletion->user_id;
    const bool signed_out = signed_out_marker_exists(root);
    // A deletion marker blocks when it is both Deleted and confirmed and an owner is known; in
    // another state it leaves the progress in use.
    const bool blocked =
        signed_out || (out.owner && deletion && deletion->state == DeletionState::Deleted && deletion->confirmed);

    bool to_shared = !out.owner;
    if (out.owner) {
        if (!*account || blocked) {
            // Without an account file, or when blocked, the profile is read as it stands.
            // Recovered copies are not merged, so no "prior" copy is written on this path.
            if (auto read = read_profile_file(root, profile_file_path(root, *out.owner)); !read)
                out.damaged = true;
            else if (*read)
                out.snapshot = std::move((*read)->snapshot);
        } else {
            out.snapshot = recover_full(root, *out.owner, out.damaged);
        }
        const bool device_bound = *account && (*account)->secure.has_value();
        // The shared snapshot stands in when nothing was found and nothing went wrong. Damaged
        // state must not be hidden behind it, and an account with `secure` set does not get it
        // either.
        to_shared = !out.snapshot && !out.damaged && !device_bound;
    }
    if (to_shared) out.snapshot = shared_snapshot(root, out.owner, blocked, out.damaged);
    if (blocked && out.snapshot) out.snapshot = catalog_only_snapshot(*out.snapshot);
    // Must follow the line above, which would otherwise strip the signed-out progress again.
    if (signed_out) apply_signed_out_progress(out, root);
    return out;
}

void apply_signed_out_progress(store::AccountProfiles& profiles, const fs::path& root) {
    std::optional<store::StoreSnapshot> kept;
    if (auto read = read_profile_file(root, root / kProfilesDirName / kSignedOutProgressName); !read) {
        profiles.damaged = true;
    } else if (*read) {
        kept = catalog_only_snapshot((*read)->snapshot);
        merge_progress(*kept, (*read)->snapshot);
    }
    profiles.owner.reset();
    if (!profiles.snapshot) {
        profiles.snapshot = std::move(kept);
        return;
    }
    profiles.snapshot = catalog_only_snapshot(*profiles.snapshot);
    if (kept) merge_progress(*profiles.snapshot, *kept);
}

std::expected<void, std::string> save_signed_out_progress(const SignedOutScope& scope,
                                                          const store::StoreSnapshot& snapshot) {
    auto lock = take_account_state_lock(scope.state_root);
    if (!lock) return std::unexpected(lock.error());
    // The marker is looked up while the lock is held, so another lock holder cannot change it
    // between this check and the write.
    if (scope.account_selected || scope.deletion_running != 0 || scope.account_phase != kAccountPhaseSignedOut ||
        !signed_out_marker_exists(scope.state_root))
        return std::unexpected(std::string("anonymous playback scope is not selected"));
    if (!read_account_json(scope.state_root)) return std::unexpected(std::string("account metadata unavailable"));
    return write_signed_out_progress(scope.state_root, snapshot);
}

std::expected<void, std::string> write_signed_out_progress(const fs::path& root, const store::StoreSnapshot& snapshot) {
    store::StoreSnapshot kept = catalog_only_snapshot(snapshot);
    merge_progress(kept, snapshot);
    const fs::path path = root / kProfilesDirName / kSignedOutProgressName;
    auto existing = read_profile_file(root, path);
    // An existing file that cannot be read stops the save before it would be overwritten. In the
    // merge below, equal times keep the snapshot's entry.
    if (!existing) return std::unexpected(existing.error());
    if (*existing) merge_progress(kept, (*existing)->snapshot);
    auto bytes = store::serialize_store_state(kept);
    if (!bytes) return std::unexpected(bytes.error());
    return write_private_state_file(path, *bytes);
}

}  // namespace velqa::storenet
