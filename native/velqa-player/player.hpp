// The native lesson player on libmpv: the account host's player interface, in three forms.
// - The window: a second SDL window of its own (its own GL context, GPU device and toolkit
//   context) with a header, the video with our control bar and watermark, and the notes column.
// - Embedded: the video painted inside the main window at a frame the host gives, with the
//   two lesson chrome buttons over a paused video and the watermark; it draws through the
//   host's GPU device and toolkit (`EmbeddedHost`), in the host's own frame.
// - Web: a public video opened in the system browser through the host's link opener.
// At most one player exists; opening one tears down the one before. Every report goes into
// the process's `app::PlayerSessionSlot` for the session the core handed over. Main thread
// only; mpv's threads only call the environment's `wake`.
#pragma once

#include "velqa-account-host/player.hpp"
#include "velqa-app/library/library_services.hpp"
#include "velqa-player/notes.hpp"
#include "velqa-player/video.hpp"
#include "velqa-player/watermark.hpp"
#include "velqa-ui/context.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

union SDL_Event;

namespace velqa::gpu {
class Device;
}
namespace velqa::ui {
class UiRenderer;
}

namespace velqa::player {

inline constexpr std::string_view kPlayerHeadingFamily = "player-heading";    // Noto Serif Bold
inline constexpr std::string_view kPlayerSemiboldFamily = "player-semibold";  // Inter SemiBold

// The main window as the embedded player sees it: the GPU device and interface renderer it
// paints with, and how to make its GL context current again.
struct EmbeddedHost {
    gpu::Device* device = nullptr;
    ui::UiRenderer* renderer = nullptr;
    std::function<void()> make_current;
};

struct PlayerEnvironment {
    std::shared_ptr<app::PlayerSessionSlot> slot;
    std::filesystem::path notes_file;  // lesson-notes.json of the data directory
    std::function<void()> wake;        // any thread: run the event loop once more
    std::function<double()> uptime;    // the watermark's clock; the monotonic clock when empty
    std::function<void(const std::string&)> open_link;  // web lessons, in the system browser
    std::string web_embed_base = VELQA_WEB_LESSON_EMBED;  // the embed address, then the video id
    VideoOptions video;
};

enum class PlayerForm : std::uint8_t { None, Window, Embedded, Web };

class MpvLessonPlayer final : public accounthost::LessonPlayer {
public:
    explicit MpvLessonPlayer(PlayerEnvironment env);
    ~MpvLessonPlayer() override;

    // The host view of the embedded form; without one embedded openings are refused.
    void set_embedded_host(EmbeddedHost* host) { host_ = host; }

    bool set_notes_context(std::int64_t session, const std::string& owner, const std::string& anonymous_owner,
                           const std::string& item) override;
    int open_url(const accounthost::PlayerOpen& open) override;
    int open_embedded_url(const accounthost::PlayerOpen& open, const accounthost::PlayerFrame& frame) override;
    void open_web(const std::string& title, const std::string& video_id, bool light_appearance,
                  std::uint64_t session) override;
    void close() override;
    void set_embedded_frame(bool visible, const accounthost::PlayerFrame& frame) override;
    void pause() override;
    void set_chrome(bool on) override;
    void set_playback(bool playing, double rate) override;
    void seek(std::uint32_t position_ms) override;
    void set_lesson_view(const std::optional<accounthost::PlayerLessonView>& view) override;

    // An event of the player's own window (true: it was one); its close button tears it down.
    bool handle_event(const SDL_Event& e);
    // Once a pass of the event loop, outside the host's interface frame: reads the video,
    // sends what the session is owed, and draws the player's window. Leaves the host's GL
    // context current.
    void frame();
    // The host's part, inside its frame: the embedded video's newest picture (before the
    // host's interface pass), then the view itself on the host's toolkit.
    void render_embedded_video();
    void paint_embedded(ui::Context& host);
    // Seconds until the player needs a pass again (the watermark's next move), if ever.
    std::optional<double> next_wake_in() const;

    // What a person sees, for tools and tests.
    PlayerForm form() const;
    std::int64_t session() const;
    double time_s() const;
    double duration_s() const;  // not finite while unknown
    double rate() const;
    bool ended() const;
    bool chrome_visible() const;
    bool notes_hidden() const;
    bool watermark_timer_pending() const;
    std::optional<WatermarkPlacement> watermark() const;  // where it was placed last
    std::optional<ui::Rect> video_picture() const;        // the picture's rectangle, in points
    ui::Context* window_ui();                             // the window form's toolkit
    LessonNotes* notes();
    const std::optional<accounthost::PlayerLessonView>& lesson_view() const { return lesson_view_; }
    // The video texture's pixel (RGBA) at a point of its own image, for checks.
    std::optional<std::array<std::uint8_t, 4>> video_pixel(float u, float v);
    // The window form's last drawn frame as RGBA rows (top first).
    std::optional<std::vector<std::uint8_t>> window_pixels(std::uint32_t& width, std::uint32_t& height);
    // SDL id of the window form's window (0 without one).
    std::uint32_t window_id() const;

    struct Instance;

private:
    void teardown();
    double now() const;
    Instance* current() { return current_.get(); }

    PlayerEnvironment env_;
    EmbeddedHost* host_ = nullptr;
    std::optional<NotesContext> pending_notes_;
    NotesStore notes_store_;
    std::unique_ptr<Instance> current_;
    std::optional<accounthost::PlayerLessonView> lesson_view_;
};

// The player's fonts on top of the system set: the notes heading and the semibold face.
void install_player_fonts(ui::Context& ctx);

// The rate a playing player takes: 0.5 to 2.0, and 2.0 for a rate that is not a number.
double clamp_playback_rate(double rate);

// The address a web lesson opens: the base, the checked video id and the embed options;
// none for an id with other characters than letters, digits, "-" and "_".
std::optional<std::string> web_lesson_link(std::string_view base, std::string_view video_id);

}  // namespace velqa::player
