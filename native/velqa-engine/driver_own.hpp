// The built-in engine inside our process, as two byte streams: commands
// written by us are gathered into lines and handed to the engine's UCI
// handler; the engine's output lines come back through an EngineLineSink and
// a channel, read against a shared deadline in 250 ms slices.
//
// The engine behind the command stream is an EngineCommandTarget, started by
// the config's starter: the built-in engine by default, a scripted engine in
// tests. Waits go through the config's DriverClock so that tests can run
// deadlines without sleeping.
//
// Threads: the owner writes and reads; the engine's search threads call the
// sink at any time. The channel and the deadline cell are mutex-guarded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ab-search/engine_session.hpp"

namespace velqa::engine {

using Instant = std::chrono::steady_clock::time_point;
using EngineLineSink = absearch::EngineLineSink;
using SearchTicketCell = absearch::SearchTicketSlot;

inline constexpr std::size_t ENGINE_LINE_LIMIT = 20864;
inline constexpr std::size_t ENGINE_READ_BUFFER = 8192;
inline constexpr std::chrono::milliseconds ENGINE_WAIT_SLICE{250};

// Unbounded, many senders (the sink's copies), one receiver.
class LineChannel {
public:
    enum class Receive { Line, Timeout, Disconnected };
    void send(std::string line);
    void close_senders();
    std::optional<std::string> try_receive(bool& disconnected);
    Receive receive_for(std::chrono::nanoseconds wait, std::string& out);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
    bool senders_gone_ = false;
};

// The monotonic clock and the timed wait on the line channel.
class DriverClock {
public:
    virtual ~DriverClock() = default;
    virtual Instant now() const = 0;
    virtual LineChannel::Receive wait_line(LineChannel& channel, std::chrono::nanoseconds wait,
                                           std::string& out) const = 0;
};

std::shared_ptr<const DriverClock> steady_driver_clock();

struct DeadlineCell {
    std::mutex mutex;
    std::optional<Instant> deadline;
};

// One command line at a time, never concurrently for one target.
class EngineCommandTarget {
public:
    virtual ~EngineCommandTarget() = default;
    virtual void handle_line(const std::string& line) = 0;
};

struct EngineConfig;
using EngineStarter = std::function<std::expected<std::shared_ptr<EngineCommandTarget>, std::string>(
    const EngineConfig&, EngineLineSink)>;

// The bytes of the built-in networks; none when the program carries none
// (the engine then plays on its material evaluation).
struct NetworkBytes {
    std::vector<std::uint8_t> nnue;
    std::vector<std::uint8_t> policy;
};
using NetworkSource = std::function<std::optional<NetworkBytes>()>;

struct EngineConfig {
    std::string name = "Tarsu B";
    std::shared_ptr<DeadlineCell> deadline = std::make_shared<DeadlineCell>();
    std::uint64_t hash_mb = 64;
    std::shared_ptr<SearchTicketCell> search_ticket;  // optional
    std::shared_ptr<const DriverClock> clock = steady_driver_clock();
    EngineStarter starter;   // empty: the built-in engine
    NetworkSource networks;  // empty: no built-in networks
};

// The networks compiled into the program (none, with a log line, if they cannot be read).
NetworkSource builtin_network_source();
// Whether an engine of this process holds the built-in networks now (they are freed with the
// last engine that uses them).
bool builtin_networks_loaded();

EngineConfig new_engine_config();
EngineConfig new_engine_config(std::shared_ptr<const DriverClock> clock);

// 0 clears the deadline.
void set_engine_deadline(EngineConfig& config, std::uint64_t ms);

struct EngineReader {
    std::shared_ptr<LineChannel> channel;
    std::string line;
    std::size_t pos = 0;
    std::shared_ptr<DeadlineCell> deadline;
    std::shared_ptr<const DriverClock> clock;
};

struct EngineWriter {
    std::string buffer;  // never more than ENGINE_LINE_LIMIT bytes
    std::shared_ptr<EngineCommandTarget> target;
};

// The buffered reader of an EngineHandle over its EngineReader.
struct BufferedEngineReader {
    EngineReader inner;
    std::string buffer;  // ENGINE_READ_BUFFER bytes of room
    std::size_t start = 0, end = 0;
};

struct OptionCache {
    std::optional<std::pair<std::uint16_t, std::uint8_t>> hash_threads;
    std::uint16_t multipv = 1;
    bool ready = false;
    bool analyse = false;
};

struct EngineHandle {
    BufferedEngineReader reader;
    EngineWriter writer;
    OptionCache options;
};

// "engine timeout" on a passed deadline.
std::expected<std::size_t, std::string> engine_output_read(EngineReader& reader, char* buffer, std::size_t length);
// All bytes are consumed on success; "UCI line too long" drops the partial line.
std::expected<std::size_t, std::string> engine_input_write(EngineWriter& writer, std::string_view bytes);
// One line with its "\n"; an empty text is end of stream.
std::expected<std::string, std::string> engine_read_line(BufferedEngineReader& reader);

std::expected<EngineHandle, std::string> start_builtin_engine(const EngineConfig& config);

}  // namespace velqa::engine
