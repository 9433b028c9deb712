/*
 * Implements the key bridge on Linux: P-256 keys and small secrets are kept as items either in the
 * desktop's Secret Service or in private files, and OpenSSL does the key work in this process.
 * Each key or secret call first settles which store holds the label's scope, then loads the item
 * from it, so a private key is in memory only for the length of one call. With the automatic
 * choice, a small record file per scope fixes that decision, and it must exist before the scope's
 * first item is made. Both stores answer the same status numbers, and new items are added
 * exclusively, so concurrent creators see a duplicate instead of overwriting each other.
 */
#include "velqa-store-net/identity/key_bridge_linux.hpp"

#include <fcntl.h>
// The item-path calls: a look-up without an item object per match (each costs round trips).
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "velqa-base/file_io.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

// A stored item: a key (scalar and point), a secret (claim, credential), or (files only) the
// record of which store holds a key scope's items.
enum class ItemClass : std::uint8_t { Key, Secret, StoreRecord };

// 97 bytes: the big-endian scalar at offsets 0 to 31, then the uncompressed point at 32 to 96.
// Reading and writing key items both depend on this layout, so changing it makes stored keys
// unreadable.
inline constexpr std::size_t kKeyItemBytes = 32 + 65;

// Bytes that are wiped, over the whole buffer, when they go.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    WipedBytes() = default;
    // Not copyable, so passing an item around by reference never leaves a second buffer that also
    // needs wiping.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { base::secure_wipe(bytes); }
};

// Where items are kept: 0 or a status.
class ItemStore {
public:
    virtual ~ItemStore() = default;
    // `out` holds the item only when the answer is 0; after a failure its content means nothing.
    virtual std::int32_t get(ItemClass c, std::string_view label, WipedBytes& out) = 0;
    // Exclusive: a label that is already taken answers Duplicate and the stored item stays as it
    // was.
    virtual std::int32_t add(ItemClass c, std::string_view label, std::span<const std::uint8_t> bytes) = 0;
    // Creates the item or replaces the one under that label.
    virtual std::int32_t put(ItemClass c, std::string_view label, std::span<const std::uint8_t> bytes) = 0;
    virtual std::int32_t remove(ItemClass c, std::string_view label) = 0;
    virtual std::string name() const = 0;
};

// --- files --------------------------------------------------------------------------------

class FileItemStore final : public ItemStore {
public:
    // Only the path is built here; the folder is checked, and made if missing, by each operation
    // through ready().
    explicit FileItemStore(fs::path identity_dir) : dir_(std::move(identity_dir) / "keys") {}

    std::int32_t get(ItemClass c, std::string_view label, WipedBytes& out) override {
        if (const std::int32_t st = ready()) return st;
        const fs::path path = item_path(c, label);
        // O_NOFOLLOW makes a link in the item's place fail instead of being followed, and
        // O_NONBLOCK keeps the open from hanging on a FIFO; fstat below then refuses whatever is
        // not a regular file. Only a missing file is NotFound. Other open failures are Decode, so
        // they are not mistaken for a free label.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT ? kKeyStatusNotFound : kKeyStatusDecode;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 ||
            st.st_size > off_t(kMaxStoredSecret)) {
            ::close(fd);
            return kKeyStatusDecode;
        }
        // One byte more than the limit, so a file that grew after fstat is noticed: 8193 bytes
        // read means too long, 8192 is still accepted. The full size is allocated at once, so the
        // loop never reallocates and leaves no unwiped copy behind.
        out.bytes.assign(kMaxStoredSecret + 1, 0);
        std::size_t got = 0;
        while (got < out.bytes.size()) {
            const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ::close(fd);
        // The size is judged again by what was really read, since the file may have changed since
        // fstat.
        if (got < 1 || got > kMaxStoredSecret) return kKeyStatusDecode;
        out.bytes.resize(got);
        return 0;
    }

    std::int32_t add(ItemClass c, std::string_view label, std::span<const std::uint8_t> bytes) override {
        return publish(c, label, bytes, false);
    }
    std::int32_t put(ItemClass c, std::string_view label, std::span<const std::uint8_t> bytes) override {
        return publish(c, label, bytes, true);
    }

    std::int32_t remove(ItemClass c, std::string_view label) override {
        if (const std::int32_t st = ready()) return st;
        // A missing item answers NotFound, so a repeated delete can be told from one refused by
        // the file system.
        if (::unlink(item_path(c, label).c_str()) != 0) return errno == ENOENT ? kKeyStatusNotFound : kKeyStatusNoAccess;
        flush_dir();
        return 0;
    }

    std::string name() const override { return "files"; }

private:
    // The file name is a hash of the class and the label, so characters in a label such as "/"
    // can't affect the path and its length doesn't matter. The same label gives different names
    // for a key, a secret and a store record.
    fs::path item_path(ItemClass c, std::string_view label) const {
        base::Sha256 h;
        // The lengths are given explicitly because a string_view made from the bare literal would
        // stop before the NUL. That NUL is hashed as a separator between the class word and the
        // label.
        h.update(c == ItemClass::Key      ? std::string_view("key\0", 4)
                 : c == ItemClass::Secret ? std::string_view("secret\0", 7)
                                          : std::string_view("store\0", 6));
        h.update(label);
        const auto d = h.digest();
        const char* kind = c == ItemClass::Key ? "key-" : c == ItemClass::Secret ? "secret-" : "store-";
        return dir_ / (kind + content::encode_b64url(d) + ".item");
    }

    // The folder, made 0700 when missing; a link, another type or a folder open to others is
    // refused.
    std::int32_t ready() const {
        // lstat, not stat, so a link to a folder is seen as a link and fails the S_ISDIR test
        // below.
        struct stat st {};
        if (::lstat(dir_.c_str(), &st) != 0) {
            if (errno != ENOENT || base::make_folders(dir_) != 0) return kKeyStatusNoAccess;
            // Looked at again after creation, so the type and mode checks below apply to the
            // folder that is really there.
            if (::lstat(dir_.c_str(), &st) != 0) return kKeyStatusNoAccess;
        }
        // Any group or other permission bit refuses the folder: 0700 & 077 is 0 and passes, while
        // 0750 & 077 is 050 and is NoAccess.
        if (!S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0) return kKeyStatusNoAccess;
        return 0;
    }

    // Syncs the folder itself, because the fsync of a file does not cover its directory entry;
    // without this a new or removed name could be undone by a power loss.
    void flush_dir() const {
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

    // Written whole to a temporary, then linked (exclusive) or renamed (replacing) into place.
    std::int32_t publish(ItemClass c, std::string_view label, std::span<const std::uint8_t> bytes, bool replace) {
        if (const std::int32_t st = ready()) return st;
        const auto random = random_nonzero_u128();
        if (!random) return kKeyStatusNotAvailable;
        // The temporary sits in the same folder as the target because link and rename work only
        // within one file system. The random name keeps concurrent writers apart.
        const fs::path temp = dir_ / (".item-" + content::encode_b64url(*random) + ".tmp");
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return kKeyStatusNoAccess;
        std::size_t done = 0;
        bool ok = true;
        // write may take only part of the bytes or be interrupted by a signal, so the loop goes on
        // from `done` until all are written.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            done += std::size_t(n);
        }
        // The data is synced before the item gets its final name, so after a crash that name does
        // not point at half-written content.
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        const fs::path target = item_path(c, label);
        std::int32_t status = ok ? 0 : kKeyStatusNoAccess;
        // link fails with EEXIST when the target exists, which makes the check and the creation
        // one atomic step, across processes too. A rename here would silently replace the other
        // writer's item.
        if (ok && !replace && ::link(temp.c_str(), target.c_str()) != 0)
            status = errno == EEXIST ? kKeyStatusDuplicate : kKeyStatusNoAccess;
        // rename swaps the item in one step: a reader sees the old content or the new, never a
        // mixture. The unlink that follows then finds no temporary, which does no harm; after a
        // link or a failure it removes it.
        if (ok && replace && ::rename(temp.c_str(), target.c_str()) != 0) status = kKeyStatusNoAccess;
        ::unlink(temp.c_str());
        if (status == 0) flush_dir();
        return status;
    }

    fs::path dir_;
};

// --- the Secret Service -------------------------------------------------------------------

const SecretSchema* key_schema(ItemClass c) {
    // Static because libsecret is handed pointers to these schemas. The value-initialised array
    // leaves the attribute after "account" with a null name, which ends the list. With
    // SECRET_SCHEMA_NONE the schema name takes part in matching, so a key and a secret with the
    // same label stay separate items.
    static const std::array<SecretSchema, 2> schemas = [] {
        std::array<SecretSchema, 2> s{};
        for (std::size_t i = 0; i < 2; ++i) {
            s[i].name = i == 0 ? "org.tarsu.DeviceKey" : "org.tarsu.DeviceSecret";
            s[i].flags = SECRET_SCHEMA_NONE;
            s[i].attributes[0].name = "label";
            s[i].attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
            s[i].attributes[1].name = "account";
            s[i].attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        }
        return s;
    }();
    return &schemas[c == ItemClass::Key ? 0 : 1];
}

// Takes ownership of the error and frees it, so callers must not use it afterwards. A null error,
// meaning a call that failed without a reason, answers NotAvailable. A locked store gets its own
// status, so it isn't confused with an absent item.
std::int32_t secret_status_of(GError* error) {
    if (!error) return kKeyStatusNotAvailable;
    const bool locked = error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
    g_error_free(error);
    return locked ? kKeyStatusInteractionNotAllowed : kKeyStatusNotAvailable;
}

// Keeps items in the session's Secret Service. It does not ask for an unlock: a locked item or
// collection is reported as InteractionNotAllowed. The identity folder is used only for the lock
// file that serialises writers.
class SecretServiceItemStore final : public ItemStore {
public:
    explicit SecretServiceItemStore(fs::path identity_dir) : identity_dir_(std::move(identity_dir)) {}

    std::int32_t get(ItemClass c, std::string_view label, WipedBytes& out) override {
        // service() returns a reference, so every way out of this method after the null check has
        // to release it.
        SecretService* s = service();
        if (!s) return kKeyStatusNotAvailable;
        const std::string key(label);
        // A key item's path from an earlier look-up saves the search (keys are never removed
        // or replaced, so a path names its key for good); a path that no longer answers
        // (locked, removed by hand) is forgotten and the search decides. Secrets change, so
        // they are always searched.
        if (const auto path = c == ItemClass::Key ? remembered(key) : std::nullopt) {
            // Any failure here falls through to the full search, so a stale path costs one extra
            // call and never decides the answer.
            if (read_value(s, path->c_str(), out) == 0) {
                g_object_unref(s);
                return 0;
            }
            forget(key);
        }
        std::string label_text;
        GHashTable* attrs = attributes(label, label_text);
        gchar** unlocked = nullptr;
        gchar** locked = nullptr;
        GError* error = nullptr;
        std::int32_t status = 0;
        if (!secret_service_search_for_dbus_paths_sync(s, key_schema(c), attrs, nullptr, &unlocked, &locked, &error)) {
            status = secret_status_of(error);
        } else if (!unlocked || !unlocked[0]) {
            // A match that is only locked must not read as NotFound, or a caller would go on to
            // create a second key beside the one it can't open.
            status = locked && locked[0] ? kKeyStatusInteractionNotAllowed : kKeyStatusNotFound;
        } else {
            status = read_value(s, unlocked[0], out);
            // Remembered only after a successful read, so the map holds only paths that have
            // answered with a value.
            if (status == 0 && c == ItemClass::Key) remember(key, unlocked[0]);
        }
        g_strfreev(unlocked);
        g_strfreev(locked);
        g_hash_table_unref(attrs);
        g_object_unref(s);
        return status;
    }

    std::int32_t add(ItemClass c, std::string_view label, std::span<const std::uint8_t> bytes) override {
        // `lock` lives until the method returns, so the look-up and the creation both happen while
        // it is held. This matters because the service accepts a second item with equal
        // attributes; the look-up is what turns a taken label into Duplicate.
        auto lock = open_private_lock_file(identity_dir_, "key-store.lock");
        if (!lock) return kKeyStatusNoAccess;
        GList* items = nullptr;
        const std::int32_t found = search(c, label, false, items);
        if (found == 0) {
            g_list_free_full(items, g_object_unref);
            return kKeyStatusDuplicate;
        }
        // Only a clear NotFound allows a creation. After a failed search it is unknown whether the
        // label is taken.
        if (found != kKeyStatusNotFound) return found;
        return create(c, label, bytes);
    }

    std::int32_t put(ItemClass c, std::string_view label, std::span<const std::uint8_t> bytes) override {
        // The same lock file as in add, so an add and a put for one label can't both find nothing
        // and both create an item.
        auto lock = open_private_lock_file(identity_dir_, "key-store.lock");
        if (!lock) return kKeyStatusNoAccess;
        GList* items = nullptr;
        const std::int32_t found = search(c, label, false, items);
        if (found == kKeyStatusNotFound) return create(c, label, bytes);
        if (found != 0) return found;
        // search answered 0, which guarantees at least one entry. The value is changed in place on
        // the existing item, so its path and attributes stay the same.
        auto* item = static_cast<SecretItem*>(items->data);
        std::int32_t status = 0;
        if (secret_item_get_locked(item)) {
            status = kKeyStatusInteractionNotAllowed;
        } else {
            SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                                  gssize(bytes.size()), "application/octet-stream");
            GError* error = nullptr;
            if (!secret_item_set_secret_sync(item, value, nullptr, &error)) status = secret_status_of(error);
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
        return status;
    }

    std::int32_t remove(ItemClass c, std::string_view label) override {
        GList* items = nullptr;
        // Asks for all matches, so no duplicate under the label is left to be found after the
        // delete.
        if (const std::int32_t st = search(c, label, true, items)) return st;
        std::int32_t status = 0;
        // A first pass over the whole list before anything is deleted: one locked match leaves all
        // items in place instead of removing only some. The deleting pass then stops at its first
        // failure and returns that status.
        for (GList* l = items; l && status == 0; l = l->next)
            if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) status = kKeyStatusInteractionNotAllowed;
        for (GList* l = items; l && status == 0; l = l->next) {
            GError* error = nullptr;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error))
                status = secret_status_of(error);
        }
        g_list_free_full(items, g_object_unref);
        return status;
    }

    std::string name() const override { return "secret-service"; }

private:
    static std::int32_t read_value(SecretService* s, const char* path, WipedBytes& out) {
        GError* error = nullptr;
        SecretValue* value = secret_service_get_secret_for_dbus_path_sync(s, path, nullptr, &error);
        // A null value without an error means the service answered but gave no secret, which
        // counts as bad data and not as an outage.
        if (!value) return error ? secret_status_of(error) : kKeyStatusDecode;
        gsize len = 0;
        const gchar* data = secret_value_get(value, &len);
        std::int32_t status = 0;
        if (len < 1 || len > kMaxStoredSecret) {
            status = kKeyStatusDecode;
        } else {
            // Reserving the limit first means the assign below fits without growing the buffer, as
            // in the file store.
            out.bytes.reserve(kMaxStoredSecret);
            out.bytes.assign(data, data + len);
        }
        secret_value_unref(value);
        return status;
    }

    // Returns a copy of the path, so the caller can use it after the lock is released even if
    // another thread erases the entry.
    std::optional<std::string> remembered(const std::string& key) {
        std::lock_guard guard(paths_lock_);
        const auto it = paths_.find(key);
        if (it == paths_.end()) return std::nullopt;
        return it->second;
    }
    void remember(const std::string& key, const char* path) {
        std::lock_guard guard(paths_lock_);
        paths_[key] = path;
    }
    void forget(const std::string& key) {
        std::lock_guard guard(paths_lock_);
        paths_.erase(key);
    }

    // The table has no free functions and only borrows its strings. `label_text` therefore belongs
    // to the caller and must stay alive and unchanged until the table is released.
    static GHashTable* attributes(std::string_view label, std::string& label_text) {
        label_text.assign(label);
        GHashTable* a = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(a, const_cast<char*>("label"), label_text.data());
        g_hash_table_insert(a, const_cast<char*>("account"), const_cast<char*>(kSecretAccount.data()));
        return a;
    }

    // The caller owns the returned reference. The error detail is dropped; a null result is all
    // callers see, and they answer NotAvailable.
    static SecretService* service() {
        GError* error = nullptr;
        SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!s && error) g_error_free(error);
        return s;
    }

    // Not found when nothing matches; otherwise `items` holds at least one.
    std::int32_t search(ItemClass c, std::string_view label, bool all, GList*& items) {
        SecretService* s = service();
        if (!s) return kKeyStatusNotAvailable;
        std::string label_text;
        GHashTable* attrs = attributes(label, label_text);
        GError* error = nullptr;
        // Without SECRET_SEARCH_ALL at most one match comes back. No unlock flag is passed, so the
        // item may be locked and callers that need its value or want to delete it must check.
        items = secret_service_search_sync(s, key_schema(c), attrs, all ? SECRET_SEARCH_ALL : SECRET_SEARCH_NONE,
                                           nullptr, &error);
        g_hash_table_unref(attrs);
        g_object_unref(s);
        if (error) {
            // A failed search leaves `items` null, so callers free the list only after a 0 answer.
            g_list_free_full(items, g_object_unref);
            items = nullptr;
            return secret_status_of(error);
        }
        return items ? 0 : kKeyStatusNotFound;
    }

    std::int32_t create(ItemClass c, std::string_view label, std::span<const std::uint8_t> bytes) {
        SecretService* s = service();
        if (!s) return kKeyStatusNotAvailable;
        GError* error = nullptr;
        SecretCollection* collection =
            secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        g_object_unref(s);
        // Null without an error means that no collection has the default alias; there is then
        // nowhere to put the item.
        if (!collection) return error ? secret_status_of(error) : kKeyStatusNotAvailable;
        // Checked before the item is built, so a locked collection gives a plain status.
        if (secret_collection_get_locked(collection)) {
            g_object_unref(collection);
            return kKeyStatusInteractionNotAllowed;
        }
        std::string label_text;
        GHashTable* attrs = attributes(label, label_text);
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes.data()), gssize(bytes.size()),
                                              "application/octet-stream");
        const std::string shown = "Tarsu " + std::string(label);
        // SECRET_ITEM_CREATE_NONE does not replace an equal item, so callers must already have
        // searched under the lock.
        SecretItem* item = secret_item_create_sync(collection, key_schema(c), attrs, shown.c_str(), value,
                                                   SECRET_ITEM_CREATE_NONE, nullptr, &error);
        secret_value_unref(value);
        g_hash_table_unref(attrs);
        g_object_unref(collection);
        if (!item) return secret_status_of(error);
        g_object_unref(item);
        return 0;
    }

    fs::path identity_dir_;
    std::mutex paths_lock_;
    std::map<std::string, std::string> paths_;  // key label -> item path
};

// An unset or empty bus address answers false at once, without any attempt to reach a bus.
bool secret_service_answers() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return false;
    GError* error = nullptr;
    // Opening a session is a call the service must answer.
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    if (!s) return false;
    g_object_unref(s);
    return true;
}

// --- P-256 keys with OpenSSL --------------------------------------------------------------

struct PkeyFree {
    // The OpenSSL free functions used by these three deleters accept null.
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// A writable array because the OSSL_PARAM constructor takes a non-const char pointer. The size 0
// passed with it makes OpenSSL measure the string itself.
char kGroupName[] = "prime256v1";

// A key from its point (and scalar, for a private key); none when OpenSSL refuses it.
Pkey p256_from(std::span<const std::uint8_t> point, const std::uint8_t* scalar) {
    // The scalar goes to OpenSSL as a native-endian integer.
    std::array<std::uint8_t, 32> native{};
    // Items hold the scalar big-endian; reversing it gives the order of a little-endian machine. A
    // scalar of 1, stored as 31 zero bytes and then 01, becomes 01 followed by 31 zero bytes.
    if (scalar) std::reverse_copy(scalar, scalar + 32, native.begin());
    OSSL_PARAM params[4];
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0);
    params[1] = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()),
                                                  point.size());
    // For a public key the list ends here, so OpenSSL never sees a private-key parameter; the
    // entry after it is then unused.
    params[2] = scalar ? OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, native.data(), native.size())
                       : OSSL_PARAM_construct_end();
    params[3] = OSSL_PARAM_construct_end();
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    const bool made = ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                      EVP_PKEY_fromdata(ctx.get(), &raw, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
    // Wiped only after EVP_PKEY_fromdata, because params[2] points into this buffer, and before
    // any return, so a refused key leaves no copy here either.
    base::secure_wipe(native.data(), native.size());
    Pkey key(raw);
    if (!made || !key) return nullptr;
    // Importing the numbers is not enough. The pairwise check confirms that the scalar really
    // yields the stored point, and the public check confirms that a peer's point is a valid one on
    // the curve.
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    const int ok = scalar ? EVP_PKEY_pairwise_check(check.get()) : EVP_PKEY_public_check(check.get());
    if (!check || ok != 1) return nullptr;
    return key;
}

// The key item's private key; a status when it is missing or not a key.
std::int32_t load_key(ItemStore& store, std::string_view label, Pkey& key, PublicKey65& point) {
    WipedBytes item;
    if (const std::int32_t st = store.get(ItemClass::Key, label, item)) return st;
    // The length is tested first, so that reading byte 32 stays in bounds. That byte is the first
    // of the point, and 0x04 marks the uncompressed form.
    if (item.bytes.size() != kKeyItemBytes || item.bytes[32] != 0x04) return kKeyStatusDecode;
    // `point` is filled before the key is checked, so callers may use it only when the answer is
    // 0.
    std::copy(item.bytes.begin() + 32, item.bytes.end(), point.begin());
    key = p256_from(point, item.bytes.data());
    return key ? 0 : kKeyStatusDecode;
}

// A new key as an item: the scalar and the point.
std::int32_t new_key_item(WipedBytes& item, PublicKey65& point) {
    Pkey key(EVP_EC_gen(kGroupName));
    if (!key) return kKeyStatusNotAvailable;
    std::size_t len = 0;
    // The exported point must be exactly 65 bytes and uncompressed, the same form load_key
    // demands, so an item that couldn't be read back is not produced.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &len) != 1 ||
        len != point.size() || point[0] != 0x04)
        return kKeyStatusDecode;
    BIGNUM* scalar = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1) return kKeyStatusDecode;
    item.bytes.assign(kKeyItemBytes, 0);
    // Pads on the left to a fixed 32 bytes. A scalar that happens to need only 31 bytes gets one
    // leading zero; without the padding it would be shifted and the item would hold a different
    // key.
    const int wrote = BN_bn2binpad(scalar, item.bytes.data(), 32);
    // The clearing variant, because this is a separate copy of the private scalar; it runs before
    // the result is tested so the failing path frees it too.
    BN_clear_free(scalar);
    if (wrote != 32) return kKeyStatusDecode;
    std::copy(point.begin(), point.end(), item.bytes.begin() + 32);
    return 0;
}

// These two names are what a store record contains, and they must equal what the stores' name()
// returns; otherwise a record just written would be refused as Decode.
constexpr std::string_view kSecretServiceName = "secret-service";
constexpr std::string_view kFilesName = "files";

// The key scope a label belongs to: the label up to its last "." (a scope's credential label
// is its prefix, its keys and claim the prefix and a word).
std::string_view scope_of_label(std::string_view label) {
    // The dot is kept in the result, so all labels of a scope map to one string: "a.b.signing"
    // gives "a.b.", and "a.b." itself also gives "a.b.". A label without a dot is its own scope.
    const std::size_t dot = label.rfind('.');
    return dot == std::string_view::npos ? label : label.substr(0, dot + 1);
}

// The store mode argument is ignored throughout; the choice given at construction and the scope
// records decide where an item lives.
class LinuxKeyBridge final : public KeyBridge {
public:
    LinuxKeyBridge(fs::path identity_dir, KeyStoreChoice choice) : identity_dir_(std::move(identity_dir)), choice_(choice) {}

    std::int32_t keychain_key_public(std::string_view label, std::uint8_t, PublicKey65& out,
                                     bool& on_enclave) override {
        Pkey key;
        on_enclave = false;
        ItemStore* store = nullptr;
        if (const std::int32_t st = store_for(ItemClass::Key, label, false, store)) return st;
        // Loads and checks the whole key pair even though only the point is wanted, so a damaged
        // item fails here and not first at signing.
        return load_key(*store, label, key, out);
    }

    std::int32_t keychain_key_create(std::string_view label, std::uint8_t, PublicKey65& out) override {
        ItemStore* store = nullptr;
        if (const std::int32_t st = store_for(ItemClass::Key, label, true, store)) return st;
        Pkey key;
        PublicKey65 seen{};
        // An existing item that can't be read returns its own status and is not replaced; only
        // NotFound leads on to a new key.
        const std::int32_t found = load_key(*store, label, key, seen);
        if (found == 0) return kKeyStatusDuplicate;
        if (found != kKeyStatusNotFound) return found;
        WipedBytes item;
        if (const std::int32_t st = new_key_item(item, out)) return st;
        // The add is exclusive as well, so a creator that gets in after the check above still
        // leads to Duplicate here. `out` then already holds the point of the discarded key, so it
        // counts only with status 0.
        return store->add(ItemClass::Key, label, item.bytes);
    }

    std::int32_t keychain_key_sign(std::string_view label, std::uint8_t, std::span<const std::uint8_t> message,
                                   std::array<std::uint8_t, kMaxDerSignature>& der, std::size_t& der_len) override {
        Pkey key;
        PublicKey65 point{};
        ItemStore* store = nullptr;
        if (const std::int32_t st = store_for(ItemClass::Key, label, false, store)) return st;
        if (const std::int32_t st = load_key(*store, label, key, point)) return st;
        MdCtx md(EVP_MD_CTX_new());
        // In: the room available; out: the length written. DER lengths vary: at most, each INTEGER
        // has 33 bytes (a leading 00 when the top bit is set) plus a 2-byte header, and 2 + 35 +
        // 35 = 72 with the SEQUENCE header, which is kMaxDerSignature.
        std::size_t len = der.size();
        if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
            EVP_DigestSign(md.get(), der.data(), &len, message.data(), message.size()) != 1)
            return kKeyStatusDecode;
        if (len < 1 || len > der.size()) return kKeyStatusDecode;
        der_len = len;
        return 0;
    }

    std::int32_t keychain_key_agree(std::string_view label, std::uint8_t, const PublicKey65& peer,
                                    SharedSecret32& out) override {
        // The peer's point is checked before any store is asked, so a bad peer answers Param
        // whether or not the device key exists.
        const Pkey peer_key = p256_from(peer, nullptr);
        if (!peer_key) return kKeyStatusParam;
        Pkey key;
        PublicKey65 point{};
        ItemStore* store = nullptr;
        if (const std::int32_t st = store_for(ItemClass::Key, label, false, store)) return st;
        if (const std::int32_t st = load_key(*store, label, key, point)) return st;
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        std::size_t len = out.size();
        if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer_key.get(), 1) != 1)
            return kKeyStatusParam;
        // The raw ECDH result for P-256 is the shared point's x coordinate, always 32 bytes;
        // another length is refused. No key derivation is applied to it here.
        if (EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != out.size()) return kKeyStatusDecode;
        return 0;
    }

    std::int32_t secret_store(std::string_view label, std::uint8_t, std::span<const std::uint8_t> bytes) override {
        // The same bounds the stores apply when reading, 1 to 8192 bytes, so a secret that is
        // accepted here can also be read back.
        if (bytes.empty() || bytes.size() > kMaxStoredSecret) return kKeyStatusParam;
        ItemStore* store = nullptr;
        if (const std::int32_t st = store_for(ItemClass::Secret, label, true, store)) return st;
        return store->put(ItemClass::Secret, label, bytes);
    }

    std::int32_t secret_add(std::string_view label, std::uint8_t, std::span<const std::uint8_t> bytes) override {
        if (bytes.empty() || bytes.size() > kMaxStoredSecret) return kKeyStatusParam;
        ItemStore* store = nullptr;
        if (const std::int32_t st = store_for(ItemClass::Secret, label, true, store)) return st;
        // Unlike secret_store this never replaces: of several callers adding the same label, one
        // gets 0 and the others get Duplicate.
        return store->add(ItemClass::Secret, label, bytes);
    }

    std::int32_t secret_read(std::string_view label, std::uint8_t, std::span<std::uint8_t> out,
                             std::size_t& len) override {
        WipedBytes item;
        ItemStore* store = nullptr;
        if (const std::int32_t st = store_for(ItemClass::Secret, label, false, store)) return st;
        if (const std::int32_t st = store->get(ItemClass::Secret, label, item)) return st;
        // Checked before the copy, so a caller's buffer that is too small gets Decode and stays
        // untouched; `len` is set only on success.
        if (item.bytes.empty() || item.bytes.size() > out.size()) return kKeyStatusDecode;
        std::copy(item.bytes.begin(), item.bytes.end(), out.begin());
        len = item.bytes.size();
        return 0;
    }

    std::int32_t secret_delete(std::string_view label, std::uint8_t) override {
        ItemStore* store = nullptr;
        // Passed as not creating, so deleting something that doesn't exist writes no store record
        // and simply gets NotFound from the store.
        if (const std::int32_t st = store_for(ItemClass::Secret, label, false, store)) return st;
        return store->remove(ItemClass::Secret, label);
    }

    // There is no enclave on this platform, and that is an answer, not a failure. Looking up an
    // enclave key below says NotFound, as for any absent item, while operations that would need
    // one say NotAvailable.
    std::int32_t enclave_available(bool& available) override {
        available = false;
        return 0;
    }
    std::int32_t enclave_key_public(std::string_view, std::uint8_t, bool, PublicKey65&) override {
        return kKeyStatusNotFound;
    }
    std::int32_t enclave_key_create(std::string_view, std::uint8_t, bool, PublicKey65&) override {
        return kKeyStatusNotAvailable;
    }
    std::int32_t enclave_key_sign(std::string_view, std::uint8_t, std::span<const std::uint8_t>,
                                  Signature64&) override {
        return kKeyStatusNotAvailable;
    }
    std::int32_t enclave_key_agree(std::string_view, std::uint8_t, const PublicKey65&, SharedSecret32&) override {
        return kKeyStatusNotAvailable;
    }

    // Where a new scope's items go.
    std::string store_name() const override { return preferred().name(); }

private:
    // The bus is asked at the first call, so a provider that is never used never asks the
    // session bus anything.
    bool bus_answers() const {
        // The answer is fixed for this bridge's lifetime, so a bus that comes up later isn't
        // noticed by it. An explicit Secret Service choice counts as answering without a test; if
        // the service is then absent, its own calls return NotAvailable.
        std::call_once(asked_, [this] {
            bus_ = choice_ == KeyStoreChoice::SecretService ||
                   (choice_ == KeyStoreChoice::Automatic && secret_service_answers());
        });
        return bus_;
    }
    ItemStore& preferred() const {
        if (bus_answers()) return secret_service_;
        return files_;
    }

    // The store that holds the label's scope. Automatically, each scope keeps the store its
    // items were first found or made in, recorded under identity/keys/ before the first of
    // them is made: a pair in the Secret Service is never replaced by a second one in files
    // because the bus did not answer this run (Unavailable instead), and a pair in files is
    // found again once a bus answers. Without a record the Secret Service (when it answers)
    // is asked first, then the files; the first find is recorded.
    std::int32_t store_for(ItemClass c, std::string_view label, bool creating, ItemStore*& out) const {
        // With an explicit choice the records are neither read nor written.
        if (choice_ != KeyStoreChoice::Automatic) {
            out = &preferred();
            return 0;
        }
        const std::string_view scope = scope_of_label(label);
        WipedBytes record;
        std::int32_t st = files_.get(ItemClass::StoreRecord, scope, record);
        if (st == 0) return recorded_store(record, out);
        // An unreadable record stops here. Treating it as absent could place the scope in the
        // other store and split it.
        if (st != kKeyStatusNotFound) return st;
        WipedBytes probe;
        ItemStore* found = nullptr;
        if (bus_answers()) {
            st = secret_service_.get(c, label, probe);
            // Locked or failing: its status stands; the files are not a second home.
            if (st != 0 && st != kKeyStatusNotFound) {
                // No record is written in this case. The caller repeats its call on this store and
                // gets the actual status from it.
                out = &secret_service_;
                return 0;
            }
            if (st == 0) found = &secret_service_;
        }
        if (!found && files_.get(c, label, probe) == 0) found = &files_;
        // A mere look-up that finds nothing records nothing, so asking for a missing key doesn't
        // tie its scope to a store. The preferred store then gives the NotFound itself.
        if (!found && !creating) {
            out = &preferred();
            return 0;
        }
        // Example: creating "a.signing" with no record and no bus picks the files and records
        // "files" for "a.". If the bus answers on the next run, "a.wrapping" still goes to the
        // files, so the pair stays together.
        ItemStore& chosen = found ? *found : preferred();
        const std::string name = chosen.name();
        st = files_.add(ItemClass::StoreRecord, scope,
                        std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
        if (st == kKeyStatusDuplicate) {  // another process recorded it first
            // The other process's record wins over the choice made here, so both put the scope's
            // items in the same store.
            if ((st = files_.get(ItemClass::StoreRecord, scope, record)) != 0) return st;
            return recorded_store(record, out);
        }
        if (st != 0) return st;
        out = &chosen;
        return 0;
    }

    std::int32_t recorded_store(const WipedBytes& record, ItemStore*& out) const {
        const std::string_view name(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
        if (name == kFilesName) {
            out = &files_;
            return 0;
        }
        if (name != kSecretServiceName) return kKeyStatusDecode;
        // The items are known to be in the Secret Service, so falling back to files would make an
        // existing key look missing; NotAvailable tells the caller to treat it as an outage.
        if (!bus_answers()) return kKeyStatusNotAvailable;
        out = &secret_service_;
        return 0;
    }

    // Must stay declared before the two stores: members are initialised in declaration order, and
    // both stores copy this path.
    fs::path identity_dir_;
    KeyStoreChoice choice_;
    mutable std::once_flag asked_;
    mutable bool bus_ = false;
    // Mutable because the const look-up methods hand out non-const references to the stores, whose
    // operations change them.
    mutable FileItemStore files_{identity_dir_};
    mutable SecretServiceItemStore secret_service_{identity_dir_};
};

}  // namespace

// Building the bridge only stores paths: no folder is made and no bus is asked until the first
// call that needs one.
std::shared_ptr<KeyBridge> new_linux_key_bridge(const fs::path& identity_dir, KeyStoreChoice choice) {
    return std::make_shared<LinuxKeyBridge>(identity_dir, choice);
}

std::shared_ptr<DeviceKeyProvider> new_linux_key_provider(const fs::path& state_root, KeyStoreChoice choice) {
    auto bridge = new_linux_key_bridge(state_root / std::string(kIdentityDirName), choice);
    bool enclave = false;
    // The status is not looked at: `enclave` starts false, so a failure would also leave the
    // provider on software keys. On this bridge the result is always software keys, with store
    // mode 0.
    bridge->enclave_available(enclave);
    return std::make_shared<DeviceKeyProvider>(std::move(bridge), 0, !enclave);
}

}  // namespace velqa::storenet
