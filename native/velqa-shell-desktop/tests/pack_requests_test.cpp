/*
 * Drives carry_pack_action with store actions against a temporary data folder and watches the
 * shared session pointer it is given. Opening a pack puts a session there even when the file
 * cannot be read, so failure shows in the session's state, not in the return value. Closing
 * empties the pointer.
 */
#include "velqa-shell-desktop/learn/pack_requests.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace velqa::shell {
namespace {

using SA = screens::StoreAction;
namespace fs = std::filesystem;

// The process id keeps parallel runs apart; tests within one process share the path, so each must
// remove it before the next begins.
struct DataDir {
    fs::path path = fs::temp_directory_path() / ("tarsu-pack-requests-" + std::to_string(::getpid()));
    DataDir() { fs::create_directories(path / "packs"); }
    ~DataDir() { fs::remove_all(path); }
};

TEST(PackRequests, OpenPackOpensItsFileAndClosePackWithdrawsIt) {
    DataDir dir;
    std::ofstream(dir.path / "packs" / "pack-3.tsb") << "not a library";
    std::shared_ptr<app::LibraryPackSession> session;
    EXPECT_TRUE(carry_pack_action(session, dir.path, 4, SA::OpenPack{"pack-3"}));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->item_id(), "pack-3");
    EXPECT_EQ(session->state(), app::kPackFailed) << "the file is there but no library";
    EXPECT_EQ(session->status_text(), "Không đọc được tuyển tập này.");

    // This second owner keeps the old session alive after the pointer is replaced, so its validity
    // can still be asked.
    const auto first = session;
    EXPECT_TRUE(carry_pack_action(session, dir.path, 4, SA::OpenPack{"pack-9"}));
    EXPECT_FALSE(first->is_valid()) << "another pack withdraws the first";
    EXPECT_EQ(session->item_id(), "pack-9");

    EXPECT_TRUE(carry_pack_action(session, dir.path, 4, SA::ClosePack{}));
    EXPECT_FALSE(session);
    // Without a session the viewer's other requests do nothing.
    for (const SA& a :
         {SA{SA::ShowPackGames{}}, SA{SA::OpenPackGame{}}, SA{SA::SelectPackNode{{}, 3}}, SA{SA::ShowPackPage{50}}})
        EXPECT_TRUE(carry_pack_action(session, dir.path, 4, a));
    EXPECT_FALSE(session);
    // False means the action is not a pack request; the viewer requests above return true even
    // with nothing open.
    EXPECT_FALSE(carry_pack_action(session, dir.path, 4, SA::ReloadCatalog{}));
}

// An id that would climb out of the packs folder names no file: the session fails.
TEST(PackRequests, APackIdThatNamesAnotherFileFails) {
    DataDir dir;
    // The file lies exactly where packs/../secret.tsb would lead, so the first id cannot fail
    // merely because its target is absent.
    std::ofstream(dir.path / "secret.tsb") << "x";
    std::shared_ptr<app::LibraryPackSession> session;
    for (const char* id : {"../secret", "a/b", ""}) {
        EXPECT_TRUE(carry_pack_action(session, dir.path, 1, SA::OpenPack{id}));
        ASSERT_TRUE(session);
        EXPECT_EQ(session->state(), app::kPackFailed) << id;
        EXPECT_EQ(session->item_id(), id);
    }
}

}  // namespace
}  // namespace velqa::shell
