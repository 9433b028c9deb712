// asset-gen-thumbs [--scene-shot PATH] OUT_DIR: the appearance picker's thumbnails,
//   OUT_DIR/appearance-board-<key>.webp (7) and OUT_DIR/appearance-pieces-<key>.webp (8).
// Each is a scene-shot render of our own sets (boards from the overview camera with the
// default pieces, rendered at 1200 x 800 and cut to the middle 720 x 480 so the board fills
// the card; pieces close up on the default board at 720 x 480), halved with a box filter to
// 360 x 240 and encoded as lossy WebP. Deterministic for one build: the
// software rasteriser draws the same pixels every run.
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kShotW = 720, kShotH = 480;
constexpr float kQuality = 80.0f;

struct Job {
    std::string out, board, pieces, view;
    int render_w, render_h;  // cut to the middle kShotW x kShotH
};

bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool read_png(const std::string& path, std::vector<uint8_t>& rgba, int& w, int& h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return false;
    w = int(img.width), h = int(img.height);
    return true;
}

// The middle kShotW x kShotH, halved with a box filter; alpha dropped (the scene is opaque).
std::vector<uint8_t> cut_and_halve(const std::vector<uint8_t>& rgba, int w, int h) {
    const int x0 = (w - kShotW) / 2, y0 = (h - kShotH) / 2;
    const int ow = kShotW / 2, oh = kShotH / 2;
    std::vector<uint8_t> rgb(size_t(ow) * oh * 3);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += rgba[(size_t(y0 + 2 * y + dy) * size_t(w) + size_t(x0 + 2 * x + dx)) * 4 + size_t(c)];
                rgb[(size_t(y) * ow + size_t(x)) * 3 + size_t(c)] = uint8_t((sum + 2) / 4);
            }
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scene_shot = VELQA_SCENE_SHOT, out_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scene-shot" && i + 1 < argc)
            scene_shot = argv[++i];
        else if (out_dir.empty() && !a.starts_with("--"))
            out_dir = a;
        else
            out_dir.clear(), i = argc;
    }
    if (out_dir.empty()) {
        std::fprintf(stderr, "usage: asset-gen-thumbs [--scene-shot PATH] OUT_DIR\n");
        return 2;
    }
    std::vector<Job> jobs;
    for (const char* k : {"classic", "light", "dark", "wood", "cream", "moss", "imperial"})
        jobs.push_back({std::string("appearance-board-") + k + ".webp", k, "ivory", "overview", 1200, 800});
    for (const char* k : {"classic", "ivory", "jade", "wood", "cream", "boxwood", "moss", "imperial"})
        jobs.push_back({std::string("appearance-pieces-") + k + ".webp", "light", k, "closeup", kShotW, kShotH});

    fs::create_directories(out_dir);
    const std::string shot =
        (fs::temp_directory_path() / ("asset-gen-thumbs-" + std::to_string(getpid()) + ".png")).string();
    for (const Job& j : jobs) {
        if (!run({scene_shot, "--board", j.board, "--pieces", j.pieces, "--view", j.view, "--size",
                  std::to_string(j.render_w) + "x" + std::to_string(j.render_h), shot})) {
            std::fprintf(stderr, "[asset-gen] %s: scene-shot failed\n", j.out.c_str());
            return 1;
        }
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        if (!read_png(shot, rgba, w, h) || w != j.render_w || h != j.render_h) {
            std::fprintf(stderr, "[asset-gen] %s: unreadable render\n", j.out.c_str());
            return 1;
        }
        const std::vector<uint8_t> rgb = cut_and_halve(rgba, w, h);
        uint8_t* webp = nullptr;
        const size_t n = WebPEncodeRGB(rgb.data(), kShotW / 2, kShotH / 2, (kShotW / 2) * 3, kQuality, &webp);
        if (n == 0) {
            std::fprintf(stderr, "[asset-gen] %s: WebP encoding failed\n", j.out.c_str());
            return 1;
        }
        const fs::path target = fs::path(out_dir) / j.out, tmp = fs::path(out_dir) / (j.out + ".tmp");
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(webp), std::streamsize(n));
            if (!f) return 1;
        }
        WebPFree(webp);
        fs::rename(tmp, target);
        std::printf("[asset-gen] %s %zu bytes\n", j.out.c_str(), n);
    }
    std::remove(shot.c_str());
    return 0;
}
