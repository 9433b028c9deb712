// Scenes for the playback tests: a verified release built in memory over given objects (the
// reader serves them by digest), sources over generated `lesson-gen` scenes, narration encoded
// and decoded by ffmpeg, and a fake output device whose callback the test calls by hand.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene_gen.hpp"
#include "velqa-account-host/scene/scene_clock.hpp"
#include "velqa-account-host/scene/scene_source.hpp"
#include "velqa-content/stored_object.hpp"

namespace scene_fixtures {

using namespace velqa;
using namespace velqa::accounthost;

inline std::vector<std::uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

class MapReader final : public content::SceneObjectReader {
public:
    std::map<content::Sha256Digest, std::vector<std::uint8_t>> objects;
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const content::ObjectRequest& q) override {
        const auto it = objects.find(q.sha256);
        if (it == objects.end()) return std::unexpected(std::uint8_t{40});
        return it->second;
    }
};

// The job token of a test session and the flag that ends it.
struct TestToken {
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);
    base::JobToken token = base::new_job_token(generation, shutdown);
};

// A release whose document holds the given objects (contents, stored in the opaque form).
struct TestScene {
    lesson::SceneDocument document;
    std::map<std::uint32_t, std::vector<std::uint8_t>> contents;
    TestToken token;

    void add(lesson::SceneObject object, std::vector<std::uint8_t> content) {
        contents[object.number] = std::move(content);
        document.objects.push_back(std::move(object));
    }
    void add_image(std::uint32_t number, std::uint8_t format, std::uint32_t w, std::uint32_t h,
                   std::vector<std::uint8_t> content) {
        lesson::SceneObject o;
        o.number = number;
        o.detail = lesson::SceneImage{format, w, h};
        add(std::move(o), std::move(content));
    }
    // `guard`: the release's, as the service's preparation gives it the session's own guard.
    std::shared_ptr<SceneSource> source(std::set<std::uint32_t> missing = {},
                                        std::optional<content::SessionGuard> guard = std::nullopt) {
        auto reader = std::make_shared<MapReader>();
        auto handle = std::make_shared<content::VerifiedSceneRelease>();
        handle->guard = guard ? *guard : content::new_session_guard();
        handle->reader = reader;
        handle->scene.document = document;
        for (auto& o : handle->scene.document.objects) {
            const auto stored = content::encode_opaque_v2(contents[o.number]);
            o.stored_bytes = std::uint32_t(stored.size());
            o.sha256 = content::sha256_digest(stored).bytes;
            if (!missing.contains(o.number)) reader->objects[content::sha256_digest(stored)] = stored;
        }
        // The timeline's indexes, as the release's verification builds them (a document that
        // does not check, as some tests make, is kept as it is).
        if (auto built = lesson::build_scene(handle->scene.document)) handle->scene = std::move(*built);
        content::set_scene_cache_budget(*handle);
        return make_scene_source(handle, token.token);
    }
};

// The generated scene as a test scene (its narration and images as they were made).
inline TestScene test_scene_of(const lesson_gen::GeneratedScene& g) {
    TestScene t;
    t.document = g.document;
    for (const auto& o : g.objects) t.contents[o.number] = to_bytes(o.bytes);
    return t;
}

inline std::filesystem::path temp_path(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("velqa-scene-" + std::to_string(::getpid()) + "-" + name);
}

inline void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
inline std::vector<float> floats_of(const std::vector<std::uint8_t>& b) {
    std::vector<float> out(b.size() / 4);
    std::memcpy(out.data(), b.data(), out.size() * 4);
    return out;
}

// ffmpeg's own decoding of ADTS bytes: interleaved 32-bit floats, every frame it gives.
inline std::vector<float> ffmpeg_decode(std::span<const std::uint8_t> adts, const std::string& tag) {
    const auto in = temp_path(tag + ".aac"), out = temp_path(tag + ".f32");
    write_file(in, adts);
    const auto r = lesson_gen::run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", in.string(), "-f",
                                            "f32le", out.string()});
    std::vector<float> pcm = r ? floats_of(read_file(out)) : std::vector<float>{};
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return pcm;
}

// AAC-LC ADTS of a 48 kHz tone (stereo: a different tone on the right), `frames` frames.
inline std::vector<std::uint8_t> ffmpeg_tone(std::uint64_t frames, int channels, const std::string& tag) {
    const auto raw = temp_path(tag + ".s16"), aac = temp_path(tag + ".aac");
    {
        std::ofstream out(raw, std::ios::binary);
        for (std::uint64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                const auto v = std::int16_t(8000.0 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * double(i) / 48000.0));
                out.write(reinterpret_cast<const char*>(&v), 2);
            }
    }
    const auto r = lesson_gen::run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "s16le", "-ar",
                                            "48000", "-ac", std::to_string(channels), "-i", raw.string(), "-c:a", "aac",
                                            "-b:a", "96k", "-bitexact", "-f", "adts", aac.string()});
    std::vector<std::uint8_t> bytes = r ? read_file(aac) : std::vector<std::uint8_t>{};
    std::filesystem::remove(raw);
    std::filesystem::remove(aac);
    return bytes;
}

// A one-segment scene over ADTS bytes from ffmpeg: the encoder primes 1,024 frames.
inline TestScene one_segment_scene(const std::vector<std::uint8_t>& adts, std::uint64_t frames) {
    TestScene t;
    const auto packets = lesson::decode_scene_aac_packets(adts);
    lesson::SceneObject o;
    o.number = 1;
    lesson::SceneAudio a;
    a.channels = packets ? packets->channels : 1;
    a.start = 0;
    a.end = frames;
    a.decode_from = 0;
    a.lead_in = 1024;
    a.trail = packets ? std::uint32_t(packets->frames.size() * 1024 - frames - 1024) : 0;
    if (packets) a.config.assign(packets->audio_specific_config.begin(), packets->audio_specific_config.end());
    o.detail = a;
    t.document.total_ticks = frames;
    t.add(std::move(o), adts);
    return t;
}

// A device whose callback the test makes; it offers the configurations it is given.
class FakeDevice final : public SceneOutputDevice {
public:
    std::vector<SceneOutputConfig> configs{{2, 48'000, 48'000, true}};
    bool refuse = false;
    SceneOutputCallback callback;
    std::uint32_t channels = 0;
    int opened = 0;

    std::expected<std::vector<SceneOutputConfig>, std::string> output_configs() override { return configs; }
    std::expected<std::unique_ptr<SceneOutputStream>, std::string> open_stream(std::uint32_t ch,
                                                                               SceneOutputCallback cb) override {
        if (refuse) return std::unexpected(std::string("refused"));
        callback = std::move(cb);
        channels = ch;
        ++opened;
        return std::unique_ptr<SceneOutputStream>(new Stream(this));
    }
    // One callback of `frames` frames at the fake clock's instant, heard `delay_ns` later.
    std::vector<float> pull(std::size_t frames, std::uint64_t now, std::uint64_t delay_ns = 0, bool times = true) {
        std::vector<float> out(frames * channels, 7.0f);
        if (callback)
            callback(out, channels,
                     times ? std::optional<SceneOutputTimes>(SceneOutputTimes{now, now + delay_ns}) : std::nullopt);
        return out;
    }

private:
    struct Stream final : SceneOutputStream {
        explicit Stream(FakeDevice* d) : device(d) {}
        ~Stream() override { device->callback = nullptr; }
        FakeDevice* device;
    };
};

// A clock read off a counter the test moves.
struct FakeTime {
    std::shared_ptr<std::atomic<std::uint64_t>> ns = std::make_shared<std::atomic<std::uint64_t>>(1'000'000'000);
    std::function<std::uint64_t()> fn() const {
        return [n = ns] { return n->load(); };
    }
    std::uint64_t now() const { return ns->load(); }
    // Moves on by `frames` frames at 48 kHz.
    void pass(std::uint64_t frames) { ns->fetch_add((frames * 1'000'000'000 + 47'999) / 48'000); }
};

}  // namespace scene_fixtures
