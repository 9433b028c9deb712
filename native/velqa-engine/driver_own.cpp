/*
 * Runs the built-in engine in the same process behind two byte streams, so that the caller can
 * talk to it as to a separate UCI program. A command travels through engine_input_write into the
 * target on the caller's own thread, while output passes from the sink into a LineChannel and out
 * through engine_output_read and engine_read_line. The reader shares its deadline cell with the
 * config, so set_engine_deadline also bounds reads on a handle that is already running. Engines
 * started while another still holds the networks get the same copy through a process-wide weak
 * reference.
 */
#include "velqa-engine/driver_own.hpp"

#include <string.h>

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ab-search/uci.hpp"
#include "model-runtime/builtin_networks.hpp"
#include "model-runtime/model_bundle.hpp"

namespace velqa::engine {

void LineChannel::send(std::string line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Notified after the lock is released, so the woken receiver does not run straight into a held
    // mutex. One wake-up is enough for one receiver.
    ready_.notify_one();
}

void LineChannel::close_senders() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex: a receiver between its predicate check and its sleep would
        // otherwise miss the notification and sleep out its whole wait.
        senders_gone_ = true;
    }
    ready_.notify_all();
}

std::optional<std::string> LineChannel::try_receive(bool& disconnected) {
    std::lock_guard lock(mutex_);
    disconnected = false;
    if (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }
    // Disconnection is reported once the queue is empty, so lines sent before the last sender went
    // are still delivered.
    disconnected = senders_gone_;
    return std::nullopt;
}

LineChannel::Receive LineChannel::receive_for(std::chrono::nanoseconds wait, std::string& out) {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wake-ups and ends the wait at once when a line is already
    // queued or the senders are gone.
    ready_.wait_for(lock, wait, [&] { return !lines_.empty() || senders_gone_; });
    if (!lines_.empty()) {
        out = std::move(lines_.front());
        lines_.pop_front();
        return Receive::Line;
    }
    return senders_gone_ ? Receive::Disconnected : Receive::Timeout;
}

namespace {

class SteadyClock final : public DriverClock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    LineChannel::Receive wait_line(LineChannel& channel, std::chrono::nanoseconds wait,
                                   std::string& out) const override {
        return channel.receive_for(wait, out);
    }
};

// The sink's copies share one sender; when the last copy goes the channel
// learns that no more lines can come.
struct LineSender {
    explicit LineSender(std::shared_ptr<LineChannel> c) : channel(std::move(c)) {}
    // A copied sender would close the channel from its own destructor while other holders could
    // still send.
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;
    ~LineSender() { channel->close_senders(); }
    std::shared_ptr<LineChannel> channel;
};

class BuiltinTarget final : public EngineCommandTarget {
public:
    explicit BuiltinTarget(std::shared_ptr<absearch::LockedSession> s) : session_(std::move(s)) {}
    void handle_line(const std::string& line) override {
        // Held for the whole command, so it cannot overlap with other code that takes the session
        // mutex, such as the network installation in start_own_engine.
        std::lock_guard lock(session_->mutex);
        absearch::uci_handle_line(session_->session, line);
    }

private:
    std::shared_ptr<absearch::LockedSession> session_;
};

using NetworkPair = std::shared_ptr<const modelrt::ModelBundle>;

// Process-wide so that every engine alive at once shares one copy; the weak
// reference never keeps the networks alive by itself.
struct NetworkCache {
    std::mutex mutex;
    std::weak_ptr<const modelrt::ModelBundle> last;
};

NetworkCache& network_cache() {
    static NetworkCache cache;
    return cache;
}

void wipe(std::vector<std::uint8_t>& bytes) {
    // explicit_bzero is used because a plain memset before clear() could be optimised away as a
    // dead write.
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

std::expected<NetworkPair, std::string> load_network_pair(NetworkBytes bytes) {
    std::unique_ptr<modelrt::ModelBundle> bundle = modelrt::alloc_nnue_network();
    auto nnue = modelrt::load_nnue_network(bytes.nnue);
    // The raw bytes are wiped right after parsing, on success and failure alike, so the loaded
    // network must not point into them.
    wipe(bytes.nnue);
    if (!nnue) {
        wipe(bytes.policy);
        modelrt::drop_nnue_network(std::move(bundle));
        return std::unexpected(nnue.error());
    }
    bundle->nnue = std::move(*nnue);
    auto policy = modelrt::load_policy_network(bytes.policy);
    wipe(bytes.policy);
    if (!policy) {
        modelrt::drop_nnue_network(std::move(bundle));
        return std::unexpected(policy.error());
    }
    bundle->policy = std::move(*policy);
    // The bundle came from alloc_nnue_network, so the last owner hands it back through
    // drop_nnue_network instead of delete; the cast removes the const that the shared pointer
    // added.
    return NetworkPair(bundle.release(), [](const modelrt::ModelBundle* b) {
        modelrt::drop_nnue_network(std::unique_ptr<modelrt::ModelBundle>(const_cast<modelrt::ModelBundle*>(b)));
    });
}

// None when the program carries no built-in networks.
std::expected<NetworkPair, std::string> shared_networks(const NetworkSource& source) {
    NetworkCache& cache = network_cache();
    // Held through the load as well: when two engines start together, the second waits and then
    // finds the first one's copy instead of parsing its own.
    std::lock_guard lock(cache.mutex);
    if (auto alive = cache.last.lock()) return alive;
    if (!source) return NetworkPair();
    auto bytes = source();
    // A null pair is a success without networks. It is not cached, so the next start asks the
    // source again.
    if (!bytes) return NetworkPair();
    auto pair = load_network_pair(std::move(*bytes));
    if (!pair) return std::unexpected(pair.error());
    cache.last = *pair;
    return pair;
}

std::expected<std::shared_ptr<EngineCommandTarget>, std::string> start_own_engine(const EngineConfig& config,
                                                                                  EngineLineSink sink) {
    absearch::BuiltinEngineConfig c;
    c.name = config.name;
    // Pulled into the range 1 to 1024: 0 becomes 1 and 4096 becomes 1024.
    c.hash_mb = std::clamp<std::uint64_t>(config.hash_mb, 1, 1024);
    c.ticket_slot = config.search_ticket;
    auto session = absearch::start_builtin_engine(std::move(c), std::move(sink));
    if (!session) return std::unexpected(session.error());
    auto networks = shared_networks(config.networks);
    if (!networks) return std::unexpected(networks.error());
    if (*networks) {
        std::lock_guard lock((*session)->mutex);
        absearch::install_builtin_models((*session)->session, std::move(*networks));
    }
    return std::make_shared<BuiltinTarget>(std::move(*session));
}

}  // namespace

std::shared_ptr<const DriverClock> steady_driver_clock() {
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

bool builtin_networks_loaded() {
    NetworkCache& cache = network_cache();
    // Waits while a start is loading the networks, since shared_networks keeps this mutex for the
    // whole load.
    std::lock_guard lock(cache.mutex);
    return !cache.last.expired();
}

EngineConfig new_engine_config() { return new_engine_config(steady_driver_clock()); }

NetworkSource builtin_network_source() {
    return []() -> std::optional<NetworkBytes> {
        auto bytes = modelrt::builtin_network_bytes();
        if (!bytes) {
            // A failed read is logged and turned into none, which shared_networks accepts, so the
            // engine still starts.
            std::fprintf(stderr, "[engine] built-in networks unavailable: %s\n", bytes.error().c_str());
            return std::nullopt;
        }
        return NetworkBytes{std::move(bytes->nnue), std::move(bytes->policy)};
    };
}

EngineConfig new_engine_config(std::shared_ptr<const DriverClock> clock) {
    EngineConfig c;
    c.networks = builtin_network_source();
    c.clock = std::move(clock);
    // The 30 seconds run from the creation of the config, not from the first read, until
    // set_engine_deadline replaces them. No lock is taken because nobody else has the cell yet.
    // The clock must not be null.
    c.deadline->deadline = c.clock->now() + std::chrono::seconds(30);
    return c;
}

void set_engine_deadline(EngineConfig& config, std::uint64_t ms) {
    std::lock_guard lock(config.deadline->mutex);
    if (ms == 0)
        config.deadline->deadline.reset();
    else
        config.deadline->deadline = config.clock->now() + std::chrono::milliseconds(ms);
}

// Serves the rest of the current line first, without looking at the deadline, and fetches another
// when it is used up. One call does not cross a line boundary, so a short count is normal. For a
// non-zero length, 0 means end of stream.
std::expected<std::size_t, std::string> engine_output_read(EngineReader& r, char* buffer, std::size_t length) {
    if (length == 0) return 0;
    while (r.pos >= r.line.size()) {
        std::chrono::nanoseconds wait = ENGINE_WAIT_SLICE;
        {
            // The deadline is read again for each slice and its lock released before the wait, so
            // a change made meanwhile is noticed at the next slice.
            std::lock_guard lock(r.deadline->mutex);
            if (r.deadline->deadline) {
                const auto now = r.clock->now();
                if (*r.deadline->deadline <= now) return std::unexpected(std::string("engine timeout"));
                const auto left = *r.deadline->deadline - now;
                // Shortens the last slice: with 100 ms left it waits 100 ms, with 600 ms left it
                // still waits 250 ms.
                if (left < std::chrono::seconds(1)) wait = std::min<std::chrono::nanoseconds>(left, ENGINE_WAIT_SLICE);
            }
        }
        std::string next;
        switch (r.clock->wait_line(*r.channel, wait, next)) {
            case LineChannel::Receive::Line:
                r.line = std::move(next);
                r.pos = 0;
                break;
            case LineChannel::Receive::Timeout: break;
            case LineChannel::Receive::Disconnected: return 0;
        }
    }
    const std::size_t n = std::min(r.line.size() - r.pos, length);
    std::memcpy(buffer, r.line.data() + r.pos, n);
    r.pos += n;
    return n;
}

// Commands run inside this call as each newline arrives; text without one stays in the buffer for
// the next call. After an overlong line the remaining bytes are not looked at, but lines completed
// earlier in the same call have already been handled.
std::expected<std::size_t, std::string> engine_input_write(EngineWriter& w, std::string_view bytes) {
    for (char c : bytes) {
        if (c != '\n') {
            if (w.buffer.size() >= ENGINE_LINE_LIMIT) {
                w.buffer.clear();
                return std::unexpected(std::string("UCI line too long"));
            }
            w.buffer += c;
            continue;
        }
        const std::string line(absearch::trim_uci(absearch::decode_utf8_lossy(w.buffer)));
        w.buffer.clear();
        if (w.target) w.target->handle_line(line);
    }
    return bytes.size();
}

std::expected<std::string, std::string> engine_read_line(BufferedEngineReader& r) {
    if (r.buffer.size() != ENGINE_READ_BUFFER) r.buffer.assign(ENGINE_READ_BUFFER, '\0');
    std::string out;
    for (;;) {
        if (r.start == r.end) {
            auto n = engine_output_read(r.inner, r.buffer.data(), r.buffer.size());
            if (!n) return std::unexpected(n.error());
            // End of stream returns what was gathered, so a last piece without a newline is still
            // delivered and the following call returns the empty text.
            if (*n == 0) return out;
            r.start = 0;
            r.end = *n;
        }
        const char* begin = r.buffer.data() + r.start;
        const char* stop = static_cast<const char*>(std::memchr(begin, '\n', r.end - r.start));
        // The newline is taken too: in a six-byte "uciok" line it sits at offset 5, so take is 6.
        // Without a newline the whole remainder is taken and the loop refills.
        const std::size_t take = stop ? static_cast<std::size_t>(stop - begin) + 1 : r.end - r.start;
        out.append(begin, take);
        r.start += take;
        if (stop) return out;
    }
}

std::expected<EngineHandle, std::string> start_builtin_engine(const EngineConfig& config) {
    auto channel = std::make_shared<LineChannel>();
    auto sender = std::make_shared<LineSender>(channel);
    EngineLineSink sink = [sender](std::string line) {
        // engine_read_line finds line ends by this character.
        line += '\n';
        sender->channel->send(std::move(line));
    };
    // Leaves the sink as the holder of the sender, so the channel closes when the engine lets go
    // of its last copy of the sink.
    sender.reset();
    auto target = config.starter ? config.starter(config, std::move(sink)) : start_own_engine(config, std::move(sink));
    if (!target) return std::unexpected(target.error());
    EngineHandle h;
    h.writer.target = std::move(*target);
    h.reader.inner.channel = std::move(channel);
    h.reader.inner.deadline = config.deadline;
    h.reader.inner.clock = config.clock;
    return h;
}

}  // namespace velqa::engine
