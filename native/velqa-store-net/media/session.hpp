// What a lesson video is served from: the media playlist, one object name per segment line,
// the release index the segments are checked against, and the places they can be read from
// (an object reader, a local copy of the lesson's files, download mirrors). The local media
// server's reader threads read segments through `read_media_segment`, several at once;
// mirror downloads are serialised by the session's download lock.
//
// A session is made whole and then only read: what changes while it is in use is its mirror
// cursor, its closed flag, and the flags beside its identity. Bytes are served only when
// they match the release index; a session without one reads no mirrors and no object reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-base/poison_mutex.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/media_job_error.hpp"
#include "velqa-content/media_metadata.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-store-net/service/http_agent.hpp"

namespace velqa::storenet {

// A segment's largest size from a local copy or a mirror.
inline constexpr std::uint64_t kMaxMediaSegment = 32ull * 1024 * 1024;
// The longest segment name that is ever opened or fetched.
inline constexpr std::size_t kMaxSegmentName = 80;

// The agent of mirror downloads (one per session's owner).
inline constexpr AgentLimits kMediaDownloadLimits{std::chrono::seconds(10), std::chrono::seconds(15),
                                                  std::chrono::seconds(10), std::chrono::seconds(120)};

enum class MediaReadError : std::uint8_t {
    NotFound,     // no such segment number
    Unavailable,  // no mirror delivered it
    Closed,       // the session is closed, or its download lock is broken
    Rejected,     // downloads are off and no local source delivered it
};

// The release index: verified object entries, ascending by id.
using ReleaseIndex = std::vector<content::IndexedObject>;

// Given a release entry, the locally stored bytes of that object, or none.
using MediaObjectReader = std::function<std::optional<std::vector<std::uint8_t>>(const content::IndexedObject&)>;

// A lesson's files under root/store/<item id>/<revision>/.
struct MediaLocalCopy {
    std::filesystem::path root;
    std::string item_id;  // canonical upper-case id text
    std::uint32_t revision = 0;
};

// The media jobs' and a session's storing operation's error: velqa-content's (kind 3 stopped,
// 4 ended without a result, 5 no verification data, 7 with code32 13 no verified copy here,
// 9 a storing failure: code 2 session unusable, 3 nothing to store with, 7 connection cut with
// the part kept, 8 the copy failed its check, 11 the copy could not be written).
using MediaJobError = content::MediaJobError;

// A verified copy of an item on this device.
struct StoredCopy {
    std::string item_id;   // canonical text
    std::string video_id;  // canonical text
    std::uint32_t asset_rev = 0;
    std::uint32_t release_revision = 0;
    content::Sha256Digest release_sha256;
    std::uint64_t bytes = 0;
    friend bool operator==(const StoredCopy&, const StoredCopy&) = default;
};

// Progress of a storing operation: done and total bytes, bytes a second, phase 0 (fetching
// the video), 1 (fetching the board data), 2 (verifying the whole).
using MediaStoreProgress = std::function<void(std::uint64_t done, std::uint64_t total, double rate, std::uint8_t phase)>;
class MediaSession;
using MediaStoring = std::function<std::expected<StoredCopy, MediaJobError>(
    MediaSession&, bool allow_network, const MediaStoreProgress&, std::uint64_t now_ms)>;

struct MediaSources {
    std::optional<ReleaseIndex> release;
    MediaObjectReader object_reader;
    std::optional<MediaLocalCopy> local_copy;
    // Base addresses; a segment's address is the base followed by its name. Each must be a
    // valid download base (https, a public host) or http to 127.0.0.1 with a port (a
    // loopback service).
    std::vector<std::string> mirrors;
    std::shared_ptr<const HttpAgent> agent;  // for the mirrors; required with any
    bool network_disabled = false;           // never download
    MediaStoring storing;                    // none: the session cannot be stored
};

// One object from the mirrors, under the download lock; `rejected` when some mirror sent
// bytes that are not the indexed ones.
struct MirrorDownload {
    std::optional<std::vector<std::uint8_t>> bytes;
    bool rejected = false;
};

// Who the session serves, as the lesson's owner names it.
struct MediaIdentity {
    std::string lesson_ref;
    std::uint32_t number = 0;
    content::Ulid item_id{};
    bool holds_release = false;
};

// Why a session can no longer be used.
enum class MediaUnusable : std::uint8_t { Closed = 1, Expired = 2 };

class MediaSession final : public content::MediaSessionSource {
public:
    // Refused (a Vietnamese line): a segment line that is not an object name of the index,
    // mirrors without an index or outside the rule above, mirrors without an agent, an
    // object reader without an index, a local copy whose item id is not canonical.
    static std::expected<std::shared_ptr<MediaSession>, std::string> make(
        std::string playlist, MediaSources sources, MediaIdentity identity = {},
        std::optional<content::Instant> deadline = std::nullopt);

    const std::string& playlist() const { return playlist_; }
    const std::vector<std::string>& segments() const { return segments_; }
    const MediaIdentity& identity() const { return identity_; }
    const std::optional<ReleaseIndex>& release() const { return sources_.release; }

    bool closed() const { return closed_.load(std::memory_order_acquire); }
    // None while usable at `now`.
    std::optional<MediaUnusable> unusable(content::Instant now) const;
    std::optional<content::MediaSessionSnapshot> media_session_state() const override;

    // Set when the local copy delivered bytes that failed the check; the download worker
    // clears it after storing a good copy.
    bool copy_failed() const { return copy_failed_.load(std::memory_order_acquire); }
    void clear_copy_failed() { copy_failed_.store(false, std::memory_order_release); }
    std::atomic<bool> ready{false};
    std::atomic<bool> status{false};

    // The mirror that last delivered a segment.
    std::size_t mirror_cursor();

    // Where in the video (ms, from the playlist's durations) the earliest segment starts that
    // no source delivered at its last read; none while every read segment was served. A
    // player skips such a segment, so playback past it was not watched.
    std::optional<std::uint32_t> refused_from_ms() const;

    MediaSession(std::string playlist, std::vector<std::string> segments, MediaSources sources,
                 MediaIdentity identity, std::optional<content::Instant> deadline);

private:
    friend std::expected<std::vector<std::uint8_t>, MediaReadError> read_media_segment(MediaSession&, std::uint64_t);
    friend std::optional<std::vector<std::uint8_t>> fetch_segment_from_mirrors(MediaSession&, std::string_view);
    friend void close_media_session(MediaSession&);
    friend MirrorDownload download_media_object(MediaSession&, std::string_view);
    friend std::expected<StoredCopy, MediaJobError> store_media_session(MediaSession&, bool, const MediaStoreProgress&,
                                                                        std::uint64_t);
    std::optional<std::vector<std::uint8_t>> fetch_mirrors(std::string_view name, bool* rejected);
    std::expected<std::vector<std::uint8_t>, MediaReadError> read_sources(std::uint64_t n);
    bool accepts(std::string_view name, std::span<const std::uint8_t> bytes) const;

    std::string playlist_;
    std::vector<std::string> segments_;
    MediaSources sources_;
    MediaIdentity identity_;
    std::optional<content::Instant> deadline_;
    std::shared_ptr<content::MediaSessionShared> shared_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> copy_failed_{false};
    base::PoisonMutex download_lock_;
    std::size_t cursor_ = 0;  // under download_lock_
    std::vector<std::uint32_t> starts_ms_;  // one per segment
    mutable std::mutex refused_lock_;
    std::set<std::size_t> refused_;  // under refused_lock_
};

// The trimmed non-empty lines of a playlist that do not begin with "#", in order.
std::vector<std::string> media_segment_lines(std::string_view playlist);
// Where each of those segments starts, in ms: the sum of the "#EXTINF:" durations before it
// (an unreadable duration counts 0).
std::vector<std::uint32_t> media_segment_starts_ms(std::string_view playlist);

// The object id an object name stands for: exactly the first two characters of the lower-case
// id text, "/", then that text. None for any other form.
std::optional<content::Ulid> object_id_of_name(std::string_view name);
// The object name of an id.
std::string object_name_of(const content::Ulid& id);

// Segment n from the object reader, the local copy or the mirrors, whichever first gives
// bytes the release index accepts (any bytes without an index).
std::expected<std::vector<std::uint8_t>, MediaReadError> read_media_segment(MediaSession& session, std::uint64_t n);
// The first mirror from the cursor on that delivers accepted bytes; moves the cursor there.
// Call with the download lock held (`read_media_segment` does).
std::optional<std::vector<std::uint8_t>> fetch_segment_from_mirrors(MediaSession& session, std::string_view name);
// An object for storing, through the same mirrors and cursor as the segments. Nothing when
// the session is closed or its lock broken.
MirrorDownload download_media_object(MediaSession& session, std::string_view name);
// The session's storing operation (9/2 closed, 9/3 none).
std::expected<StoredCopy, MediaJobError> store_media_session(MediaSession& session, bool allow_network,
                                                             const MediaStoreProgress& progress, std::uint64_t now_ms);
// Every later read fails with Closed; the session's guard state turns inactive and its
// notifier is called. Idempotent.
void close_media_session(MediaSession& session);

// A valid download base, or "http://127.0.0.1:<port>/" with a path of the same rules.
bool is_media_mirror_url(std::string_view url);

}  // namespace velqa::storenet
