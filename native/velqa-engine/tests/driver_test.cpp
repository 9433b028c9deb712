/*
 * Checks both directions of the stream between driver and engine: written bytes are cut into lines
 * for a command target, and lines given to a sink come back as bytes from a reader with a
 * deadline. No engine runs; the reader tests put a starter into the config that keeps the sink, so
 * the test itself speaks for the engine. Once the last copy of the sink is gone and the queue is
 * read, a read gives an empty line, which marks the end of the stream.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fake_engine.hpp"
#include "velqa-engine/driver_own.hpp"

namespace velqa::engine {
namespace {

struct Recorder final : EngineCommandTarget {
    std::vector<std::string> lines;
    void handle_line(const std::string& line) override { lines.push_back(line); }
};

TEST(EngineWriter, LinesAreGatheredTrimmedAndCapped) {
    auto target = std::make_shared<Recorder>();
    EngineWriter w{{}, target};
    // The count covers every byte taken, including the carriage return and line feed that are
    // trimmed from the delivered line.
    ASSERT_EQ(engine_input_write(w, "uci\r\n"), 5u);
    ASSERT_TRUE(engine_input_write(w, "is"));
    EXPECT_EQ(target->lines.size(), 1u);  // no line feed yet
    ASSERT_TRUE(engine_input_write(w, "ready\nposition \xff\xfe x\n  go  \n"));
    // Each of the two invalid bytes becomes its own U+FFFD, three bytes in UTF-8.
    EXPECT_EQ(target->lines, (std::vector<std::string>{"uci", "isready", "position \xEF\xBF\xBD\xEF\xBF\xBD x", "go"}));

    target->lines.clear();
    const std::string full(ENGINE_LINE_LIMIT, 'a');
    ASSERT_TRUE(engine_input_write(w, full + "\n"));
    ASSERT_EQ(target->lines.size(), 1u);
    EXPECT_EQ(target->lines[0].size(), ENGINE_LINE_LIMIT);

    // The limit leaves out the line feed, so the full line above passed and one more character
    // fails. The rejected text is dropped, and "stop" then arrives as a line of its own.
    auto r = engine_input_write(w, full + "a\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "UCI line too long");
    ASSERT_TRUE(engine_input_write(w, "stop\n"));
    EXPECT_EQ(target->lines.back(), "stop");
    EXPECT_EQ(target->lines.size(), 2u);
}

struct ReaderFixture : ::testing::Test {
    std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
    EngineConfig config = new_engine_config(clock);
    EngineLineSink sink;

    EngineHandle start() {
        // Stores the sink in the fixture, whose copy keeps the stream open until a test clears it.
        config.starter = [this](const EngineConfig&,
                                EngineLineSink s) -> std::expected<std::shared_ptr<EngineCommandTarget>, std::string> {
            sink = std::move(s);
            return std::make_shared<Recorder>();
        };
        auto h = start_builtin_engine(config);
        EXPECT_TRUE(h);
        return std::move(*h);
    }
};

TEST_F(ReaderFixture, DeadlineAndEndOfStream) {
    EngineHandle h = start();
    sink("readyok");
    set_engine_deadline(config, 1000);
    auto line = engine_read_line(h.reader);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "readyok\n");

    // The first line was already queued and cost no time, so this read waits out the full 1000 ms.
    const Instant before = clock->now();
    line = engine_read_line(h.reader);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), "engine timeout");
    EXPECT_EQ(clock->now() - before, std::chrono::milliseconds(1000));

    // The reader stays usable with a new deadline.
    sink("uciok");
    set_engine_deadline(config, 500);
    EXPECT_EQ(engine_read_line(h.reader), "uciok\n");

    // No deadline: waits in slices until the sink is gone.
    set_engine_deadline(config, 0);
    // Drops the sink after an hour of fake time. With no deadline, that is what ends the wait.
    clock->at(clock->now() + std::chrono::seconds(3600), [this] { sink = nullptr; });
    line = engine_read_line(h.reader);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "");
}

TEST_F(ReaderFixture, PassedDeadlineStillServesUnreadBytes) {
    EngineHandle h = start();
    sink("bestmove a0a1");
    set_engine_deadline(config, 100);
    char four[4];
    // Takes "best" and leaves the remainder buffered in the reader. That remainder is still served
    // after the 100 ms have passed, and only the read after it times out.
    ASSERT_EQ(engine_output_read(h.reader.inner, four, 4), 4u);
    clock->advance(std::chrono::seconds(1));
    char rest[64];
    auto n = engine_output_read(h.reader.inner, rest, sizeof rest);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(rest, *n), "move a0a1\n");
    auto r = engine_output_read(h.reader.inner, rest, sizeof rest);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "engine timeout");
    // A read of zero bytes succeeds even though the deadline has passed.
    EXPECT_EQ(engine_output_read(h.reader.inner, rest, 0), 0u);
}

TEST_F(ReaderFixture, LongLinesPassTheReadBuffer) {
    EngineHandle h = start();
    // Not a multiple of the buffer size, so the line takes several fills and ends partway through
    // one.
    const std::string big(3 * ENGINE_READ_BUFFER + 17, 'x');
    sink(big);
    sink("next");
    EXPECT_EQ(engine_read_line(h.reader), big + "\n");
    EXPECT_EQ(engine_read_line(h.reader), "next\n");
}

// Lines sent from other threads while the owner reads on the real clock.
TEST(EngineReaderThreads, LinesFromManyThreadsArriveWhole) {
    EngineConfig config = new_engine_config();
    EngineLineSink sink;
    config.starter = [&](const EngineConfig&,
                         EngineLineSink s) -> std::expected<std::shared_ptr<EngineCommandTarget>, std::string> {
        sink = std::move(s);
        return std::make_shared<Recorder>();
    };
    auto h = start_builtin_engine(config);
    ASSERT_TRUE(h);
    // A bound on the real clock, so a stream that never ends fails the test instead of hanging it.
    set_engine_deadline(config, 20000);
    {
        // Leaving the block joins the threads, so all 4 * 200 lines are queued before the first
        // read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([s = sink, t] {
                for (int i = 0; i < 200; ++i) s("info thread " + std::to_string(t) + " line " + std::to_string(i));
            });
    }
    // Drops the last copy of the sink; without this the loop below would meet a timeout and not
    // the empty line it stops at.
    sink = nullptr;
    int count = 0;
    for (;;) {
        auto line = engine_read_line(h->reader);
        ASSERT_TRUE(line);
        if (line->empty()) break;
        EXPECT_TRUE(line->starts_with("info thread ") && line->ends_with("\n"));
        ++count;
    }
    EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace velqa::engine
