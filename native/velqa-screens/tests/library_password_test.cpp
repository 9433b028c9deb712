// The store's password: every refusal before anything is written leaves the file's bytes as
// they were; a failure at each written step answers its own text; a first password and a
// removal go through a copy that a fresh start opens with the new keys.
#include "library_fixture.hpp"

#include "velqa-app/library/catalog.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace velqa::screens::testing {
namespace {

// The tool prints the digest followed by the path. Only the 64 hex digits are kept, so the same
// bytes compare equal under two file names, which the moved store below depends on.
std::string sha256sum(const fs::path& p) {
    std::string out;
    const std::string cmd = "sha256sum '" + p.string() + "'";
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    return out.substr(0, 64);
}

std::uint64_t live_games(const app::LibraryState& s) { return s.active.container.manifest.live_records; }

// Uses EXPECT because an ASSERT cannot return from a function that gives back a value. The error
// is read only if there is one.
app::LibraryState opened_with(const FixtureLibrary& fx, const std::optional<std::string>& password) {
    app::LibraryState s = fx.reopen(password);
    EXPECT_FALSE(s.open_error.has_value()) << *s.open_error;
    return s;
}

TEST(LibraryPassword, SetChangeAndRemoveAcrossRestarts) {
    FixtureLibrary fx;
    // Counted before the first change; every later opening must show the same number, whatever
    // keys the file has by then.
    const std::uint64_t games = live_games(fx.state);
    EXPECT_EQ(message(fx.run(LibraryCommand::SetPassword{"mật khẩu 1"})), "Đã đặt mật khẩu. Mất mật khẩu là mất dữ liệu.");
    EXPECT_TRUE(fx.build().password_protected);
    // The working copy sits beside the store as a dot file: for a store named x.tsb it would be
    // .x.tsb.rekey.tmp. It must be gone after a successful change.
    EXPECT_FALSE(fs::exists(fx.libraries() / ("." + fx.store().filename().string() + ".rekey.tmp")));
    // The store keeps working after the switch to the copy.
    EXPECT_EQ(message(fx.run(LibraryCommand::AddTag{{fx.game["own-1"]}, "sau"})), "Đã gắn tag cho 1 ván");
    {
        // The inner block ends this second opening of the store before the password is changed
        // again.
        app::LibraryState again = opened_with(fx, "mật khẩu 1");
        EXPECT_EQ(live_games(again), games);
        auto s = tsb::library_record_summary(again.active, fx.game["own-1"]);
        ASSERT_TRUE(s);
        EXPECT_NE(std::find(s->tags.begin(), s->tags.end(), "sau"), s->tags.end());
        auto catalog = app::load_catalog(fx.libraries());
        ASSERT_TRUE(catalog);
        for (const auto& e : catalog->libraries) {
            if (e.role == "default") {
                // The catalog has to follow the store: its default entry must now say that a
                // password is needed.
                EXPECT_EQ(e.open_with, "password");
            }
        }
    }
    EXPECT_EQ(message(fx.run(LibraryCommand::SetPassword{"mật khẩu 2"})), "Đã đặt mật khẩu. Mất mật khẩu là mất dữ liệu.");
    EXPECT_TRUE(fx.reopen("mật khẩu 1").open_error.has_value());
    { EXPECT_EQ(live_games(opened_with(fx, "mật khẩu 2")), games); }
    // No value means removal. An empty string is a different request, refused in the next test.
    EXPECT_EQ(message(fx.run(LibraryCommand::SetPassword{std::nullopt})), "Đã gỡ mật khẩu");
    app::LibraryState plain = fx.reopen();
    EXPECT_FALSE(plain.open_error.has_value());
    EXPECT_EQ(live_games(plain), games);
    // Opening without a password is not enough; the container itself must say it is no longer
    // encrypted.
    EXPECT_FALSE(plain.active.container.encrypted());
}

TEST(LibraryPassword, RefusalsBeforeAnyWriteKeepTheFile) {
    // `arrange` runs after the file has been hashed and before the command. The first case sets up
    // two reasons at once, an empty password and a read-only store, to pin down which one is
    // answered.
    struct Case {
        const char* name;
        std::optional<std::string> password;
        std::function<void(FixtureLibrary&)> arrange;
        std::string text;  // the start of the answer
    } cases[] = {
        {"empty before read-only", "", [](FixtureLibrary& f) { f.state.active.container.read_only = true; },
         "Mật khẩu trống"},
        {"read-only", "x", [](FixtureLibrary& f) { f.state.active.container.read_only = true; },
         "Kho chỉ đọc; chưa đổi mật khẩu."},
        {"nothing to remove", std::nullopt, [](FixtureLibrary&) {}, "Kho chưa có mật khẩu"},
        {"catalog busy", "x",
         [](FixtureLibrary& f) {
             // Static, so the lock is still held after this lambda returns, while the command
             // runs.
             static std::optional<app::CatalogLock> held;
             // Lets go of an earlier lock before asking for a new one; emplace alone would ask
             // while the old one was still held.
             held.reset();
             held.emplace(*app::lock_catalog(f.libraries()));
         },
         "Catalog đang bận"},
        {"catalog names another store", "x",
         [](FixtureLibrary& f) {
             auto c = app::load_catalog(f.libraries());
             for (auto& e : c->libraries)
                 if (e.role == "default") e.file = "khác.tsb";
             // Only the catalog is rewritten; the store file stays untouched at its path. A failed
             // ASSERT leaves the lambda, not the test.
             ASSERT_TRUE(app::save_catalog_file(f.libraries(), *c));
         },
         "Danh mục vừa đổi kho đang dùng; chưa đổi mật khẩu."},
        {"store moved away", "x", [](FixtureLibrary& f) { fs::rename(f.store(), f.root / "moved.tsb"); },
         "Tệp kho không còn ở đường dẫn đã mở; chưa đổi mật khẩu."},
        {"store replaced", "x",
         [](FixtureLibrary& f) {
             const fs::path other = f.root / "other.tsb";
             {
                 auto storage = tsb::open_file_storage(other, true);
                 ASSERT_TRUE(storage);
                 ASSERT_TRUE(tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("khác"),
                                                     tsb::KeySlotSpec::none()));
             }
             // The original has to move aside first: renaming the other store onto its path would
             // replace it, and there would be nothing left to compare.
             fs::rename(f.store(), f.root / "moved.tsb");
             fs::rename(other, f.store());
         },
         "Danh tính tệp kho vừa thay đổi; chưa đổi mật khẩu."},
    };
    for (const Case& c : cases) {
        FixtureLibrary fx;
        const std::string before = sha256sum(fx.store());
        c.arrange(fx);
        // Follows the original file: two of the cases move it to moved.tsb, and there the moved
        // file is hashed instead of whatever now stands at the store's path.
        const fs::path watched = fs::exists(fx.root / "moved.tsb") ? fx.root / "moved.tsb" : fx.store();
        const std::string watched_before = watched == fx.store() ? before : sha256sum(watched);
        auto r = fx.run(LibraryCommand::SetPassword{c.password});
        // Must stop here on success, because the next check reads the error.
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.text)) << c.name << ": " << r.error();
        EXPECT_EQ(sha256sum(watched), watched_before) << c.name;
        // Shows that `arrange` itself left the bytes alone, so the check above really compares
        // with the untouched store.
        EXPECT_EQ(watched_before, before) << c.name;
    }
    // Without a store file: the workspace's own reason.
    app::LibraryState temp;
    // A state with no file behind it and a reason already recorded; the command must answer with
    // that same text and not one of its own.
    temp.active = app::make_temporary_store();
    temp.open_error = "Kho cá nhân hỏng";
    LibraryViewState view;
    EXPECT_EQ(handle_library_command(view, temp, LibraryCommand::SetPassword{"x"}).error(), "Kho cá nhân hỏng");
}

TEST(LibraryPassword, AFailureAtEachWrittenStepSaysHowFarItGot) {
    // In every row `notice` is the opposite of `file_unchanged`. A failure that leaves the old
    // file in place is a plain refusal; one that comes after the password has changed must also
    // leave a notice in the state.
    struct Case {
        std::string step;
        bool first_password;  // else the store is encrypted first and the password changes in place
        std::string text;     // a piece of the answer
        bool notice;
        bool file_unchanged;
    } cases[] = {
        {"index", true, "hỏng ở index", false, true},
        {"copy", true, "hỏng ở copy", false, true},
        {"verify", true, "hỏng ở verify", false, true},
        {"rename", true, "hỏng ở rename", false, true},
        {"flush", true, "Mật khẩu đã đổi, nhưng thư mục kho chưa ghi chắc", true, false},
        {"password", false, "hỏng ở password", false, true},
        {"commit", false, "Mật khẩu đã đổi, nhưng chưa hoàn tất lưu kho. Hãy mở lại kho để kiểm tra; dữ liệu tìm "
                          "kiếm đã được ẩn. (hỏng ở commit)", true, false},
        {"privacy", false, "Mật khẩu đã đổi; danh mục kho chưa đồng bộ. Hãy dùng mật khẩu vừa đặt để mở kho.", true,
         false},
    };
    for (const Case& c : cases) {
        FixtureLibrary fx;
        if (!c.first_password) {
            ASSERT_TRUE(fx.run(LibraryCommand::SetPassword{"đầu"}));
        }
        // Hashed after the optional first password, so for in-place changes the reference is the
        // already encrypted file.
        const std::string before = sha256sum(fx.store());
        PasswordSteps steps;
        // Called with each step's name; an error returned here makes that step fail. A name in the
        // table that no step uses would let the change succeed, and the check on `r` would catch
        // it.
        steps.fail_at = [&](std::string_view at) -> std::expected<void, std::string> {
            if (at == c.step) return std::unexpected("hỏng ở " + std::string(at));
            return {};
        };
        // Called directly and not through the command handler, because the steps are passed in
        // here.
        auto r = change_library_password(fx.view, fx.state, std::string("mới"), steps);
        ASSERT_FALSE(r) << c.step;
        EXPECT_NE(r.error().find(c.text), std::string::npos) << c.step << ": " << r.error();
        EXPECT_EQ(fx.state.notice.has_value(), c.notice) << c.step;
        // For the other rows nothing is claimed about the bytes; they are not checked to differ.
        if (c.file_unchanged) {
            EXPECT_EQ(sha256sum(fx.store()), before) << c.step;
        }
        // Holds for failed changes as well: no half-made copy may stay beside the store.
        EXPECT_FALSE(fs::exists(fx.libraries() / ("." + fx.store().filename().string() + ".rekey.tmp"))) << c.step;
        // Whatever stopped, the store still opens with one of the two passwords and keeps its games.
        std::uint64_t found = 0;
        for (const auto& pw : {std::optional<std::string>(), std::optional<std::string>("mới"),
                               std::optional<std::string>("đầu")}) {
            // Tries no password, the new one and the old one. `found` stays 0 if none of them
            // opens the store, which then fails against the live count. Which password worked is
            // not checked.
            app::LibraryState again = fx.reopen(pw);
            if (!again.open_error) found = live_games(again);
        }
        EXPECT_EQ(found, live_games(fx.state)) << c.step;
    }
}

}  // namespace
}  // namespace velqa::screens::testing
