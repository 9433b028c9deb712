// An open TSB container and its life: creating a new one, opening a file at its last whole
// commit (with a password when encrypted), changing its password, closing it.
// A TsbContainer has one owner at a time and is not shared between threads; between
// processes the storage's advisory lock decides who may write.
#pragma once

#include "velqa-tsb/header.hpp"
#include "velqa-tsb/manifest.hpp"
#include "velqa-tsb/page.hpp"
#include "velqa-tsb/storage.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velqa::tsb {

struct OpenReport {
    std::optional<std::uint64_t> damaged_tail_bytes;  // bytes behind the commit used
    std::vector<std::string> warnings;                // texts for the user
};

// The game ids put_stored_record wrote, in order, so a reader that keeps its own view of the
// records (the shelf index) re-reads only those written since it last looked. Position p of
// the whole history is ids[p - base]; past kRecordJournalLimit entries the history is
// dropped and `base` moves on, and a reader behind `base` reads everything again. The
// journal is shared so a reader can tell this container's from another's (a weak pointer).
struct RecordJournal {
    std::uint64_t base = 0;
    std::vector<std::array<std::uint8_t, 16>> ids;
    std::uint64_t end() const { return base + ids.size(); }
};
inline constexpr std::size_t kRecordJournalLimit = 1 << 20;

struct TsbContainer {
    std::unique_ptr<ContainerStorage> storage;
    std::unique_ptr<EntropySource> entropy;
    FileHeader header;
    KeySlotState key_slots;
    std::optional<SecretKey32> data_key;  // encrypted files only; wiped on drop
    bool read_only = false;
    bool tail_cut_pending = false;
    std::uint64_t last_trailer_offset = 0;  // 0: no commit yet
    std::uint64_t append_offset = 4224;
    std::uint64_t next_seg_id = 1;
    CommitManifest manifest;  // of the last commit; the never-committed one in a new file
    OpenReport report;
    std::uint16_t store_version = 0;  // 2 or 3 once the roots are loaded
    std::map<std::string, PageRef> roots;
    DirtyPageTable dirty;
    PageCache page_cache;
    std::shared_ptr<RecordJournal> record_journal = std::make_shared<RecordJournal>();
    // Named trees whose writes are kept here instead of in dirty pages (a bulk import's
    // records and identity entries): the named reads and writes of paged.hpp see them, the
    // file does not until put_held_trees puts each in one pass in key order. A commit
    // meanwhile leaves them out.
    std::map<std::string, std::map<Key, Bytes>, std::less<>> held_trees;

    bool encrypted() const { return data_key.has_value(); }
};

enum class OpenMode : std::uint8_t { Auto, Read, Write };

struct OpenCredentials {
    std::optional<std::string> password;
    OpenCredentials() = default;
    explicit OpenCredentials(std::string_view pw) : password(std::string(pw)) {}
    OpenCredentials(const OpenCredentials&) = default;
    ~OpenCredentials();
};

// Appends the 4,224-byte prologue to an empty store (area B all zeros).
TsbResult<TsbContainer> write_new_container_prologue(std::unique_ptr<ContainerStorage> storage,
                                                     const FileHeader& header, std::optional<SecretKey32> data_key,
                                                     const KeySlotState& slots, std::unique_ptr<EntropySource> entropy);

// A new container with one slot made from `spec`, header version 3, nothing synced.
// `entropy` defaults to the operating system's.
TsbResult<TsbContainer> create_container(std::unique_ptr<ContainerStorage> storage, const KeySlotSpec& spec,
                                         std::unique_ptr<EntropySource> entropy = nullptr);

TsbResult<TsbContainer> open_container(std::unique_ptr<ContainerStorage> storage, const OpenCredentials& creds,
                                       OpenMode mode, std::unique_ptr<EntropySource> entropy = nullptr);

// Result of checking one trailer: a commit, or not valid (the search goes on). Hard errors
// (unknown required feature or critical kind) come back as the error.
struct VerifiedCommit {
    CommitTrailer trailer;
    CommitManifest manifest;
    std::uint64_t offset = 0;
};
TsbResult<std::optional<VerifiedCommit>> verify_commit_trailer(TsbContainer& c, std::uint64_t trailer_offset,
                                                               bool deep);

// Chooses the access mode and finds the last valid commit of a store of `store_len` bytes.
TsbStatus locate_last_commit(TsbContainer& c, std::uint64_t store_len, OpenMode mode);

// Loads the roots record of the last commit into the roots map (paged store, versions 2 and 3).
TsbStatus load_roots_v2(TsbContainer& c);

// Replaces every password slot by one for `new_password`; the data key stays the same.
TsbStatus set_library_password(TsbContainer& c, std::string_view new_password);

// Writes the next generation into the other area, syncs, then the current area, syncs.
TsbStatus rewrite_key_slots(TsbContainer& c, const std::vector<KeySlot>& slots);

}  // namespace velqa::tsb
