/*
 * Hands out the segments of one playlist by number: a read tries the object cache, then a local
 * copy, then the mirrors, and moves on when the bytes are missing or do not match the release
 * index. Playlist and sources are checked once when the session is made, so later code can rely on
 * indexed segment names and valid mirror addresses. Mirror downloads run one at a time under
 * download_lock_, which also guards cursor_; refused_lock_ guards the numbers of segments that
 * could not be had. Closing sets a flag that readers test before they start and again once bytes
 * arrive, so a result that lands during a close is dropped.
 */
#include "velqa-store-net/media/session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>

#include "velqa-base/store_path.hpp"
#include "velqa-content/download_location.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {
namespace {

// The result is a view into the input, so it lives no longer than the playlist text; a line of
// whitespace alone gives an empty view.
std::string_view media_trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    const std::size_t a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// At most kMaxMediaSegment + 1 bytes of the file; none for an open or read error.
std::optional<std::vector<std::uint8_t>> read_local_segment(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::uint8_t block[65536];
    bool failed = false;
    while (out.size() <= kMaxMediaSegment) {
        // The loop condition keeps this at 1 or more. The one byte allowed past the limit lets the
        // caller tell an oversized file from one of exactly kMaxMediaSegment bytes.
        const std::size_t want = std::min<std::size_t>(sizeof block, kMaxMediaSegment + 1 - out.size());
        const ssize_t got = ::read(fd, block, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        out.insert(out.end(), block, block + got);
    }
    ::close(fd);
    // What was read before the error is dropped, so a partial segment is not mistaken for a short
    // file.
    if (failed) return std::nullopt;
    return out;
}

// One spelling per port: "8080" passes, "080", "0", "+80" and "65536" do not. The five-digit limit
// keeps the sum at 99999 or less, so it cannot overflow.
bool canonical_port(std::string_view p) {
    if (p.empty() || p.size() > 5 || p.front() == '0') return false;
    unsigned v = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    return v >= 1 && v <= 65535;
}

}  // namespace

bool is_media_mirror_url(std::string_view url) {
    if (content::is_valid_download_base_url(url)) return true;
    if (!url.starts_with(kLocalAddressPrefix)) return false;
    // After the prefix must come a port and then a slash: "8080/media/" splits into port "8080"
    // and path "/media/". Without a slash the address is refused.
    const std::string_view rest = url.substr(kLocalAddressPrefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !canonical_port(rest.substr(0, slash))) return false;
    // The path must pass the same rules as a public base's: judged under a stand-in host.
    return content::is_valid_download_base_url("https://loopback.example" + std::string(rest.substr(slash)));
}

// Must pick lines by the same rule as media_segment_starts_ms, since both results are indexed by
// the same segment number. Trimming takes off the "\r" of CRLF text, so
// "#EXTM3U\r\na.ts\r\n\r\nb.ts" gives "a.ts" and "b.ts".
std::vector<std::string> media_segment_lines(std::string_view playlist) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= playlist.size();) {
        const std::size_t nl = playlist.find('\n', at);
        const std::size_t end = nl == std::string_view::npos ? playlist.size() : nl;
        const std::string_view line = media_trim(playlist.substr(at, end - at));
        if (!line.empty() && line.front() != '#') out.emplace_back(line);
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return out;
}

// A segment starts where the durations before it add up. "#EXTINF:4.5,", "a", "#EXTINF:6,", "b",
// "c" gives 0, 4500 and 10500.
std::vector<std::uint32_t> media_segment_starts_ms(std::string_view playlist) {
    constexpr std::string_view kInf = "#EXTINF:";
    std::vector<std::uint32_t> out;
    double at_s = 0, pending_s = 0;
    for (std::size_t at = 0; at <= playlist.size();) {
        const std::size_t nl = playlist.find('\n', at);
        const std::size_t end = nl == std::string_view::npos ? playlist.size() : nl;
        const std::string_view line = media_trim(playlist.substr(at, end - at));
        if (line.starts_with(kInf)) {
            const std::string_view v = line.substr(kInf.size());
            double d = 0;
            const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
            // The number must end the line or be followed by a comma: "4.5,title" counts as 4.5,
            // "4.5x" as 0. The end test comes first so ptr is not read past the text. Zero,
            // negative, NaN and huge values also become 0, which keeps the sum finite and the
            // starts from going backwards.
            pending_s = ec == std::errc() && (ptr == v.data() + v.size() || *ptr == ',') && d > 0 && d < 1e6 ? d : 0;
        } else if (!line.empty() && line.front() != '#') {
            // Clamped before the cast, so a very long playlist stays at the largest value instead
            // of wrapping round to a small one.
            out.push_back(std::uint32_t(std::min(std::llround(at_s * 1000.0), (long long)UINT32_MAX)));
            at_s += pending_s;
            // A duration is spent on one segment; a following segment with no #EXTINF of its own
            // adds nothing.
            pending_s = 0;
        }
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return out;
}

std::optional<content::Ulid> object_id_of_name(std::string_view name) {
    // 29 is two characters, a slash and the 26 characters of a ULID.
    if (name.size() != 29 || name[2] != '/') return std::nullopt;
    const std::string_view text = name.substr(3);
    const auto id = content::parse_ulid(text);
    // Formatting the parsed id must give back the same text and the same path, so an object has
    // one accepted name and a wrong two-character folder is refused.
    if (!id || content::format_ulid(*id, true) != text || content::ulid_object_path(text) != name)
        return std::nullopt;
    return *id;
}

std::string object_name_of(const content::Ulid& id) { return content::ulid_object_path(content::format_ulid(id, true)); }

MediaSession::MediaSession(std::string playlist, std::vector<std::string> segments, MediaSources sources,
                           MediaIdentity identity, std::optional<content::Instant> deadline)
    : playlist_(std::move(playlist)),
      segments_(std::move(segments)),
      sources_(std::move(sources)),
      identity_(std::move(identity)),
      deadline_(deadline),
      shared_(std::make_shared<content::MediaSessionShared>()),
      starts_ms_(media_segment_starts_ms(playlist_)) {
    // Keeps one start per segment, so a segment number is a valid index here too; if starts were
    // lacking, the last one would be repeated.
    starts_ms_.resize(segments_.size(), starts_ms_.empty() ? 0 : starts_ms_.back());
}

std::expected<std::shared_ptr<MediaSession>, std::string> MediaSession::make(std::string playlist, MediaSources sources,
                                                                             MediaIdentity identity,
                                                                             std::optional<content::Instant> deadline) {
    std::vector<std::string> segments = media_segment_lines(playlist);
    if (segments.empty()) return std::unexpected("danh sách phát không có đoạn video nào");
    // With an index, every segment must be listed in it. The binary search needs the index
    // ascending by id; a name that does not parse searches for a default id, and the !id test then
    // refuses it before the id is used.
    if (sources.release) {
        for (const std::string& name : segments) {
            const auto id = object_id_of_name(name);
            const auto& index = *sources.release;
            const auto it = std::lower_bound(index.begin(), index.end(), id.value_or(content::Ulid{}),
                                             [](const content::IndexedObject& o, const content::Ulid& k) { return o.id < k; });
            if (!id || it == index.end() || it->id != *id)
                return std::unexpected("đoạn video \"" + name + "\" không có trong chỉ mục phát hành");
        }
    } else {
        // Without an index, accepts() lets any bytes through, so only the local copy may serve
        // such a session.
        if (!sources.mirrors.empty()) return std::unexpected("không tải video từ máy chủ khi thiếu chỉ mục phát hành");
        if (sources.object_reader) return std::unexpected("kho đối tượng cần chỉ mục phát hành");
    }
    for (const std::string& m : sources.mirrors)
        if (!is_media_mirror_url(m)) return std::unexpected("địa chỉ tải video không hợp lệ: " + m);
    if (!sources.mirrors.empty() && !sources.agent) return std::unexpected("thiếu kết nối tải video");
    if (sources.local_copy && !content::parse_canonical_ulid(sources.local_copy->item_id))
        return std::unexpected("mã bài học của bản sao cục bộ không hợp lệ");
    return std::make_shared<MediaSession>(std::move(playlist), std::move(segments), std::move(sources),
                                          std::move(identity), deadline);
}

// Closed wins over expired, and the deadline instant itself already counts as expired.
std::optional<MediaUnusable> MediaSession::unusable(content::Instant now) const {
    if (closed()) return MediaUnusable::Closed;
    if (deadline_ && now >= *deadline_) return MediaUnusable::Expired;
    return std::nullopt;
}

std::optional<content::MediaSessionSnapshot> MediaSession::media_session_state() const {
    return content::MediaSessionSnapshot{shared_, deadline_};
}

std::size_t MediaSession::mirror_cursor() {
    // Waits for a running mirror download, because cursor_ is written under this lock.
    auto guard = download_lock_.lock();
    return cursor_;
}

std::optional<std::uint32_t> MediaSession::refused_from_ms() const {
    std::lock_guard lock(refused_lock_);
    if (refused_.empty()) return std::nullopt;
    // In range because only numbers that passed the segment count check enter refused_. With
    // starts 0, 4500, 10500 and only segment 1 refused, the answer is 4500.
    return starts_ms_[*refused_.begin()];
}

bool MediaSession::accepts(std::string_view name, std::span<const std::uint8_t> bytes) const {
    if (!sources_.release) return true;
    const auto id = object_id_of_name(name);
    return id && content::verify_indexed_object(*sources_.release, *id, bytes).has_value();
}

void close_media_session(MediaSession& session) {
    // The exchange lets one caller through, so repeated or concurrent closes run the notifier at
    // most once.
    if (session.closed_.exchange(true, std::memory_order_release)) return;
    session.shared_->active.store(false, std::memory_order_release);
    std::shared_ptr<const std::function<void()>> notifier;
    {
        std::lock_guard lock(session.shared_->notifier_mutex);
        notifier = session.shared_->notifier;
    }
    // Called after the mutex is released, so the callback may take it itself; the local pointer
    // keeps the function alive if the shared one is replaced meanwhile.
    if (notifier && *notifier) (*notifier)();
}

// Takes no lock itself: the caller must hold download_lock_, as read_sources does.
std::optional<std::vector<std::uint8_t>> fetch_segment_from_mirrors(MediaSession& session, std::string_view name) {
    return session.fetch_mirrors(name, nullptr);
}

std::optional<std::vector<std::uint8_t>> MediaSession::fetch_mirrors(std::string_view name, bool* rejected) {
    // The root, item and revision are placeholders; only the verdict on the name matters, reached
    // before it is appended to a mirror address.
    if (!base::join_store_path("/", "x", 0, name)) return std::nullopt;  // the name rules of stored files
    const auto& mirrors = sources_.mirrors;
    if (mirrors.empty() || !sources_.agent) return std::nullopt;
    for (std::size_t k = 0; k < mirrors.size(); ++k) {
        // Starts at the mirror that last worked and goes round once: with three mirrors and
        // cursor_ 2 the order is 2, 0, 1.
        const std::size_t i = (cursor_ + k) % mirrors.size();
        HttpRequest request{"GET", mirrors[i] + std::string(name), {}, std::nullopt};
        auto body = check_ok_content_length(*sources_.agent, request, kMaxMediaSegment);
        if (!body) continue;
        if (!accepts(name, *body)) {
            // Stays set even if a later mirror delivers the right bytes, so it can be true beside
            // a successful download.
            if (rejected) *rejected = true;
            continue;
        }
        cursor_ = i;
        return body;
    }
    return std::nullopt;
}

MirrorDownload download_media_object(MediaSession& session, std::string_view name) {
    MirrorDownload out;
    if (session.closed()) return out;
    auto guard = session.download_lock_.lock();
    if (session.download_lock_.poisoned()) return out;
    out.bytes = session.fetch_mirrors(name, &out.rejected);
    // A close during the transfer drops the bytes, while the rejected flag is kept.
    if (session.closed()) out.bytes.reset();
    return out;
}

std::expected<StoredCopy, MediaJobError> store_media_session(MediaSession& session, bool allow_network,
                                                             const MediaStoreProgress& progress, std::uint64_t now_ms) {
    if (session.closed()) return std::unexpected(MediaJobError{9, 2, 0});
    if (!session.sources_.storing) return std::unexpected(MediaJobError{9, 3, 0});
    return session.sources_.storing(session, allow_network, progress, now_ms);
}

std::expected<std::vector<std::uint8_t>, MediaReadError> read_media_segment(MediaSession& session, std::uint64_t n) {
    // Read before refused_lock_ is taken, so a slow download does not hold up refused_from_ms.
    auto out = session.read_sources(n);
    // A closed session or a number past the list says nothing of what the player skipped.
    if (out || out.error() == MediaReadError::Unavailable || out.error() == MediaReadError::Rejected) {
        // A later successful read of the same number takes it off the refused list again.
        std::lock_guard lock(session.refused_lock_);
        if (out)
            session.refused_.erase(std::size_t(n));
        else
            session.refused_.insert(std::size_t(n));
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, MediaReadError> MediaSession::read_sources(std::uint64_t n) {
    MediaSession& session = *this;
    if (session.closed()) return std::unexpected(MediaReadError::Closed);
    if (n >= session.segments_.size()) return std::unexpected(MediaReadError::NotFound);
    const std::string& name = session.segments_[n];
    const auto& src = session.sources_;
    auto verified = [&](std::vector<std::uint8_t> bytes) -> std::expected<std::vector<std::uint8_t>, MediaReadError> {
        if (session.closed()) return std::unexpected(MediaReadError::Closed);
        return bytes;
    };

    if (src.release && src.object_reader) {
        if (const auto id = object_id_of_name(name)) {
            const auto it = std::lower_bound(src.release->begin(), src.release->end(), *id,
                                             [](const content::IndexedObject& o, const content::Ulid& k) { return o.id < k; });
            if (it != src.release->end() && it->id == *id) {
                auto bytes = src.object_reader(*it);
                // A missing or mismatched object falls through to the local copy, and then to the
                // mirrors if the network is allowed.
                if (bytes && session.accepts(name, *bytes)) return verified(std::move(*bytes));
                // Offline the copy was listed whole: an object that does not read back whole
                // means the copy is damaged, not that the connection failed.
                if (src.network_disabled) session.copy_failed_.store(true, std::memory_order_release);
            }
        }
    }
    if (src.local_copy) {
        if (const auto path = base::join_store_path(src.local_copy->root, src.local_copy->item_id, src.local_copy->revision, name)) {
            auto bytes = read_local_segment(*path);
            // An absent, empty or oversized file is passed over without marking the copy as
            // failed; only content that does not match the index sets copy_failed_.
            if (bytes && !bytes->empty() && bytes->size() <= kMaxMediaSegment) {
                if (session.accepts(name, *bytes)) return verified(std::move(*bytes));
                session.copy_failed_.store(true, std::memory_order_release);
            }
        }
    }
    if (src.network_disabled) return std::unexpected(MediaReadError::Rejected);
    // Held until the function returns, so waiting readers fetch in turn and share the cursor.
    auto guard = session.download_lock_.lock();
    if (session.download_lock_.poisoned()) return std::unexpected(MediaReadError::Closed);
    auto bytes = fetch_segment_from_mirrors(session, name);
    // Tested before the result, so a download that fails while the session closes reports Closed
    // and is not recorded as refused.
    if (session.closed()) return std::unexpected(MediaReadError::Closed);
    if (!bytes) return std::unexpected(MediaReadError::Unavailable);
    return std::move(*bytes);
}

}  // namespace velqa::storenet
