/*
 * Starts the desktop app on scratch data folders and checks what it makes of the files it finds
 * there: settings, a saved game, preferences, libraries, study stores and the service address.
 * Many tests write their files, take fake_services so that engine commands land in a FakeEngine,
 * call app_new and then read the App's fields. Files must be in place before app_new, because that
 * call is where they are read. Other tests call one reader or helper directly, such as
 * read_saved_game, read_study_store or print_new_log_lines. App holds a single notice, so many
 * cases check which of several messages reaches it, or that none does.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include "test_dir.hpp"
#include "velqa-base/file_times.hpp"
#include "velqa-gpu/recording_device.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/startup/capture_steps.hpp"
#include "velqa-shell-desktop/startup/settings_file.hpp"
#include "velqa-tsb/library_info.hpp"
#include "window_test_support.hpp"

namespace velqa::shell {
namespace {

// Creates the parent folders too, so a case with at least one file also makes the data directory,
// while a case without files leaves it absent. An existing file is replaced, which the
// outside-network test uses to alter a file after its time stamp was recorded.
void write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// nested(2) gives [[]], valid JSON that is remarkable only for its depth. The reader's limit lies
// between 1040 levels, which still get parsed, and 1041, which are refused for depth.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Starts from the file defaults, so the edited member is the only difference and a refusal can be
// put down to it. Lambdas without captures convert to this pointer type; one that captures would
// not compile here.
std::string settings_with(void (*edit)(record::SessionSettings&)) {
    auto s = file_default_settings();
    edit(s);
    return settings_json_bytes(s);
}

// A refused move records a test failure but does not stop the helper: the remaining moves are
// still tried and some JSON is still returned.
std::string saved_game_json(std::initializer_list<const char*> moves, bool paused = false) {
    auto s = record::new_session(file_default_settings(), 99);
    for (const char* m : moves) EXPECT_TRUE(record::session_play_move(s, m, std::nullopt).has_value());
    s.paused = paused;
    return record::write_session_json(s);
}

// The engine lambda holds a reference to fake, so tests declare fake before the app and it is
// destroyed after it. The ten processors given here are what the thread counts in
// EngineCommandsInOrder are measured against: 9 by default, 10 at most.
StartupServices fake_services(const std::filesystem::path& data_dir, FakeEngine& fake) {
    StartupServices sv;
    sv.data_env = {data_dir.string(), {}, {}, {}};
    sv.capture_env = {};
    sv.tarsu_api = std::nullopt;
    sv.arguments = {"tarsu"};
    sv.system = engine::SystemInfo{10, std::nullopt, std::nullopt, 16ull << 30};
    sv.start_engine = [&fake]() -> std::expected<EngineStart, std::string> {
        EngineStart s;
        s.client.emplace(engine::new_engine_client(fake.commands, fake.replies, fake.generation, fake.waker));
        return s;
    };
    // Lies inside the scratch folder and is not created here, so start-up has to cope with an
    // assets folder that does not exist.
    sv.assets_dir = data_dir / "assets";
    return sv;
}

// None has to stay first: the case table writes {} for this member, which yields the enumerator
// with value 0.
enum class LibraryFault : std::uint8_t { None, MissingStore, Password };

// The personal library as the case wants it: made at start, named by the catalog but
// missing, or protected by a password.
void make_library_fault(const std::filesystem::path& data_dir, LibraryFault fault) {
    const auto libs = data_dir / "libraries";
    if (fault == LibraryFault::MissingStore) {
        // The catalog names a store file that is not written, so opening it must fail. The
        // expected notice also promises that no replacement store is made and that the catalog is
        // kept.
        write(libs / "catalog.json",
              R"({"version":1,"libraries":[{"uuid":"01234567-89ab-cdef-0123-456789abcdef","file":"Mất.tsb",)"
              R"("name":"Kho cá nhân","role":"default","suggest":true,"open_with":"app"}],"migrations":{}})");
    } else if (fault == LibraryFault::Password) {
        // This runs before app_new, so the folder start-up would otherwise make is not there yet.
        std::filesystem::create_directories(libs);
        tsb::KeySlotSpec spec = tsb::KeySlotSpec::with_password("mật khẩu");
        // 64 KiB and a single pass keep the password derivation cheap. The library only has to be
        // locked for this case; how strongly does not matter.
        spec.m_cost_kib = 64;
        spec.t_cost = 1;
        auto storage = tsb::open_file_storage(libs / "Kho cá nhân.v2.tsb", true);
        // A failed assertion in a helper leaves the helper only. The calling test goes on with
        // whatever library was made so far.
        ASSERT_TRUE(storage);
        ASSERT_TRUE(tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("khóa"), spec));
    }
}

// Only the tail of the message: the case puts the data directory in front, because the real notice
// starts with the file's full path.
const char* kPrefsDamaged =
    "ui-preferences.json bị hỏng; dùng Sáng · Liquid Glass và giữ nguyên tệp cho tới khi bạn chọn lại.";

// Several files may fail at once, but one notice is shown, and the others still take their
// fallback silently. With settings.json and session.json both bad, the text is the saved game's,
// yet the settings are the defaults all the same.
TEST(AppStartup, FilesGiveTheirFallbackAndOneNotice) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        LibraryFault library = LibraryFault::None;
        std::optional<std::string> notice;  // "{dir}" stands for the data directory
        // 1 is the fallback theme, expected for a missing file, a damaged one and an unrecognised
        // theme alike. The jade-dark row is the one that expects 0.
        std::uint8_t theme = 1;
        bool defaults = true;  // settings are the file defaults
    };
    const std::string bad = "{not json";
    const Case cases[] = {
        {"missing directory", {}, {}, {}},
        {"bad settings and bad session: the saved game wins",
         {{"settings.json", bad}, {"session.json", bad}},
         {},
         "Ván đã lưu không đọc được: file không phải JSON hợp lệ: key must be a string at line 1 column 2"},
        {"damaged preferences and a failing library: the library wins",
         {{"ui-preferences.json", "[1"}},
         LibraryFault::MissingStore,
         "Không mở được kho kỳ phổ (Catalog trỏ tới kho chưa tìm thấy; chưa tạo kho thay thế. Giữ nguyên catalog.). "
         "Đang dùng kho tạm, dữ liệu sẽ KHÔNG được lưu."},
        {"preferences {}", {{"ui-preferences.json", "{}"}}, {}, {}},
        {"preferences jade-dark", {{"ui-preferences.json", R"({"theme":"jade-dark","zoom":2})"}}, {}, {}, 0},
        {"preferences theme 3",
         {{"ui-preferences.json", R"({"theme":3})"}},
         {},
         "Theme trong ui-preferences.json không nhận diện được; dùng Sáng · Liquid Glass."},
        {"preferences []", {{"ui-preferences.json", "[]"}}, {}, std::string("{dir}/") + kPrefsDamaged},
        {"settings level 0",
         {{"settings.json", settings_with([](auto& s) { s.level = 0; })}},
         {},
         "Không đọc được tệp thiết lập; dùng mặc định"},
        {"settings volume 101",
         {{"settings.json", settings_with([](auto& s) { s.volume = 101; })}},
         {},
         "Không đọc được tệp thiết lập; dùng mặc định"},
        {"settings clock 15",
         {{"settings.json", settings_with([](auto& s) { s.clock_minutes = 15; })}},
         {},
         "Không đọc được tệp thiết lập; dùng mặc định"},
        {"good settings are used", {{"settings.json", settings_with([](auto& s) { s.level = 7; })}}, {}, {}, 1, false},
        {"session nested 1041 deep",
         {{"session.json", nested(1041)}},
         {},
         "Ván đã lưu không đọc được: cấu trúc kỳ phổ không hợp lệ: JSON depth limit"},
        {"password-protected library",
         {},
         LibraryFault::Password,
         "Kho kỳ phổ có mật khẩu. Mở màn Thư viện để nhập mật khẩu."},
        {"invalid review schedule",
         {{"learn-srs.json", "[1,"}},
         {},
         "{dir}/learn-srs.json không đọc được (EOF while parsing a list at line 1 column 3); lịch ôn bắt đầu lại, "
         "bản cũ được giữ nguyên thành tệp .corrupt."},
        {"invalid drills do not reach the notice", {{"learn-drills.json", "[1,"}}, {}, {}},
        {"invalid training progress comes before the review schedule",
         {{"opening-training.json", "{} {}"}, {"learn-srs.json", "[1,"}},
         {},
         "{dir}/opening-training.json không đọc được (trailing characters at line 1 column 4); tiến độ luyện tập "
         "bắt đầu lại, tệp cũ được giữ nguyên."},
        {"preferences lose to settings",
         {{"ui-preferences.json", "[]"}, {"settings.json", bad}},
         {},
         "Không đọc được tệp thiết lập; dùng mặc định"},
    };
    for (const auto& c : cases) {
        TestDir root;
        const auto dir = root.path / "data";
        for (const auto& [name, bytes] : c.files) write(dir / name, bytes);
        FakeEngine fake;
        auto sv = fake_services(dir, fake);
        make_library_fault(dir, c.library);
        auto app = app_new(std::move(sv));
        std::optional<std::string> want = c.notice;
        if (want) {
            // 5 is the length of the {dir} mark. One replacement is enough, since no expected text
            // holds the mark twice.
            if (auto at = want->find("{dir}"); at != std::string::npos) want->replace(at, 5, dir.string());
        }
        EXPECT_EQ(app->notice, want) << c.name;
        EXPECT_EQ(ui_theme_byte(app->ui_prefs), c.theme) << c.name;
        EXPECT_EQ(app->settings == file_default_settings(), c.defaults) << c.name;
        // A saved game that cannot be read must leave no trace in the running state: nothing is
        // offered for continuing, and the current session has no moves.
        EXPECT_FALSE(app->game.saved_session.has_value()) << c.name;
        EXPECT_EQ(app->game.session.record.root.children.size(), 0u) << c.name;
        // Both faults end in the temporary library, which has no path on disk. They differ in
        // needs_password, which is set for the locked library and stays false for the missing one.
        const bool temporary = c.library != LibraryFault::None;
        EXPECT_EQ(app->library.active_path.has_value(), !temporary) << c.name;
        EXPECT_EQ(app->library.needs_password, c.library == LibraryFault::Password) << c.name;
        EXPECT_EQ(app->library.active.info.name, temporary ? "Kho tạm" : "Kho cá nhân") << c.name;
    }
}

// schema is a known member but its value is not taken from the file: 7 comes back as 1, and it
// does not turn up in rest. The unknown zoom and the nested dock object are kept there unchanged.
TEST(AppStartup, PreferencesKeepUnknownMembers) {
    TestDir root;
    write(root.path / "ui-preferences.json", R"({"schema":7,"theme":"jade-dark","zoom":2,"dock":{"a":[1]}})");
    const auto read = read_ui_preferences(root.path);
    EXPECT_EQ(read.message, std::nullopt);
    EXPECT_EQ(read.prefs.theme, "jade-dark");
    EXPECT_EQ(read.prefs.schema, 1u);
    base::JsonObject rest;
    rest["zoom"] = 2;
    rest["dock"] = base::JsonObject{{"a", base::JsonArray{1}}};
    EXPECT_EQ(read.prefs.rest, rest);

    std::filesystem::remove(root.path / "ui-preferences.json");
    // A folder under the file's name exists but cannot be read as a file. That gives a message,
    // whereas a file that is simply missing gives none.
    std::filesystem::create_directories(root.path / "ui-preferences.json");
    EXPECT_EQ(read_ui_preferences(root.path).message,
              "Không đọc được " + (root.path / "ui-preferences.json").string() + ": Đây là một thư mục");
}

// Going home has to clear the library flag, or that screen would stay open over the one asked for.
// OpenLibrary is the exception, as its target is that very screen. The flag is set again in
// between because the first call cleared it.
TEST(AppCapture, AnEntrysNavigationLeavesTheLibraryScreenFirst) {
    TestDir root;
    FakeEngine fake;
    auto app = app_new(fake_services(root.path, fake));
    app->library_screen_open = true;
    capture_navigate(*app, screens::UiAction::plain(screens::UiKind::GoHome));
    EXPECT_FALSE(app->library_screen_open);
    app->library_screen_open = true;
    capture_navigate(*app, screens::UiAction::plain(screens::UiKind::OpenLibrary));
    EXPECT_TRUE(app->library_screen_open);
}

// The saved game waits in saved_session, pause flag included, while the current session stays
// empty. Two moves were saved but the root has one child, because h7e7 hangs below h2e2 as its
// reply.
TEST(AppStartup, SavedGameIsKeptApartFromTheFreshSession) {
    TestDir root;
    write(root.path / "session.json", saved_game_json({"h2e2", "h7e7"}, true));
    FakeEngine fake;
    auto app = app_new(fake_services(root.path, fake));
    ASSERT_TRUE(app->game.saved_session.has_value()) << app->notice.value_or("");
    EXPECT_EQ(app->game.saved_session->record.root.children.size(), 1u);
    EXPECT_TRUE(app->game.saved_session->paused);
    EXPECT_TRUE(app->game.session.record.root.children.empty());
    EXPECT_EQ(app->notice, std::nullopt);
}

// A game that is over has nothing to continue: it is not offered, no message, the file stays.
TEST(AppStartup, AGameThatIsOverIsNotOfferedAfterARestart) {
    // After one move the position is still open; the timeout_red flag alone ends this game. A
    // check that looked only at the board would offer it again.
    auto over_on_time = record::new_session(file_default_settings(), 99);
    ASSERT_TRUE(record::session_play_move(over_on_time, "h2e2", std::nullopt));
    over_on_time.timeout_red = true;
    auto mated = record::new_session(file_default_settings(), 99);
    // One move before mate. After g3g7 the rook on g7 checks the king on d7 along its rank. d8 is
    // covered by the rook on a8, e7 lies on the checked rank, and c7 and d6 are outside the
    // palace, so Black has no move left.
    ASSERT_TRUE(record::session_reset_to_fen(mated, "9/R8/3k5/9/9/9/6R2/9/9/4K4 w"));
    ASSERT_TRUE(record::session_play_move(mated, "g3g7", std::nullopt));
    const struct {
        const char* name;
        std::string bytes;
        bool offered;
    } cases[] = {
        {"a game still in play", saved_game_json({"h2e2", "h7e7"}), true},
        {"mated on the board", record::write_session_json(mated), false},
        {"lost on time", record::write_session_json(over_on_time), false},
    };
    for (const auto& c : cases) {
        TestDir root;
        write(root.path / "session.json", c.bytes);
        const auto got = read_saved_game(root.path);
        EXPECT_EQ(got.session.has_value(), c.offered) << c.name;
        EXPECT_EQ(got.message, std::nullopt) << c.name;
        EXPECT_TRUE(std::filesystem::exists(root.path / "session.json")) << c.name;
    }
}

TEST(AppStartup, RefusedSavedGamesAreMovedAside) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    auto illegal = saved_game_json({"h2e2"});
    // The text remains well-formed JSON and fails only when the move is played. From the opening
    // position the cannon on h2 would have to jump the one on h7 to reach the empty h8, and a
    // cannon may jump only to capture.
    illegal.replace(illegal.find("h2e2"), 4, "h2h8");
    const Case cases[] = {
        {"a move the board refuses", illegal, "Ván đã lưu không đọc được: "},
        {"1040 deep reaches the reader", nested(1040), "Ván đã lưu không đọc được: file không phải JSON hợp lệ: "},
    };
    for (const auto& c : cases) {
        TestDir root;
        write(root.path / "session.json", c.bytes);
        auto got = read_saved_game(root.path);
        EXPECT_FALSE(got.session.has_value()) << c.name;
        ASSERT_TRUE(got.message.has_value()) << c.name;
        EXPECT_TRUE(got.message->starts_with(c.message)) << c.name << ": " << *got.message;
        // 1040 levels must fail for their content and not for their depth. One level more, as in
        // the start-up table, does give exactly this text.
        EXPECT_NE(*got.message, "Ván đã lưu không đọc được: cấu trúc kỳ phổ không hợp lệ: JSON depth limit") << c.name;
        EXPECT_TRUE(std::filesystem::exists(root.path / "session.json.corrupt")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(root.path / "session.json")) << c.name;
    }
}

// Each file is one byte over its limit: 67,108,865 bytes for the session and 33,554,433 for the
// opening trees. Both hold only spaces, so a message about size instead of JSON shows that length
// is judged first. The opening store reports in its own load_error while the notice carries the
// session's message. The separate suite name lets a gtest filter leave this test out.
TEST(AppStartupSlow, SessionOfSixtyFourMebibytesPlusOne) {
    TestDir root;
    write(root.path / "session.json", std::string(64u * 1024u * 1024u + 1u, ' '));
    write(root.path / "opening-trees.json", std::string(32u * 1024u * 1024u + 1u, ' '));
    FakeEngine fake;
    auto app = app_new(fake_services(root.path, fake));
    EXPECT_EQ(app->notice, "Ván đã lưu không đọc được: Save too large");
    EXPECT_EQ(app->opening_store.load_error, "Kho binh pháp vượt 32 MiB");
    EXPECT_TRUE(app->opening_store.catalog.trees.empty());
}

// Lets a test assert the type of a command before std::get, which throws when the variant holds
// another alternative.
template <class T>
bool holds(const engine::EngineCommand& c) {
    return std::holds_alternative<T>(c);
}

// Exactly two commands are expected, the network choice and then the thread count; the level is
// only stored in the client. On ten processors the default is 9 threads. A custom 200 is cut to 10
// and a custom 4 is kept, while a custom 0 falls back to 9, as does a 3 set without search_custom.
TEST(AppStartup, EngineCommandsInOrder) {
    struct Case {
        const char* name;
        void (*edit)(record::SessionSettings&);
        std::uint8_t level;  // the client's, for the first request
        std::uint8_t threads;
    };
    const Case cases[] = {
        {"level 5: kept for the first game, default threads", [](auto& s) { s.level = 5; }, 5, 9},
        {"level 1", [](auto& s) { s.level = 1; }, 1, 9},
        {"custom 200 threads on 10 processors", [](auto& s) { s.search_custom = true, s.search_threads = 200; }, 5,
         10},
        {"custom 4 threads", [](auto& s) { s.search_custom = true, s.search_threads = 4; }, 5, 4},
        {"custom off ignores the setting", [](auto& s) { s.search_threads = 3; }, 5, 9},
        {"custom with 0 threads: default", [](auto& s) { s.search_custom = true; }, 5, 9},
    };
    for (const auto& c : cases) {
        TestDir root;
        write(root.path / "settings.json", settings_with(c.edit));
        FakeEngine fake;
        auto app = app_new(fake_services(root.path, fake));
        const auto sent = fake.sent();
        // No level command at start: it would load the engine for a menu that may never need it.
        ASSERT_EQ(sent.size(), 2u) << c.name;
        ASSERT_TRUE(holds<engine::CmdSetUserNetwork>(sent[0])) << c.name;
        EXPECT_FALSE(std::get<engine::CmdSetUserNetwork>(sent[0]).path.has_value()) << c.name;
        EXPECT_EQ(app->engine->level, c.level) << c.name;
        ASSERT_TRUE(holds<engine::CmdSetThreads>(sent.back())) << c.name;
        EXPECT_EQ(std::get<engine::CmdSetThreads>(sent.back()).threads, c.threads) << c.name;
    }
}

// The client starts with the chosen address and the store folder, gets the three
// shared values, and only then are the profiles read back.
TEST(AppStartup, ServiceClientStartsBeforeItsValuesAndTheProfiles) {
    TestDir root;
    // The surrounding blanks and the newline are cut before use. Both trailing slashes are passed
    // to the client and kept by the host as written.
    write(root.path / "store-api.txt", "  https://api.example.test/v1//\n");
    FakeEngine fake;
    auto sv = fake_services(root.path, fake);
    std::vector<std::string> calls;
    // Links the two callbacks: start_service sets it and recover_profiles reads through it. Had
    // the profiles come first, the entry would end in 0, so 300000 shows that the client was
    // running and its values were already filled in.
    ServiceShared* shared = nullptr;
    sv.start_service = [&](std::string_view base, const std::filesystem::path& store, bool keychain) {
        calls.push_back("start " + std::string(base) + " " + store.filename().string() + (keychain ? " keychain" : ""));
        auto client = start_service_client(base, store, keychain);
        // Just a raw pointer, since the client itself is handed to the app. It stays usable
        // because the host keeps the same object, as the check on service_values confirms.
        shared = client.shared.get();
        return client;
    };
    sv.recover_profiles = [&](const std::filesystem::path& store) {
        calls.push_back("profiles " + store.filename().string() + " after " +
                        std::to_string(shared ? shared->progress_upload_every_ms.load() : 0));
        store::AccountProfiles p;
        p.owner = "u1";
        p.snapshot.emplace();
        p.snapshot->rev = 12;
        p.snapshot->items["L1"].item_id = "L1";
        p.snapshot->progress["L1"].updated_ms = 5;
        // Damage and a usable snapshot can come together. The owner, revision 12 and the item and
        // progress of L1 must still reach the host, and the recovery notice must be raised as
        // well.
        p.damaged = true;
        return p;
    };
    auto app = app_new(std::move(sv));
    EXPECT_EQ(calls, (std::vector<std::string>{"start https://api.example.test/v1// store keychain",
                                               "profiles store after 300000"}));
    EXPECT_EQ(app->host.service_address, "https://api.example.test/v1//");
    EXPECT_EQ(app->host.store_dir, root.path / "store");
    // Ends the test on a mismatch, as the lines below read through service_values.
    ASSERT_EQ(app->host.service_values.get(), shared);  // the client's values, kept by the host
    EXPECT_EQ(app->host.service_values->catalog_failures_kept.load(), 4u);
    EXPECT_EQ(app->host.service_values->catalog_refresh_fallback_ms.load(), 30000u);
    EXPECT_TRUE(app->host.covers.has_value());
    // The recovered state: its owner kept, the view built from its snapshot, the notice raised.
    EXPECT_EQ(app->host.recovered.owner, "u1");
    EXPECT_EQ(app->host.store_view.rev, 12u);
    EXPECT_TRUE(app->host.store_view.items.contains("L1"));
    EXPECT_TRUE(app->host.store_view.progress.contains("L1"));
    EXPECT_TRUE(app->host.recovery_notice && app->host.recovery_pending);
}

// Runs once with the network file as it was tested and once after a rewrite. The network command
// is sent first either way, but it carries a path only for the untouched file. A changed file is
// dropped without a notice.
TEST(AppStartup, OutsideNetworkOnlyWhileItsFileIsUnchanged) {
    for (const bool changed : {false, true}) {
        TestDir root;
        const auto net = root.path / "my.nnue";
        write(net, "weights");
        const auto stamp = base::file_mtime_since_epoch(net);
        ASSERT_TRUE(stamp);
        engine::ExternalEngine rec;
        rec.enabled = rec.accepted = true;
        rec.path = net.string();
        rec.tested = *stamp;
        rec.tested_sha256 = "0000000000000000000000000000000000000000000000000000000000000000";
        ASSERT_TRUE(engine::save_external_engine(rec, root.path).has_value());
        // Has to come after the stamp is taken and the record saved; written earlier, the new
        // content would count as the tested one. The size changes too, from 7 bytes to 19.
        if (changed) write(net, "weights, longer now");
        FakeEngine fake;
        auto app = app_new(fake_services(root.path, fake));
        const auto sent = fake.sent();
        ASSERT_FALSE(sent.empty());
        const auto& cmd = std::get<engine::CmdSetUserNetwork>(sent[0]);
        EXPECT_EQ(cmd.path.has_value(), !changed);
        // The tested digest goes with the path, so the worker can refuse a file changed in place.
        if (!changed) {
            EXPECT_EQ(cmd.sha256, rec.tested_sha256);
        }
        EXPECT_EQ(app->notice, std::nullopt);
    }
}

// Of the three paths after the program name in the first row, only game.XQF is left: folder is a
// directory and gone.pgn does not exist. The upper-case extension must be recognised as a record
// too.
TEST(AppStartup, CommandLineFilesStartOneImport) {
    TestDir root;
    const auto dir = root.path / "data";
    const auto record = root.path / "game.XQF";
    write(record, "x");
    std::filesystem::create_directories(root.path / "folder");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::vector<std::filesystem::path>> job;
    };
    const Case cases[] = {
        {"folder, missing file and a record",
         {"tarsu", (root.path / "folder").string(), (root.path / "gone.pgn").string(), record.string()},
         std::vector<std::filesystem::path>{record}},
        {"nothing importable", {"tarsu", (root.path / "folder").string()}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeEngine fake;
        auto sv = fake_services(dir, fake);
        sv.arguments = c.args;
        ::testing::internal::CaptureStdout();
        auto app = app_new(std::move(sv));
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The library screen opens only when there is something to import. The job's presence is
        // asserted next, before its paths are read.
        EXPECT_EQ(app->library_screen_open, c.job.has_value()) << c.name;
        ASSERT_EQ(app->import_job.has_value(), c.job.has_value()) << c.name;
        if (c.job) {
            EXPECT_EQ(app->import_job->paths, *c.job) << c.name;
            EXPECT_NE(out.find("[library] nhập 1 file\n"), std::string::npos) << c.name;
        }
    }
}

// Status and guard go together. Blanks after the value are accepted, but other trailing text makes
// the store restart under StateCorrupt. A missing file counts as a normal first run: Loaded, with
// no message.
TEST(AppStartup, StudyStoreStates) {
    TestDir root;
    write(root.path / "ok.json", "[1, 2]  \n");
    write(root.path / "bad.json", "[1] x");
    std::filesystem::create_directories(root.path / "dir.json");
    const auto ok = read_study_store(root.path / "ok.json", "thẻ");
    EXPECT_EQ(ok.status, StudyFileStatus::Loaded);
    EXPECT_TRUE(ok.value.has_value());
    EXPECT_EQ(read_study_store(root.path / "none.json", "thẻ").status, StudyFileStatus::Loaded);
    EXPECT_FALSE(read_study_store(root.path / "none.json", "thẻ").message.has_value());
    const auto bad = read_study_store(root.path / "bad.json", "thẻ");
    EXPECT_EQ(bad.status, StudyFileStatus::Restarted);
    EXPECT_TRUE(std::holds_alternative<base::StateCorrupt>(bad.guard));
    // A folder in place of the file gives Unreadable, not Restarted: its content was never seen,
    // so it must not be replaced. The label passed in becomes part of the message.
    const auto folder = read_study_store(root.path / "dir.json", "thẻ ôn thế cờ");
    EXPECT_EQ(folder.status, StudyFileStatus::Unreadable);
    EXPECT_EQ(folder.message, "Không đọc được " + (root.path / "dir.json").string() +
                                  ": Đây là một thư mục. thẻ ôn thế cờ tạm trống trong phiên này; tệp cũ được giữ "
                                  "nguyên, không ghi đè.");
    EXPECT_TRUE(std::holds_alternative<base::StateUnreadable>(folder.guard));
}

// As an unprivileged user a file of mode 000 cannot be read; root could read it anyway.
TEST(AppStartup, UnreadableDrillsLeaveTheNoticeAlone) {
    TestDir root;
    const auto dir = root.path / "data";
    // The file loses all its permissions next, while the folders above it are opened to 0755. The
    // child may run as another user and must get as far as the file itself; a refusal at a folder
    // would say nothing about the file's mode.
    write(dir / "learn-drills.json", "[]");
    ::chmod((dir / "learn-drills.json").c_str(), 0);
    ::chmod(root.path.c_str(), 0755);
    ::chmod(dir.c_str(), 0755);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    // A process that gives up root this way cannot take it back, so the read happens in a child
    // and the parent keeps its rights for the rest of the test.
    const pid_t child = ::fork();
    if (child == 0) {
        // Root reads files whatever their mode, so the child first becomes user 65534. The group
        // goes first, because after setuid the process may no longer change it. On failure the
        // child leaves without sending a verdict.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const auto s = read_study_store(dir / "learn-drills.json", "thẻ ôn thế cờ");
        // One byte carries the result back, since a gtest failure recorded in the child would not
        // be seen by the parent. U needs the status, a message and the permission text together.
        // The child then leaves through _exit, so the exit handlers it inherited do not run.
        const char verdict = s.status == StudyFileStatus::Unreadable && s.message &&
                                     s.message->find("Không có quyền truy cập") != std::string::npos
                                 ? 'U'
                                 : 'x';
        (void)!::write(pipefd[1], &verdict, 1);
        ::_exit(0);
    }
    ::close(pipefd[1]);
    char verdict = 0;
    // The parent has closed its own write end by now. If the child ends without a verdict, read
    // therefore returns 0 at end of file and the assertion fails instead of waiting forever.
    ASSERT_EQ(::read(pipefd[0], &verdict, 1), 1);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(verdict, 'U');

    // Read by the whole start-up (as root here the file reads, so make it a folder instead).
    ::chmod((dir / "learn-drills.json").c_str(), 0644);
    // Not even root can read a folder as a file, so this half gives Unreadable whoever runs it.
    // The message stays in app->drills and is not raised as the notice.
    std::filesystem::remove(dir / "learn-drills.json");
    std::filesystem::create_directories(dir / "learn-drills.json");
    FakeEngine fake;
    auto app = app_new(fake_services(dir, fake));
    EXPECT_EQ(app->drills.status, StudyFileStatus::Unreadable);
    EXPECT_TRUE(app->drills.message.has_value());
    EXPECT_EQ(app->notice, std::nullopt);
}

// swap_world returns the world it replaced. A new world without shard specs gets those of the old
// one, here 2, and the returned world still has them. A world that brings its own, here 1, keeps
// its own.
TEST(AppStartup, SwapWorldKeepsOrLendsShardSpecs) {
    TestDir root;
    FakeEngine fake;
    auto app = app_new(fake_services(root.path, fake));
    world::ShardSpec spec{};
    app->world.physics.shard_specs = {spec, spec};
    auto fresh = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    auto old = swap_world(*app, fresh);
    EXPECT_EQ(old.physics.shard_specs.size(), 2u);
    EXPECT_EQ(app->world.physics.shard_specs.size(), 2u);  // lent from the old world
    auto own = world::board_world_new(core::initial_position_pieces(), core::Side::Black, false);
    own.physics.shard_specs = {spec};
    swap_world(*app, own);
    EXPECT_EQ(app->world.physics.shard_specs.size(), 1u);  // its own kept
    EXPECT_EQ(app->world.side_to_move, core::Side::Black);
}

// A render error of the device goes to the log lines as "Lỗi khung hình: …" and the notice;
// each frame prints the lines added since the last as "[shell] …", and one holding "lỗi" or
// "error" in any case becomes the notice.
TEST(FrameLog, NewLinesArePrintedOnceAndErrorsBecomeTheNotice) {
    App app;
    auto errors = std::make_shared<RenderErrors>();
    gpu::RecordingDevice device;
    device.set_error_callback(render_error_sink(errors));
    // Only 4 bytes long, so the 8-byte write at offset 0 below runs past its end. The device then
    // calls the error callback, which is how errors gets its entry.
    const gpu::Buffer small = device.create_buffer({"small", 4, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    const std::uint8_t bytes[8]{};
    device.write_buffer(small, 0, bytes);
    take_render_errors(app, *errors);
    const std::string render_error = "Lỗi khung hình: write_buffer small: write past the end";
    EXPECT_EQ(app.notice, render_error);
    take_render_errors(app, *errors);
    EXPECT_EQ(app.log_lines.size(), 1u);  // taken once

    struct Case {
        const char* line;
        bool notice;
    };
    // The upper-case LỖI has to match as well, which needs case folding beyond the ASCII letters.
    const Case cases[] = {
        {"governor: lever 1 → 2", false},
        {"Tarsu B · độ sâu 12", false},
        {"LỖI GỢI Ý TARSU: hết giờ", true},
        {"engine Error: no network", true},
    };
    for (const Case& c : cases) {
        // Cleared for each row, or the notice left by an earlier error would pass for one raised
        // by this line.
        app.notice.reset();
        app.log_lines.push_back(c.line);
        ::testing::internal::CaptureStdout();
        print_new_log_lines(app);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The render error has been logged but not printed when the first row runs, so that call
        // prints two lines, and the notice comes from the error, not from the harmless governor
        // line. Comparing pointers is enough, because c refers to an element of cases itself.
        const std::string first = c.line == cases[0].line ? "[shell] " + render_error + "\n" : "";
        EXPECT_EQ(out, first + "[shell] " + c.line + "\n");
        EXPECT_EQ(app.notice.has_value(), c.notice || c.line == cases[0].line) << c.line;
    }
    ::testing::internal::CaptureStdout();
    print_new_log_lines(app);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(AppStartup, NoticePriority) {
    using O = std::optional<std::string>;
    // The order of the arguments is not the ranking: settings are passed second but lose to the
    // saved game in third place. The ranking is library, saved game, settings, preferences, study,
    // with nullopt when none has a message.
    EXPECT_EQ(choose_startup_notice(O("lib"), O("set"), O("save"), O("pref"), O("study")), "lib");
    EXPECT_EQ(choose_startup_notice({}, O("set"), O("save"), O("pref"), O("study")), "save");
    EXPECT_EQ(choose_startup_notice({}, O("set"), {}, O("pref"), O("study")), "set");
    EXPECT_EQ(choose_startup_notice({}, {}, {}, O("pref"), O("study")), "pref");
    EXPECT_EQ(choose_startup_notice({}, {}, {}, {}, O("study")), "study");
    EXPECT_EQ(choose_startup_notice({}, {}, {}, {}, {}), std::nullopt);
}

}  // namespace
}  // namespace velqa::shell
