// The catalog event stream: while the program is active, a WebSocket to the service's
// "/v1/catalog/events" through which it learns at once of a newer catalog revision. The
// stream records the highest revision announced in the shared control and wakes the window's
// loop; it fetches nothing itself. It pings every 25 s, counts a connection that announced
// nothing for 70 s as dead (the service re-announces more often than that), and after every
// end of a connection waits 1, 2, 4 ... 32 s plus up to 1.02 s before the next.
//
// Boost.Beast on Asio, TLS with OpenSSL (verified against the host name). Frames are capped
// at 64 KiB, texts longer than 4,096 bytes are dropped unparsed. Plain ws is spoken only to
// 127.0.0.1 or localhost with a port; addresses with user information are refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-base/wake_slot.hpp"
#include "velqa-store/client_link.hpp"

namespace velqa::storenet {

inline constexpr std::size_t kCatalogEventTextLimit = 4096;
inline constexpr std::size_t kCatalogEventFrameLimit = 64 * 1024;

// The stream address of a service base address (trailing "/" removed): wss for https, ws for
// http to 127.0.0.1 or localhost with a port, none for anything else.
std::optional<std::string> catalog_events_address(std::string_view base_url);

// The revision a text message announces: an object whose "type" is "catalog_changed" and
// whose "revision" a non-negative integer; none for anything else, and unparsed past 4 KiB.
std::optional<std::uint64_t> parse_catalog_event(std::string_view text);

struct CatalogEventsTiming {
    std::chrono::milliseconds connect{5000};     // each resolved address
    std::chrono::milliseconds read{10000};       // one wait for a message
    std::chrono::milliseconds write{5000};
    std::chrono::milliseconds silence{70000};    // without an accepted announcement: dead
    std::chrono::milliseconds ping_every{25000};
    std::chrono::milliseconds idle_poll{250};    // while not enabled
    std::chrono::milliseconds backoff_step{100};
};

// Time as the stream sees it. The real clock sleeps; a test's clock moves on its own.
class CatalogEventsClock {
public:
    virtual ~CatalogEventsClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds d) = 0;
    // A wait for a message ended without one after the read time-out.
    virtual void read_timed_out() {}
    // One byte of the system's entropy; none when it cannot be had.
    virtual std::optional<std::uint8_t> random_byte() = 0;
};
CatalogEventsClock& real_catalog_events_clock();

struct CatalogEventsOptions {
    CatalogEventsTiming timing;
    CatalogEventsClock* clock = nullptr;  // none: the real clock
    std::string ca_file;                  // tests: trust this CA instead of the system's
};

// One open stream.
class CatalogEventsConnection {
public:
    enum class Read : std::uint8_t { Text, Other, TimedOut, Ended };
    ~CatalogEventsConnection();
    CatalogEventsConnection(CatalogEventsConnection&&) noexcept;
    CatalogEventsConnection& operator=(CatalogEventsConnection&&) noexcept;

    // Waits up to the time-out; a wait cut short keeps the read going for the next call.
    Read read(std::chrono::milliseconds timeout, std::string& text);
    bool send_text(std::string_view text, std::chrono::milliseconds timeout);
    // A Close frame when the stream is still open, then the socket closed.
    void close(std::chrono::milliseconds timeout);

    struct Impl;
    explicit CatalogEventsConnection(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Errors: "missing host", "catalog connection failed", or what the address, TLS or the
// WebSocket handshake refused.
std::expected<CatalogEventsConnection, std::string> connect_catalog_events(std::string_view address,
                                                                           const CatalogEventsOptions& options = {});

// The body of the thread "tarsu-catalog-events": until `state.stop` is set.
void run_catalog_events(std::string address, std::shared_ptr<store::CatalogEventsControl> state,
                        std::shared_ptr<base::WakeSlot> wake, CatalogEventsOptions options = {});

}  // namespace velqa::storenet
