// The library screen's sentences for the repair's texts.
#include "velqa-app/repair/repair_text.hpp"

#include "velqa-app/repair/game_rebuild.hpp"
#include "velqa-app/repair/repair_run.hpp"
#include "velqa-formats/user_text.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

// Checks the three ways a text is handled: fixed texts get a sentence of their own, texts with a
// variable part keep that part inside the sentence, and the rest are returned unchanged or passed
// on to the formats module.
TEST(RepairText, EveryTextHasASentence) {
    // The literals must match the raised texts to the letter, while the named constants follow
    // their headers when those are reworded.
    const std::string_view texts[] = {
        "record ordinal",
        "game UUID",
        "UUID",
        "Source SHA-256 mismatch",
        "repair report missing",
        "repair incomplete",
        "repaired tree invariant",
        "Repair library identity/count changed",
        "Repair removed a game",
        "Repair removed user nodes",
        "Repair changed node identity/personal overlay",
        "metadata merge",
        "node merge",
        "node object",
        "node",
        kSourceBytesMissingReason,
        kOwnershipReason,
        kTreeConflictReason,
        kClaimMissingIndex,
        kClaimOutOfRange,
        kClaimTaken,
        "source contains rejected text records; baseline not invoked",
        "Candidate UUID/page 1..1000",
        "commit before compaction",
    };
    for (auto t : texts) {
        const std::string s = repair_error_user_text(t);
        // Catches a text that merely falls through and comes back as it was.
        EXPECT_NE(s, t);
        // Short entries make this strict: the sentence for "node" may not contain "node" anywhere.
        EXPECT_EQ(s.find(std::string(t)), std::string::npos) << t;  // a sentence, not a quote
    }
    // Only the beginning of the text is fixed. The game's id, 0190-x, must be carried into the
    // sentence.
    EXPECT_EQ(
        repair_error_user_text("Repair changed personal state of 0190-x"),
        "Bản sửa làm đổi dữ liệu riêng (thư mục, thùng rác, ghi chú, sao) của ván 0190-x; giữ nguyên thư viện gốc.");
    EXPECT_EQ(repair_error_user_text("Repair changed header extension my.rating"),
              "Bản sửa làm mất hoặc đổi trường thông tin riêng my.rating; giữ nguyên thư viện gốc.");
    // A storage code stays visible in parentheses so that it can still be reported.
    EXPECT_EQ(repair_error_user_text("TSB-E19"), "Thư viện không đọc hoặc ghi được (TSB-E19).");
    // A parser's message is quoted whole, position included, behind a sentence saying that the
    // stored repair data is damaged.
    EXPECT_EQ(repair_error_user_text("missing field `repaired` at line 1 column 4"),
              "Dữ liệu sửa lưu trong thư viện bị hỏng (missing field `repaired` at line 1 column 4).");
    // Already a sentence for the user, so it must pass through untouched.
    EXPECT_EQ(repair_error_user_text("Thiếu kho mặc định trong catalog"), "Thiếu kho mặc định trong catalog");
    // Compared with the other function's result instead of a literal, so rewording there does not
    // break this test.
    EXPECT_EQ(repair_error_user_text("TXT moves must be coordinate quadruples"),
              formats::record_error_user_text("TXT moves must be coordinate quadruples"));
}

}  // namespace
}  // namespace velqa::app
