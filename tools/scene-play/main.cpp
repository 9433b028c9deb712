// scene-play DOC|DIR [--wav OUT] [--rate R] [--start MS]
//   DOC: a scene document with its objects beside it, as `lesson-gen scene` writes them
//   (a folder holding scene.tsc2 will do): its narration is played through the scene clock,
//   the clock printed twice a second.
//   DIR: a scene release folder (manifest.json and objects/), as `lesson-gen release --scene`
//   writes it: the whole scene session runs on it as the program runs one (preparation,
//   clock, narration, pictures, offline copy, the lesson board), from MS (0 by default),
//   printing for each second of the clock the board's node, its move and its FEN, and each
//   set of pictures as it is taken for display.
// R is the rate in per mille (750..2000, 1000 by default); the default audio output plays.
// With --wav the device is one of our own that takes audio as fast as it is decoded, on a
// clock of its own, and writes what it took to OUT (48 kHz 32-bit float stereo WAV).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "cli.hpp"
#include "folder_prepare.hpp"
#include "velqa-account-host/scene/scene_board.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-account-host/scene/scene_audio.hpp"
#include "velqa-account-host/scene/scene_clock.hpp"
#include "velqa-base/thread_name.hpp"
#include "velqa-content/scene_manifest.hpp"
#include "velqa-content/stored_object.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"

namespace {

using namespace velqa;
using namespace velqa::accounthost;
using namespace std::chrono_literals;

class BytesReader final : public content::SceneObjectReader {
public:
    std::map<content::Sha256Digest, std::vector<std::uint8_t>> objects;
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const content::ObjectRequest& q) override {
        const auto it = objects.find(q.sha256);
        if (it == objects.end()) return std::unexpected(std::uint8_t{2});
        return it->second;
    }
};

std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A document and the objects beside it, as a verified release of our own: each object in its
// stored form, the document's records naming those.
std::expected<content::SceneReleaseHandle, std::string> load_document(const std::filesystem::path& path) {
    const auto bytes = read_bytes(path);
    if (!bytes) return std::unexpected("không đọc được " + path.string());
    auto doc = lesson::decode_scene_document(*bytes);
    if (!doc) return std::unexpected("cảnh không hợp lệ: " + std::string(lesson::scene_error_text(doc.error())));
    auto scene = lesson::build_scene(std::move(*doc));
    if (!scene) return std::unexpected("cảnh không hợp lệ: " + std::string(lesson::scene_error_text(scene.error())));
    auto reader = std::make_shared<BytesReader>();
    auto handle = std::make_shared<content::VerifiedSceneRelease>();
    for (auto& o : scene->document.objects) {
        static const char* const kExt[] = {"png", "jpg", "webp"};
        const std::string ext = o.audio() ? "aac" : kExt[(o.image()->format - 1) % 3];
        const auto file = path.parent_path() / fmt::format("object-{}.{}", o.number, ext);
        const auto content = read_bytes(file);
        if (!content) return std::unexpected("không đọc được " + file.string());
        auto stored = content::encode_opaque_v2(*content);
        o.stored_bytes = std::uint32_t(stored.size());
        o.sha256 = content::sha256_digest(stored).bytes;
        reader->objects[content::sha256_digest(stored)] = std::move(stored);
    }
    handle->scene = std::move(*scene);
    handle->guard = content::new_session_guard();
    handle->reader = reader;
    return handle;
}

// Takes audio as soon as the clock holds some, on a clock that moves by what it took.
class WavDevice final : public SceneOutputDevice {
public:
    SceneOutputCallback callback;
    std::expected<std::vector<SceneOutputConfig>, std::string> output_configs() override {
        return std::vector<SceneOutputConfig>{{2, 48'000, 48'000, true}};
    }
    std::expected<std::unique_ptr<SceneOutputStream>, std::string> open_stream(std::uint32_t,
                                                                               SceneOutputCallback cb) override {
        callback = std::move(cb);
        return std::make_unique<SceneOutputStream>();
    }
};

bool write_wav(const std::string& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t data = std::uint32_t(samples.size() * 4);
    out.write("RIFF", 4), u32(36 + data), out.write("WAVEfmt ", 8);
    u32(16), u16(3), u16(2), u32(48'000), u32(48'000 * 8), u16(8), u16(32);
    out.write("data", 4), u32(data);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(data));
    return bool(out);
}

// The exit status: the WAV written (and its length printed) when one was asked for.
int finish_wav(const std::optional<std::string>& wav, const std::vector<float>& took) {
    if (!wav) return 0;
    if (!write_wav(*wav, took)) {
        std::cerr << "scene-play: không ghi được " << *wav << "\n";
        return 1;
    }
    std::cout << fmt::format("{}: {} frames, {:.3f} s\n", *wav, took.size() / 2, double(took.size() / 2) / 48'000.0);
    return 0;
}

std::string clock_line(const SceneClockSnapshot& s, SceneClock& c) {
    std::uint64_t underruns = 0;
    {
        std::lock_guard lock(c.mutex);
        underruns = c.underruns;
    }
    return fmt::format("{:8.3f} s / {:.3f} s  rate {}  {}{}  underruns {}  missed {}", double(s.position) / 48'000.0,
                       double(s.length) / 48'000.0, s.rate, s.running ? "playing" : "stopped",
                       s.starving ? " (starving)" : "", underruns, c.missed.load());
}


// Pulls one callback's worth from the WAV device once the clock holds it (waiting a little, in
// real time, rather than starving; or the narration is decoded to its end); false when the
// callback found the clock busy and took nothing.
bool pull_wav(WavDevice& device, SceneClock& clock, std::atomic<std::uint64_t>& virtual_ns, std::vector<float>& took) {
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard lock(clock.mutex);
            std::uint64_t queued = 0;
            for (const auto& b : clock.buffers) queued += b.frames() - b.offset;
            if (queued >= 1024 || clock.decode_done || clock.stopped.load()) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::vector<float> out(1024 * 2);
    const auto missed = clock.missed.load();
    if (device.callback) device.callback(out, 2, SceneOutputTimes{virtual_ns.load(), virtual_ns.load()});
    if (clock.missed.load() != missed) return false;
    took.insert(took.end(), out.begin(), out.end());
    virtual_ns.fetch_add((1024ull * 1'000'000'000 + 47'999) / 48'000);
    return true;
}

std::string board_line(AccountHost& host, std::uint64_t ms) {
    SceneBoard* board = scene_board_of(host);
    if (!board) return "(chưa có bàn cờ)";
    app::lesson_board_seek(board->board, ms);
    const auto& id = board->board.view.node_id;
    if (!id) return "(không có nút)";
    const lesson::LessonTreeNode* node = lesson::lesson_bundle_find_node(board->board.bundle, *id);
    const auto move = board->board.move_texts.find(*id);
    return fmt::format("{}  {}  {}", *id, move == board->board.move_texts.end() ? "gốc" : move->second,
                       node ? node->fen : "?");
}

// "hình: 1  #3 320×180": the pictures the session handed over (none: the layer left).
std::string pictures_line(const std::vector<SceneImage>& images) {
    std::string out = fmt::format("hình: {}", images.size());
    for (const SceneImage& i : images) out += fmt::format("  #{} {}×{}", i.object, i.width, i.height);
    return out;
}

void print_texts(AccountHost& host) {
    for (const auto& t : std::exchange(host.notices, {})) std::cerr << "scene-play: " << t << "\n";
    for (const auto& t : std::exchange(host.store_view.store_notices, {})) std::cerr << "scene-play: " << t << "\n";
}

int play_session(const std::filesystem::path& dir, std::optional<std::string> wav, std::uint16_t rate,
                 std::uint32_t start_ms) {
    AccountHost host;
    auto virtual_ns = std::make_shared<std::atomic<std::uint64_t>>(1'000'000'000);
    std::shared_ptr<WavDevice> wav_device;
    if (wav) {
        wav_device = std::make_shared<WavDevice>();
        host.scene.device = wav_device;
        host.scene.clock_ns = [virtual_ns] { return virtual_ns->load(); };
    }
    host.scene.prepare = std::make_shared<scene_prepare::FolderScenePrepare>(dir);
    SceneStartRequest request;
    request.lesson_key = dir.filename().string();
    request.item_id = "scene-play";
    request.release_sha256 = scene_prepare::folder_release_sha256(dir);
    request.start_ms = start_ms;
    request_scene_lesson(host, request);
    bool started = false;
    std::optional<std::uint64_t> last_second;
    std::vector<float> took;
    for (;;) {
        scene_step(host);
        print_texts(host);
        SceneSession* s = running_scene_session(host);
        if (!s) {
            if (started || (!host.scene_prepare && !host.scene_request)) break;
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (!started) {
            started = true;
            if (rate != 1000 && scene_set_rate(*s, rate) != kSceneNoError) break;
        }
        const SceneClockSnapshot snap = scene_clock_snapshot(*s->audio.clock);
        const std::uint64_t ms = snap.position / 48;
        if (last_second != ms / 1000) {
            last_second = ms / 1000;
            std::cout << fmt::format("{:8.3f} s  {}\n", double(ms) / 1000.0, board_line(host, ms)) << std::flush;
        }
        if (s->failure != kSceneNoError) {
            std::cerr << fmt::format("scene-play: dừng với lỗi {}\n", scene_playback_error_name(s->failure));
            return 1;
        }
        if (snap.position >= snap.length) {
            std::cout << fmt::format("{:8.3f} s  hết bài  {}\n", double(ms) / 1000.0, board_line(host, ms));
            break;
        }
        // The drawing side of this run: the narration waits until the pictures are taken.
        if (std::optional<SceneImageResult> taken = scene_take_images(*s); taken && taken->images)
            std::cout << fmt::format("{:8.3f} s  {}\n", double(ms) / 1000.0, pictures_line(*taken->images));
        // The device is called only while the session holds a stream, as a real one is.
        if (wav_device && s->audio.stream)
            pull_wav(*wav_device, *s->audio.clock, *virtual_ns, took);
        else
            std::this_thread::sleep_for(wav_device ? 1ms : 16ms);
    }
    if (!started) return 1;
    // The copy runs on its own thread; a short lesson on the WAV clock may end first.
    std::uint8_t copy = 0;
    for (int i = 0; i < 5000 && !host.scene.offline_copies.empty(); ++i) {
        copy = host.scene.offline_copies.begin()->second->status.load();
        if (copy != 1) break;
        std::this_thread::sleep_for(1ms);
    }
    close_active_lesson(host);
    // The session's workers end by themselves; the program waits for them before it exits.
    for (int i = 0; i < 5000 && scene_workers_running() > 0; ++i) std::this_thread::sleep_for(1ms);
    std::cout << fmt::format("bản sao ngoại tuyến: {}\n", copy == 2 ? "xong" : copy == 1 ? "đang chép" : "dừng");
    return finish_wav(wav, took);
}

}  // namespace

int main(int argc, char** argv) {
    const lesson_cli::Args args(argv + 1, argv + argc);
    const auto words = lesson_cli::positional(args, {"--wav", "--rate", "--start"});
    const auto wav = lesson_cli::option(args, "--wav");
    const auto rate_text = lesson_cli::option(args, "--rate");
    const auto rate = rate_text ? lesson_cli::to_u64(*rate_text) : std::optional<std::uint64_t>(1000);
    const auto start_text = lesson_cli::option(args, "--start");
    const auto start = start_text ? lesson_cli::to_u64(*start_text) : std::optional<std::uint64_t>(0);
    if (words.size() != 1 || !rate || *rate < 750 || *rate > 2000 || !start || *start > 0xFFFF'FFFFu) {
        std::cerr << "scene-play: cần DOC|DIR [--wav OUT] [--rate R] [--start MS] (R từ 750 đến 2000)\n";
        return 2;
    }
    std::filesystem::path path = words[0];
    if (std::filesystem::exists(path / "manifest.json"))
        return play_session(path, wav, std::uint16_t(*rate), std::uint32_t(*start));
    std::expected<content::SceneReleaseHandle, std::string> handle =
        load_document(std::filesystem::is_directory(path) ? path / "scene.tsc2" : path);
    if (!handle) {
        std::cerr << "scene-play: " << handle.error() << "\n";
        return 1;
    }
    content::set_scene_cache_budget(**handle);
    const auto token = base::new_job_token(std::make_shared<std::atomic<std::uint64_t>>(0),
                                           std::make_shared<std::atomic<bool>>(false));
    const auto source = make_scene_source(*handle, token);

    auto virtual_ns = std::make_shared<std::atomic<std::uint64_t>>(1'000'000'000);
    SceneAudio audio;
    std::shared_ptr<WavDevice> wav_device;
    if (wav) {
        wav_device = std::make_shared<WavDevice>();
        audio.device = wav_device;
        audio.clock = make_scene_clock(source, [virtual_ns] { return virtual_ns->load(); });
    } else {
        audio.device = open_sdl_scene_output();
        audio.clock = make_scene_clock(source);
    }
    SceneClock& clock = *audio.clock;
    auto decoder = start_scene_audio_thread(audio.clock);
    std::jthread fetch([queue = clock.prefetch, h = *handle] {
        base::name_this_thread("tarsu-scene-fetch");
        content::run_scene_prefetch_worker(queue, h);
    });
    scene_clock_set_rate(audio, std::uint16_t(*rate));
    if (const auto e = scene_output_set_playing(audio, true); e != kSceneNoError) {
        std::cerr << "scene-play: Chưa mở được âm thanh. Kiểm tra thiết bị âm thanh rồi mở lại bài.\n";
        scene_clock_shutdown(clock);
        return 1;
    }
    std::vector<float> took;
    std::uint64_t next_line = 0;
    for (;;) {
        const auto s = scene_clock_snapshot(clock);
        if (!s.running || s.stop_reason != kSceneNoError) break;
        if (wav) {
            // A callback that found the clock busy took nothing: ask again, the time has not passed.
            if (!pull_wav(*wav_device, clock, *virtual_ns, took)) continue;
            if (took.size() / 2 >= next_line) {
                std::cout << clock_line(s, clock) << "\n";
                next_line += 24'000;
            }
        } else {
            std::cout << clock_line(s, clock) << "\n" << std::flush;
            std::this_thread::sleep_for(500ms);
        }
    }
    const auto end = scene_clock_snapshot(clock);
    std::cout << clock_line(end, clock) << "\n";
    audio.stream.reset();
    scene_clock_shutdown(clock);
    decoder.join();
    fetch.join();
    if (end.stop_reason != kSceneNoError) {
        std::cerr << fmt::format("scene-play: dừng với mã {}\n", int(end.stop_reason));
        return 1;
    }
    return finish_wav(wav, took);
}
