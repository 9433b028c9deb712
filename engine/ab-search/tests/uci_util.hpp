// A session with a sink that keeps every line, for the UCI and driver tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ab-search/engine_session.hpp"
#include "ab-search/uci.hpp"

namespace absearch::test {

// Collects output from the command thread and the search thread, so every access takes the mutex.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;

    // The sink keeps a pointer to this object, which must outlive whatever holds the sink.
    EngineLineSink sink() {
        return [this](std::string line) {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        };
    }
    // Hands over the lines and leaves the list empty, so each line is seen once.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    size_t count_prefix(std::string_view prefix) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& l : lines) n += l.starts_with(prefix) ? 1 : 0;
        return n;
    }
};

// The session is declared after the sink's lines and so destroyed before them.
struct SessionFixture {
    Lines out;
    std::unique_ptr<EngineSession> session;

    explicit SessionFixture(std::shared_ptr<SearchTicketSlot> slot = {}) {
        auto s = make_engine_session("Tarsu B", out.sink(), 1, std::move(slot));
        if (!s) ADD_FAILURE() << s.error();
        session = std::move(*s);
    }
    void send(std::string_view line) { uci_handle_line(*session, line); }
    // Waits for a search that ends by its own limits.
    void finish() {
        if (session->search_thread.joinable()) session->search_thread.join();
    }
    // Not for "go infinite": the join would wait forever.
    std::vector<std::string> run(std::string_view line) {
        send(line);
        finish();
        return out.take();
    }
    Searcher& main() { return session->shared_searcher->main; }
};

// Tests length and file letters, not the rank digits; "bestmove 0000" is also 13 long but fails on
// its first 0.
inline bool is_move_line(std::string_view l) {
    return l.size() == 13 && l.starts_with("bestmove ") && l[9] >= 'a' && l[9] <= 'i' && l[11] >= 'a' && l[11] <= 'i';
}

}  // namespace absearch::test
