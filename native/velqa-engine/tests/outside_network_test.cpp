/*
 * Follows a user's own network file from its choice to its use by the engine. The stored record
 * comes first: its exact JSON, the all-or-nothing reading, and the stamp and digest that decide
 * whether the file is in force. The self-test is then run against a scripted engine on a fake
 * clock, and OutsideNetworkFlow drives the whole sequence of consent, file dialog, self-test on
 * its own thread, polling and saving. The last test uses the built-in engine with generated
 * networks. The fixtures build on each other, from TempDir through SelfTest to OutsideNetworkFlow,
 * and share one temporary folder per test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fake_engine.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "velqa-engine/network_digest.hpp"
#include "velqa-engine/outside_network.hpp"

namespace velqa::engine {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::FakeEngineScript;
using testing::Reply;

const std::string kWrongFormat = "Tệp này không phải mạng NNUE mà Tarsu B đọc được (sai loại tệp hoặc khác phiên bản).";
const std::string kUnreadable = "Không đọc được tệp đã chọn.";
const std::string kNotPassed = "Tệp mạng không qua được bước tự kiểm.";
// Follows each of the three texts above; the leading newline puts it on a line of its own.
const std::string kAdvice =
    "\nCách xử lý: tải lại tệp pikafish.nnue từ trang tải chính thức trong phần hướng dẫn, rồi "
    "chọn lại đúng tệp đó. Trong lúc này Tarsu B vẫn dùng mạng của mình.";
// sha256 of "abc"
const std::string kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A fixed machine, so that the threads and hash of the scripted engine do not vary with the host.
SystemInfo four_cores() {
    SystemInfo s;
    s.online_processors = 4;
    s.memory_bytes = std::uint64_t{4096} << 20;
    return s;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the next line runs.
void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Sets the time in whole seconds, the unit of Stamp, so that tests need not wait for the clock to
// move on. A failed ASSERT returns from this helper only, not from the calling test.
void set_mtime(const fs::path& p, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

struct TempDir : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velqa-outside-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer, and dir can be set only afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

using ExternalEngineFile = TempDir;

// Fixes the stored form byte for byte: key order, two-space indent, null for unset values and no
// newline at the end. Quotes in a path are escaped, while Vietnamese letters are written as they
// are.
TEST_F(ExternalEngineFile, WrittenBytesAreExact) {
    ExternalEngine r;
    EXPECT_EQ(external_engine_json(r),
              "{\n"
              "  \"enabled\": false,\n"
              "  \"path\": null,\n"
              "  \"accepted\": false,\n"
              "  \"report\": null,\n"
              "  \"tested\": null\n"
              "}");
    r.enabled = true;
    r.path = "/home/an/mạng \"mới\".nnue";
    r.accepted = true;
    r.report = "Đã kiểm: nước hợp lệ ở thế mở đầu (h2e2), tìm đúng nước chiếu hết (a0a9), 3.8 giây.";
    r.tested = Stamp{51234567, 1765843200};
    r.tested_sha256 = kAbcSha;
    // Lives in memory only: it is absent from the JSON below and empty after reading back.
    r.failure_text = "not stored";
    const std::string golden =
        "{\n"
        "  \"enabled\": true,\n"
        "  \"path\": \"/home/an/mạng \\\"mới\\\".nnue\",\n"
        "  \"accepted\": true,\n"
        "  \"report\": \"Đã kiểm: nước hợp lệ ở thế mở đầu (h2e2), tìm đúng nước chiếu hết "
        "(a0a9), 3.8 giây.\",\n"
        "  \"tested\": {\n"
        "    \"len\": 51234567,\n"
        "    \"modified_s\": 1765843200,\n"
        "    \"sha256\": \"" +
        kAbcSha +
        "\"\n"
        "  }\n"
        "}";
    EXPECT_EQ(external_engine_json(r), golden);

    ASSERT_TRUE(save_external_engine(r, dir));
    EXPECT_EQ(slurp(dir / "external-engine.json"), golden);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "external-engine.json").c_str(), &st), 0);
    // Only the owner may read or write the saved file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const ExternalEngine back = read_external_engine(dir);
    EXPECT_TRUE(back.enabled && back.accepted);
    EXPECT_EQ(back.path, r.path);
    EXPECT_EQ(back.report, r.report);
    EXPECT_EQ(back.tested, r.tested);
    EXPECT_EQ(back.tested_sha256, r.tested_sha256);
    EXPECT_EQ(back.failure_text, std::nullopt);

    EXPECT_FALSE(save_external_engine(r, dir / "external-engine.json"));  // a file where the folder should be
}

// One bad value resets the whole record, not just its own field. This matters most for consent: in
// the faulty objects "accepted" is validly true, yet the result must be false. Unknown keys are
// the exception and are skipped.
TEST_F(ExternalEngineFile, ReadingIsAllOrNothing) {
    struct Case {
        const char* what;
        std::string text;
        bool accepted, enabled;
        std::optional<Stamp> tested;
    };
    const Case cases[] = {
        {"consent only", R"({"accepted": true})", true, false, std::nullopt},
        {"unknown keys ignored", R"({"accepted": true, "colour": 3, "enabled": true})", true, true, std::nullopt},
        {"stamp read", R"({"tested": {"len": 5, "modified_s": 9}})", false, false, Stamp{5, 9}},
        {"nulls", R"({"path": null, "report": null, "tested": null})", false, false, std::nullopt},
        {"duplicate key", R"({"accepted": true, "accepted": true})", false, false, std::nullopt},
        {"wrong type", R"({"accepted": true, "enabled": "yes"})", false, false, std::nullopt},
        {"null boolean", R"({"accepted": true, "enabled": null})", false, false, std::nullopt},
        {"stamp without time", R"({"accepted": true, "tested": {"len": 5}})", false, false, std::nullopt},
        {"negative length", R"({"accepted": true, "tested": {"len": -5, "modified_s": 9}})", false, false,
         std::nullopt},
        {"digest not text", R"({"accepted": true, "tested": {"len": 5, "modified_s": 9, "sha256": 1}})", false, false,
         std::nullopt},
        {"not an object", R"([true])", false, false, std::nullopt},
        {"malformed", R"({"accepted": true)", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const ExternalEngine r = parse_external_engine(c.text);
        EXPECT_EQ(r.accepted, c.accepted) << c.what;
        EXPECT_EQ(r.enabled, c.enabled) << c.what;
        EXPECT_EQ(r.tested, c.tested) << c.what;
        EXPECT_EQ(r.path, std::nullopt) << c.what;
    }
    // A missing file is no error; it gives the same empty record as a faulty one.
    const ExternalEngine missing = read_external_engine(dir / "nowhere");
    EXPECT_FALSE(missing.accepted || missing.enabled || missing.path || missing.tested);
}

// Damaged copies of a stored record read without fault, and whatever is read
// writes bytes that read back as the same record.
TEST(ExternalEngineMutation, DamagedFilesReadSafely) {
    ExternalEngine r;
    r.enabled = true;
    r.path = "/n/p.nnue";
    r.accepted = true;
    r.report = "ok";
    r.tested = Stamp{3, 4};
    r.tested_sha256 = kAbcSha;
    const std::string golden = external_engine_json(r);
    // A fixed seed repeats the same damage in each run, so a failure can be reproduced. It must
    // not be 0, because the shifts and xors below would then give 0 for ever.
    std::uint64_t seed = 20261215;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text = golden;
        for (int edits = 1 + static_cast<int>(next() % 3); edits > 0; --edits) {
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
                // Any byte value can land here, including zero and bytes that break a UTF-8
                // sequence.
                case 0: text[at] = static_cast<char>(next()); break;
                case 1: text.erase(at, 1 + next() % 4); break;
                default: text.insert(at, 1, "{}[]\",:0-e"[next() % 10]); break;
            }
            // An empty text would make the next edit compute a remainder by zero.
            if (text.empty()) text = "{";
        }
        const ExternalEngine back = parse_external_engine(text);
        // The damaged text itself is not compared, since an edit may leave a valid record with
        // another value. What must hold is that writing and reading again changes nothing more.
        const ExternalEngine again = parse_external_engine(external_engine_json(back));
        EXPECT_EQ(external_engine_json(again), external_engine_json(back)) << text;
    }
}

// The file must still have the length and modification time recorded when it was tested. Moving
// the time by one second puts it out of force although its bytes are the same, and so does
// removing it.
TEST_F(ExternalEngineFile, InForceOnlyWhileTheStampHolds) {
    const fs::path net = dir / "pikafish.nnue";
    put(net, "abc");
    set_mtime(net, 1700000000);
    ExternalEngine r;
    r.path = net.string();
    r.enabled = true;
    r.accepted = true;
    r.tested = Stamp{3, 1700000000};
    r.tested_sha256 = kAbcSha;
    EXPECT_EQ(outside_network_in_force(r), (UserNetworkChoice{net.string(), kAbcSha}));
    EXPECT_EQ(external_engine_label(r), "Tarsu B · mạng NNUE ngoài");

    set_mtime(net, 1700000001);  // touched
    EXPECT_EQ(outside_network_in_force(r), std::nullopt);
    // The label tells a file that was changed or lost apart from one the user switched off, which
    // gets the plain label further down.
    EXPECT_EQ(external_engine_label(r),
              "Tarsu B · mạng của Tarsu (tệp mạng ngoài đã đổi hoặc mất, cần chọn và kiểm lại)");
    set_mtime(net, 1700000000);
    fs::remove(net);
    EXPECT_EQ(outside_network_in_force(r), std::nullopt);
    put(net, "abc");
    set_mtime(net, 1700000000);

    // Each copy lacks exactly one condition while the file still matches its stamp, so consent,
    // the digest and the switch are each shown to be required.
    ExternalEngine off = r;
    off.accepted = false;
    EXPECT_EQ(outside_network_in_force(off), std::nullopt);
    off = r;
    off.tested_sha256.reset();
    EXPECT_EQ(outside_network_in_force(off), std::nullopt);
    off = r;
    off.enabled = false;
    EXPECT_EQ(outside_network_in_force(off), std::nullopt);
    EXPECT_EQ(external_engine_label(off), "Tarsu B · mạng của Tarsu");
    off.path.reset();
    EXPECT_EQ(external_engine_label(off), "Tarsu B · mạng của Tarsu");
}

// The cause is found by searching the error text without regard to ASCII case, so "FORMAT" and "No
// Such File" still match. An error that fits neither known cause gets the general text.
TEST(OutsideNetworkText, FailureTextsByTheirCause) {
    const std::pair<std::string, std::string> cases[] = {
        {"Không nạp được mạng NNUE đã chọn: bad FORMAT", kWrongFormat},
        {"định dạng mạng không được hỗ trợ: cắt cụt", kWrongFormat},
        {"ĐỊNH DẠNG", kNotPassed},  // only the Đ is folded; the rest is not ASCII
        {"Định dạng lạ", kWrongFormat},
        {"network Hash mismatch", kWrongFormat},
        {"không mở được tệp mạng: No Such File or directory", kUnreadable},
        {"không đọc được tệp mạng: Permission denied", kUnreadable},
        {"engine không trả nước", kNotPassed},
    };
    for (const auto& [error, first] : cases) {
        ::testing::internal::CaptureStderr();
        const std::string text = external_nnue_failure_text(error);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(text, first + kAdvice) << error;
        // The user sees only the general text; the exact error goes to stderr, where it can still
        // be looked up.
        EXPECT_EQ(log, "[mạng NNUE ngoài] tự kiểm thất bại: " + error + "\n");
    }
}

// A clock that counts from system start would stay far below this number.
TEST(OutsideNetworkText, WallClockIsAfterThisCode) { EXPECT_GT(wall_clock_seconds(), 1765000000u); }

// The clock and the script are shared pointers because the engine made from them and the test both
// use them: the test sets the answers beforehand and reads the received commands afterwards.
struct SelfTest : TempDir {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeEngineScript> script = std::make_shared<FakeEngineScript>();
    fs::path net;

    void SetUp() override {
        TempDir::SetUp();
        net = dir / "pikafish.nnue";
        put(net, "abc");
    }
    EngineWorkerConfig engine() {
        return EngineWorkerConfig{testing::fake_starter(script, clock), clock, four_cores()};
    }
    // The self-test searches twice, so the first "go" gets the opening move and the second the
    // mating move.
    void answers(const std::string& opening, const std::string& mate) {
        script->rules["go"] = {Reply{Reply::Kind::Lines, {"bestmove " + opening}},
                               Reply{Reply::Kind::Lines, {"bestmove " + mate}}};
    }
    // Runs the self-test on the calling thread, so its message is already in the channel when it
    // returns and no waiting is needed. An empty channel becomes an ordinary error that the tests
    // can print.
    SelfTestResult run() {
        auto channel = std::make_shared<SelfTestChannel>();
        nnue_selftest_main(net, channel, engine());
        auto r = channel->try_receive();
        if (!r) return std::unexpected(std::string("no message"));
        return std::move(*r);
    }
};

TEST_F(SelfTest, PassesWithALegalOpeningAndTheMate) {
    // The mate position has two solutions and either one passes; the report names the move that
    // was played.
    for (const std::string mate : {"a0a9", "b8f8"}) {
        answers("h2e2", mate);
        // Drops the commands of the earlier round, so that front and back below belong to this
        // run.
        script->received.clear();
        SelfTestResult r = run();
        ASSERT_TRUE(r) << r.error();
        // The time is 0.0 because the fake clock does not move while the scripted engine answers
        // at once.
        EXPECT_EQ(r->report,
                  "Đã kiểm: nước hợp lệ ở thế mở đầu (h2e2), tìm đúng nước chiếu hết (" + mate + "), 0.0 giây.");
        EXPECT_EQ(r->sha256, kAbcSha);
        EXPECT_EQ(script->received.front(), "uci");
        EXPECT_NE(std::find(script->received.begin(), script->received.end(),
                            "setoption name UserEvalFile value " + net.string()),
                  script->received.end());
        EXPECT_EQ(script->received.back(), "quit");
    }
}

// The first three opening moves fail in different ways: a9 holds a piece of the other side, the
// way from a0 to a3 ends on a piece of one's own, and "h2e" is not a whole move. The next two pass
// the opening and miss the mate. The error names a0a9 as the needed move although b8f8 would also
// pass.
TEST_F(SelfTest, WrongAnswersFailWithTheirTexts) {
    struct Case {
        std::string opening, mate, want;
    };
    const Case cases[] = {
        {"a9a8", "a0a9", "mạng cho nước sai luật ở thế mở đầu (a9a8)"},
        {"a0a3", "a0a9", "mạng cho nước sai luật ở thế mở đầu (a0a3)"},
        {"h2e", "a0a9", "mạng cho nước sai luật ở thế mở đầu (h2e)"},
        {"h2e2", "b8b9", "mạng không tìm ra nước chiếu hết sau 1 nước (trả b8b9, cần a0a9)"},
        {"h2e2", "a0a8", "mạng không tìm ra nước chiếu hết sau 1 nước (trả a0a8, cần a0a9)"},
        {"(none)", "a0a9", "engine không trả nước"},
    };
    for (const Case& c : cases) {
        answers(c.opening, c.mate);
        SelfTestResult r = run();
        ASSERT_FALSE(r) << c.want;
        EXPECT_EQ(r.error(), c.want);
    }
    EXPECT_EQ(external_nnue_failure_text("engine không trả nước"), kNotPassed + kAdvice);
}

TEST_F(SelfTest, FileChangedDuringTheTestFails) {
    // The opening answer comes after 100 ms of fake time, and the file is rewritten at 10 ms, so
    // the change falls between the start and the end of the test. The new content has the same
    // length, so the size alone cannot reveal it.
    script->rules["go"] = {Reply{Reply::Kind::Late, {"bestmove h2e2"}, std::chrono::milliseconds(100)},
                           Reply{Reply::Kind::Lines, {"bestmove a0a9"}}};
    clock->at(clock->now() + std::chrono::milliseconds(10), [this] { put(net, "abd"); });
    SelfTestResult r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "tệp mạng đã thay đổi trong lúc tự kiểm");

    fs::remove(net);
    r = run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("không đọc được tệp mạng: ")) << r.error();
    EXPECT_EQ(external_nnue_failure_text(r.error()), kUnreadable + kAdvice);
}

// The content is checked at each load, not only in the self-test. The first handshake succeeds
// with "abc"; after the rewrite the same slot must refuse.
TEST_F(SelfTest, EngineLoadRefusesAFileWhoseContentChanged) {
    EngineSlot slot = new_engine_slot(nullptr, clock);
    slot.config.starter = testing::fake_starter(script, clock);
    slot.user_eval_file = net.string();
    slot.user_eval_sha256 = kAbcSha;
    SearchLimits limits;
    limits.hash_mb = 16;
    ASSERT_TRUE(uci_handshake_in_process(slot, limits));
    engine_send_quit(slot);

    put(net, "abd");  // same size; the time may well be the same second
    auto r = uci_handshake_in_process(slot, limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Không nạp được mạng NNUE đã chọn: tệp mạng đã thay đổi sau lần tự kiểm, cần chọn và kiểm lại");
    // A refused load leaves no engine behind: the slot holds no handle, and the last command sent
    // was quit.
    EXPECT_FALSE(slot.handle);
    EXPECT_EQ(script->received.back(), "quit");
}

TEST_F(SelfTest, WorkerHandsTheDigestToTheOutsideEngine) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    EngineWorker worker = new_engine_worker(engine(), generation);
    ReplyContext ctx{std::make_shared<ReplyChannel>(), std::nullopt, std::make_shared<WakerCell>()};
    // The digest does not belong to the file, so the search can fail with the changed-file error
    // only if the worker passes the digest on to the engine it starts.
    ASSERT_TRUE(engine_worker_handle(worker, ctx, CmdSetUserNetwork{net.string(), std::string(64, '0')}));
    EngineRequest request;
    request.fen = std::string(SELFTEST_START_FEN);
    request.cancel = new_cancel_token();
    // fetch_add returns the old value, so adding 1 gives the request the counter's new value, here
    // 1.
    request.generation = generation->fetch_add(1) + 1;
    request.level = 5;
    // The command itself counts as handled even though the search fails; the failure arrives as
    // the error in the finished reply.
    ASSERT_TRUE(engine_worker_handle(worker, ctx, CmdSearch{request}));
    std::optional<ReplyFinished> finished;
    while (auto reply = ctx.replies->try_receive())
        if (auto* f = std::get_if<ReplyFinished>(&*reply)) finished = *f;
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->bestmove, std::nullopt);
    ASSERT_TRUE(finished->error);
    EXPECT_NE(finished->error->find("tệp mạng đã thay đổi sau lần tự kiểm"), std::string::npos) << *finished->error;
}

// Runs the user's actions against a real OutsideNetworkState with a scripted engine. Each network
// choice handed to the engine is kept in sent, where an empty entry means the built-in network,
// and dialogs counts how often the file dialog was opened.
struct OutsideNetworkFlow : SelfTest {
    std::vector<std::optional<UserNetworkChoice>> sent;
    int dialogs = 0;
    std::unique_ptr<OutsideNetworkState> app;

    void SetUp() override {
        SelfTest::SetUp();
        answers("h2e2", "a0a9");
        app = std::make_unique<OutsideNetworkState>();
        // This folder does not exist yet; the first save has to create it.
        app->data_dir = dir / "data";
        app->selftest_engine = engine();
        app->set_user_network = [this](std::optional<UserNetworkChoice> c) { sent.push_back(std::move(c)); };
        app->open_file_dialog = [this](const OpenFileRequest& req) {
            ++dialogs;
            EXPECT_EQ(req.title, "Chọn tệp mạng NNUE (pikafish.nnue)");
            EXPECT_EQ(req.extension, "nnue");
            // Two files come back, and the tests expect the first one to be used.
            return std::vector<fs::path>{net, dir / "second.nnue"};
        };
    }
    // The test thread always answers; this waits for it, not for a time.
    void finish_selftest() {
        ASSERT_TRUE(app->pending);
        // The bound turns a self-test that does not answer into a failure instead of an endless
        // loop. A test must call this before it changes the script again, because the self-test's
        // thread reads it.
        for (int i = 0; i < 100000 && app->pending; ++i) {
            poll_nnue_selftest(*app);
            if (app->pending) std::this_thread::yield();
        }
        ASSERT_FALSE(app->pending);
    }
};

TEST_F(OutsideNetworkFlow, ConsentChoiceTestAndRevert) {
    // Consent comes first: without it no dialog opens, no self-test starts and the engine is told
    // nothing.
    choose_external_nnue(*app, OutsideNetworkAction::ChooseFile);
    EXPECT_EQ(app->notice, "Hãy đọc cảnh báo và đánh dấu đồng ý trước.");
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(app->pending);
    EXPECT_TRUE(sent.empty());

    choose_external_nnue(*app, OutsideNetworkAction::ConsentOn);
    EXPECT_TRUE(read_external_engine(app->data_dir).accepted);
    ASSERT_EQ(sent.size(), 1u);
    // Consent alone puts no outside network in force, so the choice sent is still empty.
    EXPECT_EQ(sent.back(), std::nullopt);

    choose_external_nnue(*app, OutsideNetworkAction::ChooseFile);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(app->notice, "Đang tự kiểm mạng NNUE…");
    EXPECT_EQ(sent.size(), 1u);  // nothing saved or sent before the result
    finish_selftest();
    EXPECT_TRUE(app->record.enabled);
    EXPECT_EQ(app->record.path, net.string());
    // The stamp is the file's own length and time, which later decides whether the tested file is
    // still the same.
    EXPECT_EQ(app->record.tested, base::file_mtime_since_epoch(net));
    EXPECT_EQ(app->record.tested_sha256, kAbcSha);
    ASSERT_TRUE(app->record.report);
    EXPECT_EQ(app->notice, "Đã bật mạng NNUE ngoài. " + *app->record.report);
    EXPECT_EQ(sent.back(), (UserNetworkChoice{net.string(), kAbcSha}));
    EXPECT_EQ(slurp(app->data_dir / "external-engine.json"), external_engine_json(app->record));
    EXPECT_EQ(external_engine_label(app->record), "Tarsu B · mạng NNUE ngoài");

    // Going back switches the network off, on disk as well, but forgets neither the path nor the
    // consent.
    choose_external_nnue(*app, OutsideNetworkAction::Revert);
    EXPECT_EQ(app->notice, "Đã quay về mạng của Tarsu B.");
    EXPECT_FALSE(app->record.enabled);
    EXPECT_EQ(app->record.path, net.string());  // kept on record
    EXPECT_EQ(sent.back(), std::nullopt);
    EXPECT_FALSE(read_external_engine(app->data_dir).enabled);
}

TEST_F(OutsideNetworkFlow, FailureKeepsTheEarlierChoiceAndTellsTheUser) {
    choose_external_nnue(*app, OutsideNetworkAction::ConsentOn);
    choose_external_nnue(*app, OutsideNetworkAction::ChooseFile);
    finish_selftest();
    const ExternalEngine passed = app->record;

    // Makes the engine fail to start, so this second self-test fails while the network from the
    // first one is in use.
    script->start_error = "định dạng mạng không được hỗ trợ: phần đầu sai";
    ::testing::internal::CaptureStderr();
    choose_external_nnue(*app, OutsideNetworkAction::ChooseFile);
    finish_selftest();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->notice, kWrongFormat + kAdvice);
    EXPECT_EQ(app->record.failure_text, kWrongFormat + kAdvice);
    // A failed attempt only adds its text. The switch, stamp and report of the earlier success
    // stay, and the engine keeps that network.
    EXPECT_TRUE(app->record.enabled);
    EXPECT_EQ(app->record.tested, passed.tested);
    EXPECT_EQ(app->record.report, passed.report);
    EXPECT_EQ(sent.back(), (UserNetworkChoice{net.string(), kAbcSha}));

    // Withdrawing consent also clears the failure text, which a plain failure had left on the
    // record.
    choose_external_nnue(*app, OutsideNetworkAction::ConsentOff);
    EXPECT_FALSE(app->record.enabled);
    EXPECT_EQ(app->record.failure_text, std::nullopt);
    EXPECT_EQ(sent.back(), std::nullopt);
}

TEST_F(OutsideNetworkFlow, ResultAfterConsentWithdrawnIsDiscarded) {
    choose_external_nnue(*app, OutsideNetworkAction::ConsentOn);
    choose_external_nnue(*app, OutsideNetworkAction::ChooseFile);
    // Withdrawing does not stop the running self-test, which is still pending afterwards. Its
    // result would pass, so it must be dropped when it arrives, or the network would be switched
    // on without consent.
    choose_external_nnue(*app, OutsideNetworkAction::ConsentOff);
    finish_selftest();
    EXPECT_EQ(app->notice, "Hãy đọc cảnh báo, phần từ chối trách nhiệm và đánh dấu đồng ý trước.");
    EXPECT_FALSE(app->record.enabled);
    EXPECT_EQ(app->record.path, std::nullopt);
    EXPECT_EQ(sent.back(), std::nullopt);
}

TEST_F(OutsideNetworkFlow, ChosenFileGoneBeforeTheResult) {
    choose_external_nnue(*app, OutsideNetworkAction::ConsentOn);
    app->open_file_dialog = [this](const OpenFileRequest&) { return std::vector<fs::path>{dir / "missing.nnue"}; };
    ::testing::internal::CaptureStderr();
    choose_external_nnue(*app, OutsideNetworkAction::ChooseFile);
    finish_selftest();
    (void)::testing::internal::GetCapturedStderr();
    // A chosen file that no longer exists gets its own short notice instead of the failure text
    // with advice.
    EXPECT_EQ(app->notice, "Không đọc được tệp mạng đã chọn.");
    EXPECT_FALSE(app->record.enabled);

    app->open_file_dialog = [](const OpenFileRequest&) { return std::vector<fs::path>{}; };  // cancelled
    choose_external_nnue(*app, OutsideNetworkAction::ChooseFile);
    EXPECT_FALSE(app->pending);
}

TEST_F(OutsideNetworkFlow, SaveFailureIsToldAndTheRecordStillUsed) {
    // A plain file now stands where the data folder should be, so the folder cannot be made and
    // saving fails.
    put(dir / "data", "a file in the way");
    choose_external_nnue(*app, OutsideNetworkAction::ConsentOn);
    ASSERT_TRUE(app->notice);
    EXPECT_TRUE(app->notice->starts_with("Không lưu được cài đặt mạng NNUE: ")) << *app->notice;
    // The choice still counts for this session, and the engine is informed as after a successful
    // save.
    EXPECT_TRUE(app->record.accepted);
    EXPECT_EQ(sent.size(), 1u);
}

// The built-in engine with a network file of our own making.
using OutsideNetworkSlow = TempDir;

TEST_F(OutsideNetworkSlow, SelfTestOnRealNetworks) {
    const fs::path good = dir / "good.nnue";
    // A valid file with random weights. The mate is found by search whatever the weights say, but
    // the opening move cannot be predicted, so only the start of the report is compared.
    const std::vector<std::uint8_t> bytes = modelrt::write_random_nnue({});
    put(good, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    EngineWorkerConfig engine;
    engine.system.online_processors = 2;
    engine.system.memory_bytes = std::uint64_t{1024} << 20;  // a small hash: quick to clear
    auto channel = std::make_shared<SelfTestChannel>();
    nnue_selftest_main(good, channel, engine);
    auto pass = channel->try_receive();
    ASSERT_TRUE(pass && *pass) << (pass ? pass->error() : "no message");
    EXPECT_TRUE((*pass)->report.starts_with("Đã kiểm: nước hợp lệ ở thế mở đầu (")) << (*pass)->report;
    EXPECT_EQ((*pass)->sha256, *network_file_sha256(good.string()));

    const fs::path cut = dir / "cut.nnue";
    // Cutting the file in half must end in the wrong-format text, not in the general one. The
    // channel can be reused because the first result was already taken out.
    put(cut, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2));
    nnue_selftest_main(cut, channel, engine);
    auto fail = channel->try_receive();
    ASSERT_TRUE(fail && !*fail);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(external_nnue_failure_text(fail->error()), kWrongFormat + kAdvice) << fail->error();
    (void)::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace velqa::engine
