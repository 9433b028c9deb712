/*
 * Pins the debug text of interface actions and a few conversions of small payloads. The first test
 * runs a table through debug_text, mostly in the compact form, with two rows in the indented
 * alternate form. The second builds account actions and checks that the text of an approval code
 * stays out of both forms, while device actions do print their numbers. The third compares single
 * bytes and enum values with the names and flags expected for them.
 */
#include <gtest/gtest.h>

#include "velqa-screens/common/actions.hpp"

namespace velqa::screens {

using scene::ViewPreset;
using ui::AccountAction;

namespace {

// Pairs kind and payload without checking them, so the caller must pass the payload type that
// belongs to the kind. Left out, the payload is monostate, which holds no value.
KifuAction kifu(KifuKind k, KifuAction::Payload p = std::monostate{}) { return {k, std::move(p)}; }

TEST(ScreensActions, DebugFormsPerPayloadShape) {
    record::NodeId id;
    // The bytes are characters here but the expected text lists them as decimal numbers: 'a' is
    // 97, '0' is 48, 'y' is 121.
    id.bytes = {'a', 'b', 'c', '0', '1', '2', 'z', 'y'};
    const Info info{"Lý", "Hồ", "Giải", "1982.05.10", "", "3", "", "", record::GameResult::Draw};
    LessonPlayerAction play{LessonPlayerAction::Kind::Playback};
    play.flag = true;
    play.rate = 1.5f;
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {"none", debug_text(UiAction::plain(UiKind::MoveNow)), "MoveNow"},
        {"a number", debug_text(UiAction::index(UiKind::SetBoardStyle, 3)), "SetBoardStyle(3)"},
        {"a bool", debug_text(UiAction::flag(UiKind::SetTheme, false)), "SetTheme(false)"},
        {"a page", debug_text(UiAction::show_screen(Screen::Settings)), "ShowScreen(Settings)"},
        {"an escaped text", debug_text(UiAction::open_link("a\"b\\c\nd\x01")), R"(OpenLink("a\"b\\c\nd\u{1}"))"},
        {"named fields", debug_text(kifu(KifuKind::Lesson, play)), "Lesson(Playback { playing: true, rate: 1.5 })"},
        {"a whole rate", debug_text(LessonPlayerAction{LessonPlayerAction::Kind::Playback, 0, false, 2.0f}),
         "Playback { playing: false, rate: 2.0 }"},
        {"a list", debug_text(kifu(KifuKind::Tags, std::vector<std::string>{"a", "b"})), R"(Tags(["a", "b"]))"},
        {"an empty list", debug_text(kifu(KifuKind::Tags, std::vector<std::string>{})), "Tags([])"},
        {"a node id", debug_text(kifu(KifuKind::Node, id)), "Node(NodeId([97, 98, 99, 48, 49, 50, 122, 121]))"},
        {"the info form", debug_text(kifu(KifuKind::Info, info)),
         R"(Info(Info { red: "Lý", black: "Hồ", event: "Giải", date: "1982.05.10", site: "", round: "3", )"
         R"(author: "", annotator: "", result: Draw }))"},
        {"an export format", debug_text(kifu(KifuKind::Export, ExportFormat::Xqf)), "Export(Xqf)"},
        {"a setting change", debug_text(UiAction::change_setting({SettingChange::Kind::Volume, false, 80, {}})),
         "ChangeSetting(Volume(80))"},
        {"search limits", debug_text(SettingChange{SettingChange::Kind::SearchLimits, false, 0, {true, 256, 10, 4, 0}}),
         "SearchLimits { custom: true, hash_mb: 256, time_s: 10, threads: 4, depth: 0 }"},
        {"alternate form", debug_text(kifu(KifuKind::Lesson, play), true),
         "Lesson(\n    Playback {\n        playing: true,\n        rate: 1.5,\n    },\n)"},
        {"alternate list", debug_text(kifu(KifuKind::Tags, std::vector<std::string>{"x"}), true),
         "Tags(\n    [\n        \"x\",\n    ],\n)"},
    };
    // The row's name goes into the failure message, and EXPECT lets the remaining rows run after a
    // mismatch.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ScreensActions, ApprovalCodeNeverPrinted) {
    AccountAction a;
    a.code = kAccountApprovalCode;
    a.text = "K7QM2X9P";
    for (bool alt : {false, true}) {
        const std::string text = debug_text(UiAction::account(a), alt);
        EXPECT_EQ(text.find("K7QM"), std::string::npos) << text;
        // 'K' is 75 in ASCII, so a dump of the text as a list of numbers would begin with it and
        // be caught.
        EXPECT_EQ(text.find("75"), std::string::npos) << text;  // nor as byte values
        EXPECT_NE(text.find("redacted"), std::string::npos) << text;
    }
    // Both device codes print the slot first and then the first two numbers; just the name changes
    // between 11 and 12.
    AccountAction remove;
    remove.code = 11;
    remove.slot = 2;
    remove.numbers[0] = 77;
    remove.numbers[1] = 9;
    EXPECT_EQ(debug_text(remove), "RemoveDevice(2, 77, 9)");
    remove.code = 12;
    EXPECT_EQ(debug_text(remove), "ReplaceDevice(2, 77, 9)");
}

TEST(ScreensActions, SmallPayloadRules) {
    EXPECT_EQ(view_preset_from_byte(1), ViewPreset::Topview);
    EXPECT_EQ(view_preset_from_byte(3), ViewPreset::Closeup);
    EXPECT_EQ(view_preset_from_byte(255), ViewPreset::Closeup);
    // The cast to int makes a failure print a number, as a std::uint8_t would be streamed as a
    // character.
    for (std::uint8_t t : {2, 4, 5, 6}) EXPECT_TRUE(account_tag_ignored(t)) << int(t);
    for (std::uint8_t t : {0, 1, 3, 7, 16, 22}) EXPECT_FALSE(account_tag_ignored(t)) << int(t);
    EXPECT_EQ(ui_kind_name(UiKind::Learn), "Learn");
    EXPECT_EQ(kifu_kind_name(KifuKind::ReviewLesson), "ReviewLesson");
    // Built from its number, so this also pins the enum's order: inserting a page before Learn
    // would break it.
    EXPECT_EQ(screen_name(Screen(9)), "Learn");
}

}  // namespace
}  // namespace velqa::screens
