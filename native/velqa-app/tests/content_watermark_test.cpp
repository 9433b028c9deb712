/*
 * Checks the text laid over lessons, made of a cleaned learner name and the last six characters of
 * the account id, and the conditions under which it may appear. open_session builds a session that
 * passes the conditions, and tests then break one at a time. The overlay shares the session's
 * guard, so ending the session also blanks an overlay made earlier. Time is passed in as a clock
 * or an instant, which makes corner and refresh exact.
 */
#include "velqa-app/learn/content_watermark.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velqa::app {
namespace watermark_test {

constexpr std::string_view kAccount = "01HZX8J6K0ABCDEFGHJKMNPQRS";

// An absent name leaves display_name null, which differs from an empty string, though both end up
// as the fallback name.
LessonSessionState open_session(std::optional<std::string> name) {
    LessonSessionState s;
    s.guard = content::new_session_guard();
    s.account_id = std::string(kAccount);
    if (name) s.display_name = std::make_shared<const std::string>(std::move(*name));
    s.account_ready = true;
    s.session_ready = true;
    return s;
}

// Seconds, then nanoseconds. The odd 567 shows whether the small part survives the time
// arithmetic.
content::Instant fixed_clock() { return {1234, 567}; }

TEST(LessonWatermark, NameIsCleanedAndSuffixedWithTheAccount) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::string want_name;
    };
    const std::string sixty(60, 'x'), forty(40, 'c');
    // An @ is looked for in the whole name, even past the cut at 48. The cut counts characters,
    // not bytes, and comes before spaces are collapsed: 40 letters, 9 spaces and "tail" become 40
    // letters and 8 spaces, then just the letters. The name with a NUL needs its explicit length
    // of 10 bytes, or it would end after "Ng".
    const Case cases[] = {
        {"runs of spaces", "  Nguyễn   Văn\t\u3000An  ", "Nguyễn Văn An"},
        {"an e-mail address", "an.nguyen@example.com", "Người học"},
        {"an @ after the 48th character", std::string(50, 'a') + "@", "Người học"},
        {"absent", std::nullopt, "Người học"},
        {"empty", "", "Người học"},
        {"only white space and controls", " \t\u0001\u007F\u0085\u2028 ", "Người học"},
        {"sixty letters", sixty, sixty.substr(0, 48)},
        {"forty-eight characters counted as scalars", std::string(47, 'b') + "ệẽ", std::string(47, 'b') + "ệ"},
        {"right-to-left override", "\u202Eabc\u202C", "abc"},
        {"marks, embeddings and isolates", "\u200EA\u200F\u202AB\u202B\u202DC\u2066D\u2067\u2068E\u2069", "ABCDE"},
        {"controls inside a word", std::string("Ng\0uy\u009Fên", 10), "Nguyên"},
        {"cut before the spaces are collapsed", forty + "         tail", forty},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<const std::string> name =
            c.display ? std::make_shared<const std::string>(*c.display) : nullptr;
        const auto text = watermark_text(std::string(kAccount), name.get());
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(*text, c.want_name + " · MNPQRS") << c.name;
    }
}

TEST(LessonWatermark, OnlyACanonicalAccountIdentifier) {
    const std::optional<std::string> refused[] = {
        std::nullopt,
        "01hzx8j6k0abcdefghjkmnpqrs",  // lower case
        "01HZX8J6K0ABCDEFGHJKMNPQRs",
        "01HZX8J6K0ABCDEFGHJKMNPQRI",  // I, L and O read as digits but are not canonical
        "01HZX8J6K0ABCDEFGHJKMNPQRL",
        "01HZX8J6K0ABCDEFGHJKMNPQRO",
        "01HZX8J6K0ABCDEFGHJKMNPQR",   // 25 characters
        "01HZX8J6K0ABCDEFGHJKMNPQRSS",
        "81HZX8J6K0ABCDEFGHJKMNPQRS",  // beyond 128 bits
        "",
    };
    const std::string name = "An";
    // The name is valid, so only the identifier can be the reason for a refusal.
    for (const auto& id : refused) EXPECT_FALSE(watermark_text(id, &name)) << id.value_or("(none)");
    // 26 characters of 5 bits make 130 bits, so the first may be at most 7 to stay within 128.
    // This is the highest identifier, and the zeros below are the lowest.
    EXPECT_EQ(watermark_text("7ZZZZZZZZZZZZZZZZZZZZZZZZZ", &name), "An · ZZZZZZ");
    EXPECT_EQ(watermark_text("00000000000000000000000000", &name), "An · 000000");
}

TEST(LessonWatermark, OverlayIsTiedToAnOpenSession) {
    const LessonSessionState s = open_session("Trần  Thị Bình");
    const auto w = content_watermark_overlay(s, fixed_clock);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w->text, "Trần Thị Bình · MNPQRS");
    EXPECT_EQ(w->created, fixed_clock());
    EXPECT_EQ(w->guard.generation, s.guard.generation);  // the copy shares the session's state
    EXPECT_EQ(s.guard.generation.use_count(), 2);
    EXPECT_TRUE(content::session_guard_current(w->guard));
    // Set through the session yet seen through the overlay's guard, because both point to the same
    // flag.
    s.guard.cancelled->store(true);
    EXPECT_FALSE(content::session_guard_current(w->guard));

    // The real clock is monotonic.
    const LessonSessionState again = open_session("An");
    const auto first = content_watermark_overlay(again);
    const auto second = content_watermark_overlay(again);
    ASSERT_TRUE(first && second);
    // Two readings may fall on the same instant, so equal times must pass.
    EXPECT_LE(first->created, second->created);

    struct Case {
        const char* name;
        void (*change)(LessonSessionState&);
    };
    const Case closed[] = {
        {"account not ready", [](LessonSessionState& st) { st.account_ready = false; }},
        {"session not ready", [](LessonSessionState& st) { st.session_ready = false; }},
        {"generation moved", [](LessonSessionState& st) { st.guard.generation->fetch_add(1); }},
        {"cancelled", [](LessonSessionState& st) { st.guard.cancelled->store(true); }},
        {"stopped", [](LessonSessionState& st) { st.guard.stopped->store(true); }},
        {"no account", [](LessonSessionState& st) { st.account_id.reset(); }},
        {"lower-case account", [](LessonSessionState& st) { st.account_id = "01hzx8j6k0abcdefghjkmnpqrs"; }},
    };
    for (const Case& c : closed) {
        // Built anew for each case: a copied session would share the guard's flags and counter,
        // and one case would close the next.
        LessonSessionState st = open_session("An");
        c.change(st);
        EXPECT_FALSE(content_watermark_overlay(st, fixed_clock)) << c.name;
    }
}

TEST(LessonWatermark, ASessionEndingWhileTheTextIsMadeGivesNone) {
    using Change = void (*)(const LessonSessionState&);
    const Change changes[] = {
        [](const LessonSessionState& st) { st.guard.generation->fetch_add(1); },
        [](const LessonSessionState& st) { st.guard.cancelled->store(true); },
        [](const LessonSessionState& st) { st.guard.stopped->store(true); },
    };
    for (Change change : changes) {
        const LessonSessionState st = open_session("An");
        int made = 0;
        // The callback ends the session while it makes the text. made == 1 proves the session was
        // open at the start, so the missing result must come from a second check after the
        // callback.
        const auto got = made_while_session_open(st, [&]() -> std::optional<std::string> {
            ++made;
            change(st);
            return "text";
        });
        EXPECT_EQ(made, 1);
        EXPECT_FALSE(got);
    }
    // A session closed from the start never makes the text.
    LessonSessionState closed = open_session("An");
    closed.session_ready = false;
    int made = 0;
    EXPECT_FALSE(made_while_session_open(closed, [&]() -> std::optional<std::string> {
        ++made;
        return "text";
    }));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(made_while_session_open(open_session("An"), [] { return std::optional<std::string>("text"); }), "text");
}

TEST(LessonWatermark, ScreenRecordFollowsTheGuardClock) {
    const LessonSessionState s = open_session("An");
    const auto overlay = content_watermark_overlay(s, fixed_clock);
    ASSERT_TRUE(overlay);
    struct Case {
        std::int64_t after_ms;
        std::uint8_t corner;
        std::uint64_t refresh_ms;
    };
    // The corner moves every 30 s in the order 0, 1, 3, 2.
    const Case cases[] = {{0, 0, 30'000}, {29'999, 0, 1}, {30'000, 1, 30'000}, {61'000, 3, 29'000},
                          {95'000, 2, 25'000}, {120'000, 0, 30'000}};
    for (const Case& c : cases) {
        // Splits milliseconds into seconds and nanoseconds. The rest is at most 999 ms, so with
        // 567 added the nanoseconds stay below one second and need no carry.
        const content::Instant now{1234 + c.after_ms / 1000, std::uint32_t(567 + (c.after_ms % 1000) * 1'000'000)};
        const ContentWatermark w = content_watermark_at(overlay, now);
        ASSERT_TRUE(w.shown()) << c.after_ms;
        EXPECT_EQ(w.text, overlay->text) << c.after_ms;
        EXPECT_EQ(w.corner, c.corner) << c.after_ms;
        EXPECT_EQ(w.refresh_ms, c.refresh_ms) << c.after_ms;
    }
    EXPECT_FALSE(content_watermark_at(std::nullopt, fixed_clock()).shown());
    EXPECT_EQ(content_watermark_at(std::nullopt, fixed_clock()).corner, kNoWatermarkCorner);
    // The overlay itself is unchanged and the instant is the one it was made at; the guard is read
    // on each call, and that alone removes text and corner.
    s.guard.stopped->store(true);
    const ContentWatermark ended = content_watermark_at(overlay, fixed_clock());
    EXPECT_EQ(ended.corner, kNoWatermarkCorner);
    EXPECT_FALSE(ended.text);
}

}  // namespace watermark_test
}  // namespace velqa::app
