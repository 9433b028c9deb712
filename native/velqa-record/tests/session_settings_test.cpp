/*
 * Checks reading session settings from a JSON object or a positional array, and writing them back
 * as an object. Most tests go through `read`, which turns a parse failure or leftover text into a
 * plain message, and build their input with `obj` from the six required members. Expected results
 * start from a default-constructed `SessionSettings`, so the reader's defaults are held equal to
 * those of the struct.
 */
#include "velqa-record/session_settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velqa::record {
namespace {

// Has no braces, so that `obj` can add members after it.
constexpr const char* kRequired =
    R"("vs_ai":true,"human_red":false,"level":7,"sound":true,"dark_board":false,"jade_pieces":true)";

std::expected<SessionSettings, std::string> read(const std::string& text) {
    base::JsonReader r(text);
    auto s = read_session_settings(r);
    if (!s) return std::unexpected(s.error().message);
    // Text after the value is reported only by `finish`, so leaving this out would let `{...} x`
    // pass.
    if (auto end = r.finish(); !end) return std::unexpected(end.error().message);
    return *s;
}

// The comma is added only when `more` is not empty, as a trailing comma would be invalid JSON.
std::string obj(const std::string& more = "") {
    return "{" + std::string(kRequired) + (more.empty() ? "" : "," + more) + "}";
}

TEST(SessionSettings, RequiredKeysOnlyTakeDefaults) {
    auto s = read(obj());
    ASSERT_TRUE(s) << s.error();
    SessionSettings expected;
    expected.vs_ai = true;
    expected.level = 7;
    expected.sound = true;
    expected.jade_pieces = true;
    EXPECT_EQ(*s, expected);
    // The literals fix the defaults themselves; the comparison above would still pass if the
    // struct and the reader changed together.
    EXPECT_EQ(s->volume, 100);
    EXPECT_EQ(s->search_time_s, 60);
    EXPECT_TRUE(s->animations && s->auto_quality && s->auto_save_finished && s->launch_intro);
    EXPECT_FALSE(s->start_fen);
}

TEST(SessionSettings, WriteReadRoundTrip) {
    SessionSettings s;
    s.vs_ai = true;
    s.level = 20;
    s.moss_pieces = true;
    s.clock_minutes = 30;
    // Zero volume and disabled animations differ from the defaults of 100 and true, so a writer
    // that skipped them would fail the read-back.
    s.volume = 0;
    s.animations = false;
    s.search_hash_mb = 65535;
    s.search_depth = 12;
    s.start_fen = "4k4/9/9/9/9/9/9/9/9/4K4 w";
    base::JsonWriter w;
    write_session_settings(w, s);
    const std::string text = w.take();
    EXPECT_TRUE(text.starts_with(R"({"vs_ai":true,"human_red":false,"level":20,"sound":false,"dark_board":false,)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"("launch_intro":true,"start_fen":"4k4/9/9/9/9/9/9/9/9/4K4 w"})")) << text;
    EXPECT_EQ(read(text), s);

    // An unset `start_fen` is left out altogether and not written as null, although null is
    // accepted on reading.
    s.start_fen.reset();
    base::JsonWriter w2;
    write_session_settings(w2, s);
    EXPECT_EQ(w2.str().find("start_fen"), std::string::npos);
}

// Unknown keys are ignored whatever their value, but a repeated key is an error. When several
// required keys are missing, the earliest one is named. Null is allowed for `start_fen` and
// refused for `music`. An array needs at least six elements; the long one has 32, one more than
// the 31 settings.
TEST(SessionSettings, ValueRules) {
    struct Case {
        std::string text;
        std::string outcome;  // "ok" or the start of the error message
    } cases[] = {
        {obj(R"("search_hash_mb":65535)"), "ok"},
        {obj(R"("search_hash_mb":65536)"), "invalid value: integer `65536`, expected u16"},
        {R"({"vs_ai":true,"human_red":false,"level":300,"sound":true,"dark_board":false,"jade_pieces":true})",
         "invalid value: integer `300`, expected u8"},
        {R"({"vs_ai":true,"human_red":false,"level":-1,"sound":true,"dark_board":false,"jade_pieces":true})",
         "invalid value"},
        {R"({"vs_ai":true,"human_red":false,"level":1.5,"sound":true,"dark_board":false,"jade_pieces":true})",
         "invalid type"},
        {obj(R"("theme":"jade","extra":[1,{"a":2}])"), "ok"},
        {R"({"Vs_ai":true,"human_red":false,"level":7,"sound":true,"dark_board":false,"jade_pieces":true})",
         "missing field `vs_ai`"},
        {R"({"human_red":false,"sound":true})", "missing field `vs_ai`"},
        {R"({"vs_ai":true,"human_red":false,"sound":true})", "missing field `level`"},
        {obj(R"("vs_ai":false)"), "duplicate field `vs_ai`"},
        {obj(R"("start_fen":null)"), "ok"},
        {obj(R"("start_fen":5)"), "invalid type: integer `5`, expected a string"},
        {obj(R"("music":null)"), "invalid type: null"},
        {R"([true,false,7,true,false,true])", "ok"},
        {R"([true,false,7,true,false])", "invalid length 5, expected struct SessionSettings with 31 elements"},
        {"[true,false,7,true,false,true,false,false,false,false,false,false,false,false,false,false,false,"
         "0,false,100,true,true,true,false,0,false,0,60,0,true,null,1]",
         "trailing characters"},
        {R"("settings")", "invalid type: string \"settings\", expected struct SessionSettings"},
    };
    for (const auto& c : cases) {
        auto s = read(c.text);
        std::string got = s ? "ok" : s.error();
        // Only the start is compared, so a case may give a short outcome such as `invalid type`
        // without the rest of the message.
        EXPECT_TRUE(got.starts_with(c.outcome)) << c.text << "\n  got: " << got;
    }
}

TEST(SessionSettings, ArrayFormDefaultsAfterTheSixth) {
    // The seventh position is `wood_board`; everything after it takes its default, just as missing
    // keys do in the object form.
    auto s = read(R"([true,false,7,true,false,true,true])");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->wood_board);
    EXPECT_FALSE(s->wood_pieces);
    EXPECT_EQ(s->volume, 100);
    EXPECT_EQ(*s, *read(obj(R"("wood_board":true)")));
}

}  // namespace
}  // namespace velqa::record
