// The native lesson player as the core drives it: its entry points, called on the main
// thread only, none of them blocking. At most one player exists; opening one closes the one
// before. The player reports back through the process's `app::PlayerSessionSlot` (session
// numbers from its `begin_job_ticket`), never by calling into the host.
//
// `NoLessonPlayer` stands where no player can open: every opening is refused, the rest does
// nothing. The player on libmpv implements the same interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velqa::accounthost {

struct PlayerWatermark {
    std::string text;  // may be empty
    float opacity = 0;
    float font_size = 0;
    float top = 0, left = 0, right = 0, bottom = 0;
    std::int32_t starting_corner = 0;
    std::uint64_t first_delay_ms = 0;
    std::uint64_t period_ms = 0;
};

struct PlayerOpen {
    std::string title;
    std::string item_id;
    std::string media_url;  // the local media server's http://127.0.0.1:<port>/<token>/media.m3u8
    std::uint32_t start_ms = 0;
    std::uint32_t legacy_lesson = 0;
    bool light_appearance = false;
    std::uint64_t session = 0;
    PlayerWatermark watermark;
};

struct PlayerFrame {
    double x = 0, y = 0, width = 0, height = 0;
};

// What the open lesson is at now, for the player's notes column: its moves under their part
// headings with the one shown marked, the part marks, the title line and whose turn it is.
struct PlayerLessonChapter {
    std::string label;
    std::optional<std::string> heading;
    std::uint64_t start_ms = 0;
    bool current = false;
    friend bool operator==(const PlayerLessonChapter&, const PlayerLessonChapter&) = default;
};
struct PlayerLessonView {
    std::optional<std::string> title_line;
    std::vector<PlayerLessonChapter> chapters;
    std::vector<std::pair<std::uint64_t, std::string>> section_marks;
    bool red_to_move = false;
    bool playing = false;
    std::uint8_t board_style = 1, piece_style = 1;
    friend bool operator==(const PlayerLessonView&, const PlayerLessonView&) = default;
};

class LessonPlayer {
public:
    virtual ~LessonPlayer() = default;
    virtual bool set_notes_context(std::int64_t session, const std::string& owner, const std::string& anonymous_owner,
                                   const std::string& item) = 0;
    // 1 when the player opened, 0 when it was refused (the current player stays open).
    virtual int open_url(const PlayerOpen& open) = 0;
    // Embedded in the main window at `frame` (the title and appearance are not used).
    virtual int open_embedded_url(const PlayerOpen& open, const PlayerFrame& frame) = 0;
    virtual void open_web(const std::string& title, const std::string& video_id, bool light_appearance,
                          std::uint64_t session) = 0;
    virtual void close() = 0;
    virtual void set_embedded_frame(bool visible, const PlayerFrame& frame) = 0;
    virtual void pause() = 0;
    virtual void set_chrome(bool on) = 0;
    virtual void set_playback(bool playing, double rate) = 0;
    virtual void seek(std::uint32_t position_ms) = 0;
    // Every redraw while a lesson is open; none when it closed.
    virtual void set_lesson_view(const std::optional<PlayerLessonView>& view) = 0;
};

class NoLessonPlayer : public LessonPlayer {
public:
    bool set_notes_context(std::int64_t, const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    int open_url(const PlayerOpen&) override { return 0; }
    int open_embedded_url(const PlayerOpen&, const PlayerFrame&) override { return 0; }
    void open_web(const std::string&, const std::string&, bool, std::uint64_t) override {}
    void close() override {}
    void set_embedded_frame(bool, const PlayerFrame&) override {}
    void pause() override {}
    void set_chrome(bool) override {}
    void set_playback(bool, double) override {}
    void seek(std::uint32_t) override {}
    void set_lesson_view(const std::optional<PlayerLessonView>&) override {}
};

}  // namespace velqa::accounthost
