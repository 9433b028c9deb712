// The local media server of one lesson video: an HTTP server on 127.0.0.1 and a port the
// system picks, answering only loopback peers that know its 43-character path token, with
// the rewritten media playlist and the session's segments. One request per connection, no
// keep-alive, heads of at most 8 KiB within 2 s, browser requests refused.
//
// Threads: one accept thread ("tarsu-media-loopback") and four readers ("tarsu-media-reader")
// joined by a queue of 8 waiting connections; all detached, each holding shared handles on
// what it uses, so nothing waits for them. Destroying the server closes the session, sets the
// stop flag and wakes the accept thread, which closes the listener; readers end as the queue
// closes, a busy one after its answer (403, as the session is closed by then).
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velqa-store-net/media/session.hpp"

namespace velqa::storenet {

inline constexpr std::size_t kMediaHeadLimit = 8192;
inline constexpr std::size_t kMediaQueueCapacity = 8;
inline constexpr int kMediaReaders = 4;

struct MediaServerState;

// Tests only: what the accept thread calls instead of accept(2), to inject its failures.
using MediaAcceptHook = std::function<int(int listener, sockaddr* peer, socklen_t* len)>;

class MediaLoopbackServer {
public:
    ~MediaLoopbackServer();
    MediaLoopbackServer(const MediaLoopbackServer&) = delete;
    MediaLoopbackServer& operator=(const MediaLoopbackServer&) = delete;

    // http://127.0.0.1:<port>/<token>/media.m3u8
    const std::string& url() const { return url_; }
    // "127.0.0.1:<port>", the only Host a request may name.
    const std::string& local_address() const { return local_address_; }
    const std::shared_ptr<MediaSession>& session() const { return session_; }
    // The server's threads still running (they end on their own after destruction).
    std::shared_ptr<const std::atomic<int>> running_threads() const;

    MediaLoopbackServer(std::string url, std::string local_address, std::shared_ptr<MediaSession> session,
                        std::shared_ptr<MediaServerState> state);

private:
    std::string url_;
    std::string local_address_;
    std::shared_ptr<MediaSession> session_;
    std::shared_ptr<MediaServerState> state_;
};

// Binds, draws the token and starts the threads; a Vietnamese line naming what failed.
std::expected<std::unique_ptr<MediaLoopbackServer>, std::string> start_media_loopback_server(
    std::shared_ptr<MediaSession> session, MediaAcceptHook accept_hook = {});

// The session's playlist with every segment line replaced by base + "segment/<n>.ts"; none
// when the session is closed or the base is not "http://127.0.0.1:<port>/<43-char token>/".
std::optional<std::string> build_loopback_playlist(const MediaSession& session, std::string_view base);

// The whole answer: status line, header block and (unless `head_only`) the body or the range
// of it that `range` asks for, or 416 when that range cannot be served.
std::string write_media_response(std::uint16_t status, std::string_view content_type, std::span<const std::uint8_t> body,
                                 bool head_only, std::optional<std::string_view> range);

// The checks of a complete request head against the server's address and token.
struct MediaRequestVerdict {
    enum class Route : std::uint8_t { Answer, Playlist, Segment, Drop };
    Route route = Route::Answer;
    std::uint16_t status = 0;  // with Answer: the error status
    std::uint64_t segment = 0;
    bool head_only = false;
    std::optional<std::string> range;
};
MediaRequestVerdict check_media_request(std::string_view received, std::string_view local_address,
                                        std::string_view token);

}  // namespace velqa::storenet
