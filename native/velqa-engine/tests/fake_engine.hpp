// A scripted engine behind the command stream and a clock that moves only
// when a reader waits, so deadlines run without sleeping.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velqa-engine/driver_own.hpp"

namespace velqa::engine::testing {

// Time moves only through waits: a wait that finds no line advances the
// clock by the wait and then releases the lines that have become due.
class FakeClock final : public DriverClock {
public:
    Instant now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    LineChannel::Receive wait_line(LineChannel& channel, std::chrono::nanoseconds wait,
                                   std::string& out) const override {
        bool gone = false;
        if (auto line = channel.try_receive(gone)) {
            out = std::move(*line);
            return LineChannel::Receive::Line;
        }
        if (gone) return LineChannel::Receive::Disconnected;
        // As a real wait would, wake when a late line comes within the wait.
        std::optional<Instant> wake;
        {
            std::lock_guard lock(mutex_);
            if (!timers_.empty() && timers_.begin()->first <= now_ + wait) wake = timers_.begin()->first;
        }
        advance(wake ? std::max(*wake - now(), std::chrono::nanoseconds(0)) : wait);
        if (auto line = channel.try_receive(gone)) {
            out = std::move(*line);
            return LineChannel::Receive::Line;
        }
        return gone ? LineChannel::Receive::Disconnected : LineChannel::Receive::Timeout;
    }
    void advance(std::chrono::nanoseconds d) const {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            now_ += d;
            for (auto it = timers_.begin(); it != timers_.end();) {
                if (it->first <= now_) {
                    due.push_back(std::move(it->second));
                    it = timers_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& f : due) f();
    }
    void at(Instant when, std::function<void()> f) const {
        std::lock_guard lock(mutex_);
        timers_.emplace(when, std::move(f));
    }

private:
    mutable std::mutex mutex_;
    mutable Instant now_ = Instant{} + std::chrono::hours(1);
    mutable std::multimap<Instant, std::function<void()>> timers_;
};

// What the scripted engine does with a command line.
struct Reply {
    enum class Kind { Lines, Silence, EndOfStream, Late } kind = Kind::Lines;
    std::vector<std::string> lines;
    std::chrono::milliseconds delay{0};  // Late: lines come after this much fake time
};

// Answers like a polite engine unless a rule for the command's first word
// (or the whole line) says otherwise. Records every line it was handed.
struct FakeEngineScript {
    std::map<std::string, std::vector<Reply>> rules;  // consumed in order; the last one stays
    std::vector<std::string> received;
    int starts = 0;
    std::optional<std::string> start_error;
    std::string bestmove = "b0c2";
};

class FakeEngine final : public EngineCommandTarget {
public:
    FakeEngine(std::shared_ptr<FakeEngineScript> script, std::shared_ptr<const FakeClock> clock, EngineLineSink sink)
        : script_(std::move(script)),
          clock_(std::move(clock)),
          sink_(std::make_shared<EngineLineSink>(std::move(sink))) {}

    void handle_line(const std::string& line) override {
        script_->received.push_back(line);
        if (!sink_) return;
        Reply reply = pick(line);
        switch (reply.kind) {
            case Reply::Kind::Silence: return;
            case Reply::Kind::EndOfStream: sink_.reset(); return;
            case Reply::Kind::Lines:
                for (auto& l : reply.lines) (*sink_)(l);
                return;
            case Reply::Kind::Late: {
                std::weak_ptr<EngineLineSink> weak = sink_;
                clock_->at(clock_->now() + reply.delay, [weak, lines = reply.lines] {
                    if (auto s = weak.lock())
                        for (auto& l : lines) (*s)(l);
                });
                return;
            }
        }
    }

private:
    Reply pick(const std::string& line) {
        for (const std::string& key : {line, line.substr(0, line.find(' '))}) {
            auto it = script_->rules.find(key);
            if (it == script_->rules.end() || it->second.empty()) continue;
            Reply r = it->second.front();
            if (it->second.size() > 1) it->second.erase(it->second.begin());
            return r;
        }
        Reply r;
        if (line == "uci")
            r.lines = {"id name Fake", "uciok"};
        else if (line == "isready")
            r.lines = {"readyok"};
        else if (line.starts_with("go"))
            r.lines = {"info depth 3 score cp 12 pv " + script_->bestmove, "bestmove " + script_->bestmove};
        return r;
    }

    std::shared_ptr<FakeEngineScript> script_;
    std::shared_ptr<const FakeClock> clock_;
    std::shared_ptr<EngineLineSink> sink_;
};

inline EngineStarter fake_starter(std::shared_ptr<FakeEngineScript> script, std::shared_ptr<const FakeClock> clock) {
    return [script, clock](const EngineConfig&,
                           EngineLineSink sink) -> std::expected<std::shared_ptr<EngineCommandTarget>, std::string> {
        ++script->starts;
        if (script->start_error) return std::unexpected(*script->start_error);
        return std::make_shared<FakeEngine>(script, clock, std::move(sink));
    };
}

}  // namespace velqa::engine::testing
