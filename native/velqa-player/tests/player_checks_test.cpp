// The checks an opening goes through and the values that move the watermark: the media
// address, the watermark values, its corner over time and its font on a narrow video, the
// playback rate, the web lesson's address, and the session slot's callbacks.
#include <gtest/gtest.h>

#include "velqa-app/library/library_services.hpp"
#include "velqa-player/media_url.hpp"
#include "velqa-player/player.hpp"
#include "velqa-player/watermark.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace velqa::player {
namespace {

// The two length cases are cut from or added to this value, and it includes '-' and '_', so an
// accepted address also shows that both characters are allowed in the token.
const std::string kToken = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";  // 43 characters

TEST(LoopbackMediaUrl, OnlyTheMediaServerFormPasses) {
    // Stops the test at once on another length, because the 42 and 44 character cases and the two
    // cases with a replaced last character are built from this count.
    ASSERT_EQ(kToken.size(), 43u);
    const std::string good = "http://127.0.0.1:8123/" + kToken + "/media.m3u8";
    struct Case {
        std::string url;
        bool ok;
    };
    // Nearly every refused row is one small change to an accepted address, so a failure points to
    // one rule. The spelling must match exactly, with no normalising first: "%41" is an escaped
    // 'A' and would decode to a 43-character token, yet it is refused. The "+" row does have 43
    // characters and fails on its alphabet alone. Ports run from 1 to 65535 without a leading
    // zero. The '\0' is appended as a char to a std::string, so it stays inside the address
    // instead of ending it.
    const Case cases[] = {
        {good, true},
        {"http://127.0.0.1:1/" + kToken + "/media.m3u8", true},
        {"http://127.0.0.1:65535/" + kToken + "/media.m3u8", true},
        {"http://localhost:8123/" + kToken + "/media.m3u8", false},
        {good + "?a=1", false},
        {good + "#x", false},
        {"http://127.0.0.1:8123/" + kToken.substr(1) + "/media.m3u8", false},  // 42
        {"http://127.0.0.1:8123/" + kToken + "A/media.m3u8", false},           // 44
        {good + "/", false},
        {"http://user@127.0.0.1:8123/" + kToken + "/media.m3u8", false},
        {"http://user:pw@127.0.0.1:8123/" + kToken + "/media.m3u8", false},
        {"http://127.0.0.1:0/" + kToken + "/media.m3u8", false},
        {"http://127.0.0.1:65536/" + kToken + "/media.m3u8", false},
        {"http://127.0.0.1/" + kToken + "/media.m3u8", false},  // no explicit port
        {"https://127.0.0.1:8123/" + kToken + "/media.m3u8", false},
        {"HTTP://127.0.0.1:8123/" + kToken + "/media.m3u8", false},
        {"http://127.0.0.1:08123/" + kToken + "/media.m3u8", false},
        {"http://127.000.0.1:8123/" + kToken + "/media.m3u8", false},
        {"http://127.0.0.1:8123/" + kToken + "/./media.m3u8", false},
        {"http://127.0.0.1:8123//" + kToken + "/media.m3u8", false},
        {"http://127.0.0.1:8123/" + kToken + "/media.M3U8", false},
        {"http://127.0.0.1:8123/" + kToken.substr(0, 42) + "%41/media.m3u8", false},
        {"http://127.0.0.1:8123/" + kToken.substr(0, 42) + "+/media.m3u8", false},
        {"http://127.0.0.1:8123/" + kToken + "/media.m3u8" + std::string(600, 'a'), false},
        {std::string("http://127.0.0.1:8123/") + '\0' + kToken + "/media.m3u8", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_loopback_media_url(c.url), c.ok) << c.url;
}

// Builds a set of values that passes the check when the text does: opacity 0.18, size 13, left and
// top margins 0.08, right 0.06, bottom 0.10, corner 2, first move after 10000 ms and then every
// 30000 ms. The margins are fractions of the video's size, and the placement test below relies on
// these numbers.
accounthost::PlayerWatermark watermark(std::string text) {
    return {std::move(text), 0.18f, 13.0f, 0.08f, 0.08f, 0.06f, 0.10f, 2, 10000, 30000};
}

TEST(Watermark, ValuesAreCheckedWhole) {
    const std::string name = "Học viên Minh · 7K3QXD";
    struct Case {
        const char* what;
        accounthost::PlayerWatermark values;
        bool ok;
    };
    // Each call changes a fresh copy of the valid values, so one case can't leak into the next and
    // a refusal comes from the change made in that row.
    auto with = [&](auto change) {
        accounthost::PlayerWatermark w = watermark(name);
        change(w);
        return w;
    };
    // The text limit counts bytes, not characters. The middle dot takes two bytes in UTF-8, so
    // this suffix is 1 + 2 + 1 + 6 = 10 bytes, and the two length cases put 246 and 247 letters
    // before it.
    const std::string code = " · ABCDEF";
    // Empty text means no watermark, which is why that row passes even with an opacity of -1.
    // Limits are tested on both sides where it matters: a first delay of 30000 equals the period
    // and passes, 30001 does not. 4294967296 is one more than a 32-bit unsigned value holds. The
    // 0.9f + 0.1f row depends on float arithmetic: the sum rounds to exactly 1 there, while in
    // double it would stay just below 1.
    const Case cases[] = {
        {"the core's values", watermark(name), true},
        {"empty text, nothing else checked", with([](auto& w) { w.text.clear(), w.opacity = -1; }), true},
        {"@ in the name", watermark("minh@mail · 7K3QXD"), false},
        {"trailing space", watermark(name + " "), false},
        {"lower-case code", watermark("Minh · 7k3QXD"), false},
        {"five code characters", watermark("Minh · 7K3QX"), false},
        {"seven code characters", watermark("Minh · 7K3QXDA"), false},
        {"I is not in the code alphabet", watermark("Minh · 7K3QXI"), false},
        {"nothing before the separator", watermark(" · 7K3QXD"), false},
        {"256 bytes", watermark(std::string(256 - code.size(), 'a') + code), true},
        {"257 bytes", watermark(std::string(257 - code.size(), 'a') + code), false},
        {"right-to-left override", watermark("Minh\u202E · 7K3QXD"), false},
        {"line separator", watermark("Minh\u2028 · 7K3QXD"), false},
        {"a control character", watermark("Minh\t · 7K3QXD"), false},
        {"C1 control", watermark("Minh\u0085 · 7K3QXD"), false},
        {"not UTF-8", watermark("Minh\xC3 · 7K3QXD"), false},
        {"corner 4", with([](auto& w) { w.starting_corner = 4; }), false},
        {"corner -1", with([](auto& w) { w.starting_corner = -1; }), false},
        {"first delay 0", with([](auto& w) { w.first_delay_ms = 0; }), false},
        {"first delay above the period", with([](auto& w) { w.first_delay_ms = 30001; }), false},
        {"first delay equal to the period", with([](auto& w) { w.first_delay_ms = 30000; }), true},
        {"period 0", with([](auto& w) { w.period_ms = 0, w.first_delay_ms = 0; }), false},
        {"period above u32", with([](auto& w) { w.period_ms = 4294967296ull; }), false},
        {"opacity 0", with([](auto& w) { w.opacity = 0; }), false},
        {"opacity 1", with([](auto& w) { w.opacity = 1; }), true},
        {"opacity NaN", with([](auto& w) { w.opacity = std::nanf(""); }), false},
        {"font 256", with([](auto& w) { w.font_size = 256; }), false},
        {"font infinite", with([](auto& w) { w.font_size = std::numeric_limits<float>::infinity(); }), false},
        {"negative margin", with([](auto& w) { w.top = -0.01f; }), false},
        {"left + right = 1", with([](auto& w) { w.left = 0.5f, w.right = 0.5f; }), false},
        {"left + right below 1", with([](auto& w) { w.left = 0.5f, w.right = 0.49f; }), true},
        {"top + bottom = 1", with([](auto& w) { w.top = 0.9f, w.bottom = 0.1f; }), false},
    };
    for (const Case& c : cases) {
        // The second argument is the uptime at opening; it becomes the frame's origin, from which
        // the corner changes are timed.
        const ValidatedWatermark v = validate_watermark(c.values, 100.0);
        EXPECT_EQ(v.accepted, c.ok) << c.what;
        if (v.accepted && !c.values.text.empty()) {
            EXPECT_EQ(v.text, c.values.text) << c.what;
            EXPECT_EQ(v.frame.origin, 100.0) << c.what;
        }
        // Acceptance alone doesn't mean there is something to draw: for empty text the result is
        // accepted but its text is unset.
        if (c.values.text.empty()) {
            EXPECT_FALSE(v.text) << c.what;
        }
    }
}

// Every character a fixed width, lines 1.25 times the size high.
std::pair<float, float> fixed_measure(std::string_view text, float pt) {
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "ọ", three bytes long,
    // counts as one character.
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    return {float(chars) * pt * 0.6f, pt * 1.25f};
}

TEST(Watermark, CornersFollowTheUptimeAndTheFontFitsANarrowVideo) {
    const std::string text = "Học viên Minh · 7K3QXD";
    const ValidatedWatermark v = validate_watermark(watermark(text), 1000.0);
    ASSERT_TRUE(v.accepted);
    const WatermarkRect video{0, 0, 1120, 630};
    // The corner number is (2 + moves) modulo 4. At 70 s there have been three moves, at 10, 40
    // and 70 s, which gives 5 modulo 4 = 1, top-right.
    struct Step {
        double after;
        std::int32_t corner;
        double delay;
        bool left, top;
    };
    // Corner 2 first, 10 s to the first move, then every 30 s: bottom-left, bottom-right,
    // top-left, top-right and round again.
    const Step steps[] = {{0, 2, 10, true, false},    {9.9, 2, 0.1, true, false}, {10, 3, 30, false, false},
                          {39.9, 3, 0.1, false, false}, {40, 0, 30, true, true},  {70, 1, 30, false, true},
                          {100, 2, 30, true, false},  {-5, 2, 10, true, false}};
    // A move takes effect exactly on its boundary: at 10 s the corner is already 3 and a full 30 s
    // remain. The -5 row has an uptime before the origin; it counts as 0 s, so the delay is 10 and
    // not 15.
    for (const Step& s : steps) {
        const double uptime = 1000.0 + s.after;
        EXPECT_EQ(watermark_corner(v.frame, uptime), s.corner) << s.after;
        // Uptimes such as 1009.9 have no exact binary form, so the remaining delay is compared
        // with a tolerance.
        EXPECT_NEAR(watermark_delay(v.frame, uptime), s.delay, 1e-6) << s.after;
        const WatermarkPlacement p = place_watermark(v.frame, text, video, uptime, fixed_measure);
        ASSERT_TRUE(p.shown);
        EXPECT_EQ(p.font_pt, 13.0f) << "a wide video keeps the size";
        // The text has 22 characters, so the label is 171.6 wide and 16.25 high. Its x and y are
        // its top-left corner, so on the right and bottom its own size comes off too: x = 1120 -
        // 67.2 - 171.6 = 881.2 and y = 630 - 63 - 16.25 = 550.75.
        const float lw = 22 * 13 * 0.6f, lh = 13 * 1.25f;
        EXPECT_FLOAT_EQ(p.label.x, s.left ? 1120 * 0.08f : 1120 - 1120 * 0.06f - lw) << s.after;
        EXPECT_FLOAT_EQ(p.label.y, s.top ? 630 * 0.08f : 630 - 630 * 0.10f - lh) << s.after;
    }
    // Narrow: the six-character code fits the room left between the margins.
    const WatermarkRect narrow{10, 20, 50, 300};
    // The room is 50 * 0.86 = 43. At size 13 the code alone needs 6 * 13 * 0.6 = 46.8, so the size
    // drops to 43 / 3.6, about 11.94. The whole text is still about 158 wide at that size, which
    // is why the label's width is cut to 43.
    const WatermarkPlacement p = place_watermark(v.frame, text, narrow, 1000.0, fixed_measure);
    ASSERT_TRUE(p.shown);
    const float room = 50 * (1 - 0.08f - 0.06f);
    EXPECT_LT(p.font_pt, 13.0f);
    EXPECT_NEAR(fixed_measure("7K3QXD", p.font_pt).first, room, 1e-3);
    EXPECT_FLOAT_EQ(p.label.w, room) << "the label is clipped to the room";
    // Margins are measured from the video's own left edge, so its offset of 10 is added: 10 + 4 =
    // 14.
    EXPECT_FLOAT_EQ(p.label.x, 10 + 50 * 0.08f);
    // A large size is never grown past its own value.
    accounthost::PlayerWatermark small = watermark(text);
    small.font_size = 4;
    const ValidatedWatermark vs = validate_watermark(small, 0);
    EXPECT_EQ(place_watermark(vs.frame, text, video, 0, fixed_measure).font_pt, 4.0f);
    // No room: hidden.
    EXPECT_FALSE(place_watermark(v.frame, text, {0, 0, 0, 300}, 1000.0, fixed_measure).shown);
}

TEST(PlayerControls, RatesAndWebLessonAddresses) {
    struct Rate {
        double in, out;
    };
    // NaN fails every comparison, so a plain min/max clamp could let it through; here it must come
    // out as 2.0, like infinity.
    for (const Rate r : {Rate{4.0, 2.0}, Rate{0.1, 0.5}, Rate{std::nan(""), 2.0}, Rate{1.25, 1.25}, Rate{-1, 0.5},
                         Rate{std::numeric_limits<double>::infinity(), 2.0}})
        EXPECT_EQ(clamp_playback_rate(r.in), r.out) << r.in;
    EXPECT_EQ(web_lesson_link("https://video.tarsu.test/embed/", "aB3-_x"),
              "https://video.tarsu.test/embed/aB3-_x?autoplay=1&rel=0&modestbranding=1");
    // A lesson id with a character outside the accepted set gives no link at all; it is not
    // escaped or shortened to fit.
    for (const char* bad : {"", "a b", "a/b", "a?b", "a%20", "á"}) EXPECT_FALSE(web_lesson_link("https://x/", bad)) << bad;
}

// A web lesson opens its checked address in the system browser and nothing else.
TEST(PlayerControls, WebLessonsGoToTheLinkOpener) {
    std::vector<std::string> opened;
    PlayerEnvironment env;
    env.web_embed_base = "https://video.tarsu.test/embed/";
    // The lambda refers to the vector above, which is declared before the player and therefore
    // outlives it.
    env.open_link = [&](const std::string& link) { opened.push_back(link); };
    MpvLessonPlayer player(env);
    ASSERT_TRUE(player.set_notes_context(3, std::string(64, 'a'), std::string(64, 'b'), "01HZX3K8Q4M5N6P7R8S9T0VWXY"));
    player.open_web("Bài miễn phí", "dQw4w9WgXcQ", true, 3);
    // The quote and angle brackets fail the id check, so the link opener isn't called and the list
    // below holds just the first address.
    player.open_web("Bài miễn phí", R"(x"><script>)", true, 4);
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "https://video.tarsu.test/embed/dQw4w9WgXcQ?autoplay=1&rel=0&modestbranding=1"}));
    EXPECT_EQ(player.form(), PlayerForm::None);
    // Without a host view an embedded opening is refused, whatever else holds.
    accounthost::PlayerOpen open;
    // The address has the accepted form and the frame below has a size, so neither of these
    // explains the refusal.
    open.media_url = "http://127.0.0.1:8123/" + kToken + "/media.m3u8";
    EXPECT_EQ(player.open_embedded_url(open, {0, 0, 640, 360}), 0);
}

// The four callbacks into the core, as the player sends them: only the current session,
// only before it closed.
TEST(PlayerCallbacks, OnlyTheOpenSessionIsHeard) {
    app::PlayerSessionSlot slot;
    const std::uint64_t s1 = *slot.begin_job_ticket();
    // A second ticket replaces the first: from here on, whatever arrives for s1 is dropped.
    const std::uint64_t s2 = *slot.begin_job_ticket();
    struct Command {
        std::uint64_t session;
        std::int32_t command;
        bool kept;
    };
    // Only commands 1 and 2 are kept. The -1 becomes 4294967295 in the unsigned cast and is
    // dropped like 3.
    for (const Command c : {Command{0, 1, false}, Command{s1, 1, false}, Command{s2, 3, false}, Command{s2, -1, false},
                            Command{s2, 1, true}, Command{s2, 2, true}}) {
        slot.on_player_chrome_command(c.session, std::uint32_t(c.command));
        // Draining empties the command queue, so each row counts just its own command.
        EXPECT_EQ(slot.drain().commands.size(), c.kept ? 1u : 0u) << c.session << " " << c.command;
    }
    // A report without position or duration is queued, but moves nothing.
    slot.on_player_state_report(s2, 0, 0, 1);
    EXPECT_FALSE(slot.read_job_progress(s2));
    slot.on_player_state_report(s2, 2500, 6000, 1);
    slot.on_player_state_report(s2, 2500, 6000, 3);  // no such state
    slot.on_player_state_report(s1, 9000, 9000, 0);  // the old session
    EXPECT_EQ(slot.read_job_progress(s2), (app::PlayerProgress{2500, 6000, 1}));
    // A time update replaces the position alone; duration and state stay as last reported.
    slot.on_player_time_ms(s2, 3000);
    EXPECT_EQ(slot.read_job_progress(s2), (app::PlayerProgress{3000, 6000, 1}));
    auto drained = slot.drain();
    // The first report appears here although it set no progress, while the unknown state and the
    // old session's report left no trace.
    EXPECT_EQ(drained.state_reports, (std::vector<app::PlayerStateReport>{{0, 0, 1}, {2500, 6000, 1}}));
    EXPECT_EQ(drained.time, 3000u);
    // Closed: time updates, reports and commands of the session are ignored.
    slot.on_player_state_report(s2, 3100, 6000, 2);
    slot.on_player_time_ms(s2, 4000);
    slot.on_player_chrome_command(s2, 1);
    slot.on_player_state_report(s2, 4000, 6000, 0);
    drained = slot.drain();
    // Draining doesn't clear the time: 3000 is returned again, and the 4000 sent after closing
    // never replaced it.
    EXPECT_EQ(drained.time, 3000u);
    // The closing report, state 2, is itself delivered; only what follows it is dropped.
    EXPECT_EQ(drained.state_reports, (std::vector<app::PlayerStateReport>{{3100, 6000, 2}}));
    EXPECT_TRUE(drained.commands.empty());
    // Progress stays readable after the close and holds the closing report's position.
    EXPECT_EQ(slot.read_job_progress(s2), (app::PlayerProgress{3100, 6000, 2}));
}

}  // namespace
}  // namespace velqa::player
