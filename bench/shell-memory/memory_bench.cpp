// The program's resident memory (VmRSS, and the peak VmHWM) at still screens: the menu a few
// seconds after start, the play screen of the first game on its first move and after the
// engine's first reply, the play screen once a hint has been shown and after twelve moves, and
// the menu after that game. The program runs in this process with its real window, engine
// and data directory (a fresh one); the clicks are window events as a person's.
// Aim: under 500 MB at each. Beside VmRSS: the allocator's blocks in use and its free space
// (resident or not). MEMORY_BENCH_STOP=<start of a line> ends the program right after that
// line, for heaptrack to show what is held there; MEMORY_BENCH_MAPS=N prints the N mappings
// that hold the most under each line (/proc/self/smaps).
#include <SDL.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/startup/settings_file.hpp"
#include "window_events.hpp"
#include "window_test_support.hpp"

namespace {

using namespace velqa;
using namespace velqa::shell;
using namespace std::chrono_literals;

// A field of /proc/self/status in kB.
long status_kb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The mappings holding the most resident memory, by file (or heap, stack, anonymous), with
// the part of it in huge pages.
void print_mappings(int top) {
    std::ifstream in("/proc/self/smaps");
    std::string line, name;
    std::map<std::string, std::array<long, 3>> by_name;  // Rss, AnonHugePages, mappings (kB)
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            // "start-end perms offset dev inode   name"
            std::size_t pos = 0;
            for (int f = 0; f < 5 && pos != std::string::npos; ++f)
                pos = line.find(' ', line.find_first_not_of(' ', pos));
            name = pos == std::string::npos ? "" : line.substr(std::min(line.find_first_not_of(' ', pos), line.size()));
            if (name.empty()) {
                // A large anonymous block (a table, a heap arena) on its own, by its size.
                const auto dash = line.find('-');
                const unsigned long from = std::stoul(line.substr(0, dash), nullptr, 16);
                const unsigned long to = std::stoul(line.substr(dash + 1), nullptr, 16);
                const unsigned long mb = (to - from) >> 20;
                name = mb >= 16 ? "[anonymous " + std::to_string(mb) + " MB at " + line.substr(0, dash) + "]"
                                : "[anonymous]";
            }
            ++by_name[name][2];
        } else if (line.rfind("Rss:", 0) == 0) {
            by_name[name][0] += std::stol(line.substr(4));
        } else if (line.rfind("AnonHugePages:", 0) == 0) {
            by_name[name][1] += std::stol(line.substr(14));
        }
    }
    std::vector<std::pair<std::string, std::array<long, 3>>> rows(by_name.begin(), by_name.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second[0] > b.second[0]; });
    for (int i = 0; i < top && i < int(rows.size()); ++i)
        std::printf("    %8.1f MB (huge %6.1f, %4ld maps) %s\n", rows[i].second[0] / 1024.0, rows[i].second[1] / 1024.0,
                    rows[i].second[2], rows[i].first.c_str());
}

struct Driver {
    App& app;
    EventLoop& loop;

    void frames(int n) {
        for (int i = 0; i < n; ++i) run_frame(app, loop);
    }
    // Frames for `span` of real time, as the still screen's own wake-ups would come.
    void idle(std::chrono::milliseconds span) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            run_frame(app, loop);
            std::this_thread::sleep_for(50ms);
        }
    }
    bool until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (done()) return true;
            run_frame(app, loop);
        }
        return done();
    }
    void click(std::array<int, 2> p) {
        testing::send_motion(app, loop, p[0], p[1]);
        frames(1);
        testing::send_button(app, loop, true, p[0], p[1]);
        frames(1);
        testing::send_button(app, loop, false, p[0], p[1]);
        frames(1);
    }
    bool click_widget(std::string_view label) {
        std::optional<std::array<int, 2>> p;
        if (!until([&] { return (p = testing::widget_centre(app, label)).has_value(); }, 20s)) return false;
        click(*p);
        return true;
    }
    bool at_rest() const {
        return !app.world.motion && !world_is_animating(app.world) && app.engine &&
               app.engine->pending_kind == engine::PENDING_NONE;
    }
    // The person may move: no piece moving and no search. Dust and shards of a capture may
    // still be settling, which a click does not wait for.
    bool persons_turn() const {
        return !app.world.motion && app.engine && app.engine->pending_kind == engine::PENDING_NONE &&
               app.world.side_to_move == app.world.human_side;
    }
    // The person's move: the first legal one of their pieces, by two clicks on the board.
    bool play_a_move() {
        if (!until([&] { return persons_turn(); })) return false;
        for (const core::Piece& p : app.world.pieces) {
            if (p.side != app.world.human_side) continue;
            const auto targets = core::legal_destinations(app.world.pieces, p);
            if (targets.empty()) continue;
            const auto from = testing::square_point(app, p.file, p.rank);
            const auto to = testing::square_point(app, targets.front().file, targets.front().rank);
            if (!from || !to) continue;
            const std::size_t plies = app.world.moves_played.size();
            for (int i = 0; i < 5 && app.world.moves_played.size() == plies; ++i) {
                click(*from);
                click(*to);
            }
            if (app.world.moves_played.size() > plies) return true;
            // A piece whose squares the clicks did not reach (one behind another): the next.
            if (app.world.selected) click(*from);
        }
        return false;
    }
};

void report(const char* where) {
    const struct mallinfo2 m = mallinfo2();
    std::printf("%-34s VmRSS %7.1f MB   VmHWM %7.1f MB   heap in use %7.1f MB, free %7.1f MB\n", where,
                status_kb("VmRSS") / 1024.0, status_kb("VmHWM") / 1024.0, double(m.uordblks + m.hblkhd) / 1048576.0,
                double(m.fordblks) / 1048576.0);
    if (const char* maps = std::getenv("MEMORY_BENCH_MAPS")) print_mappings(std::atoi(maps));
    std::fflush(stdout);
    // Under heaptrack, what is still allocated at that screen shows as the leak of an exit there.
    if (const char* stop = std::getenv("MEMORY_BENCH_STOP"); stop && std::string_view(where).starts_with(stop))
        _exit(0);
}

}  // namespace

int main() {
    testing::ScratchDir dir;
    ::setenv("TARSU_ASSETS_DIR", (std::string(VELQA_BINARY_DIR) + "/assets").c_str(), 0);
    record::SessionSettings settings = file_default_settings();
    settings.launch_intro = false;  // a key skips it: the menu is the same
    settings.vs_ai = true;
    settings.human_red = true;
    testing::write_text(dir.path() / "settings.json", settings_json_bytes(settings));

    auto loop = EventLoop::create();
    if (!loop || !(*loop)->has_video()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    StartupServices sv;
    sv.data_env = {dir.path().string(), {}, {}, {}};
    sv.capture_env = {};
    sv.tarsu_api = std::nullopt;
    sv.arguments = {"tarsu"};
    sv.assets_dir = std::string(VELQA_BINARY_DIR) + "/assets";
    std::unique_ptr<App> app = app_new(std::move(sv));
    report("started, before the window");
    open_window_ready(*app, **loop);
    if (!app->win) return 1;
    Driver d{*app, **loop};

    d.until([&] { return testing::widget_centre(*app, "Bắt đầu ván mới").has_value(); });
    d.idle(5s);
    report("menu after start");

    if (!d.click_widget("Bắt đầu ván mới")) return 2;
    d.until([&] { return app->win->home.screen == screens::Screen::Setup; });
    d.frames(2);
    if (!d.click_widget("Bắt đầu ván mới")) return 2;
    d.until([&] { return app->win->home.screen == screens::Screen::Play; });

    int moves = 0;
    for (; moves < 12; ++moves) {
        if (moves <= 1) {
            // The first game's play screen at rest, before any hint: on its first move, and after
            // the engine's first reply.
            d.until([&] { return d.persons_turn(); });
            d.idle(3s);
            report(moves == 0 ? "first game, on its first move" : "first game, after a reply");
        }
        if (moves == 2) {
            if (!d.until([&] { return d.persons_turn(); })) {
                std::printf("never the person's turn at rest: motion %d animating %d pending %d side %d notice %s\n",
                            app->world.motion.has_value(), world_is_animating(app->world),
                            int(app->engine->pending_kind), int(app->world.side_to_move),
                            app->notice.value_or("-").c_str());
                break;
            }
            if (!d.click_widget("Gợi ý")) return 3;
            d.until([&] { return app->engine->hint_move.has_value(); });
            d.idle(2s);
            report("play screen after a hint");
        }
        if (!d.play_a_move()) {
            std::printf("no move at ply %zu\n", app->world.moves_played.size());
            break;
        }
        if (app->world.result != world::BoardResult::Ongoing) break;
    }
    d.until([&] { return d.at_rest(); });
    std::printf("%d moves played\n", moves);
    // The play level's table is kept between the engine's moves: what its searches have filled.
    d.idle(3s);
    report("play screen after the game's moves");
    if (!d.click_widget("Trang chủ")) return 4;
    d.until([&] { return app->win->home.screen == screens::Screen::Menu; });
    d.idle(5s);
    report("menu after the game");

    if (app->writer) app->writer->wait_idle();
    close_window(*app);
    app.reset();
    return 0;
}
