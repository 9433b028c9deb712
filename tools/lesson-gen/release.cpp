// lesson-gen release --seed N --out DIR (--hls DIR [--bundle FILE] [--service-id ID] | --scene [--desc FILE]):
// a release folder. With --hls, a media release over the playlist in that folder and the
// segments it names, and the lesson bundle (the file given, else one generated from the
// seed); with --scene, a scene release over a generated scene document (described as for
// `lesson-gen scene`, the seed given here). Same inputs, same bytes. The media release binds
// to the service id (the local service's by default); its playlist names segments by object name.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "bundle_gen.hpp"
#include "cli.hpp"
#include "release_folder.hpp"
#include "release_gen.hpp"
#include "scene_desc.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-content/playlist.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

int fail(const std::string& message) {
    std::cerr << "lesson-gen release: " << message << "\n";
    return 1;
}

// The one playlist of the folder and the files it names, playlist first.
std::expected<std::vector<lesson_gen::SourceFile>, std::string> hls_sources(const fs::path& dir) {
    std::vector<fs::path> playlists;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".m3u8") playlists.push_back(it->path());
    if (ec) return std::unexpected("không đọc được " + dir.string());
    if (playlists.size() != 1) return std::unexpected("cần đúng một tệp .m3u8 trong " + dir.string());
    const auto text = lesson_cli::read_file(playlists[0].string());
    if (!text || !velqa::base::is_valid_utf8(*text)) return std::unexpected("không đọc được " + playlists[0].string());
    std::vector<lesson_gen::SourceFile> out{{playlists[0].filename().string(), bytes_of(*text)}};
    const auto uris = velqa::content::playlist_uris(velqa::content::PlaylistText{*text});
    if (uris.empty()) return std::unexpected("danh sách phát không có đoạn nào");
    for (const std::string& u : uris) {
        if (std::any_of(out.begin(), out.end(), [&](const auto& s) { return s.name == u; })) continue;
        const auto seg = lesson_cli::read_file((dir / u).string());
        if (!seg || seg->empty()) return std::unexpected("không đọc được đoạn " + u);
        out.push_back({u, bytes_of(*seg)});
    }
    return out;
}

}  // namespace

int gen_release(const lesson_cli::Args& args) {
    const auto seed = lesson_cli::option(args, "--seed");
    const auto seed_n = seed ? lesson_cli::to_u64(*seed) : std::nullopt;
    const auto out_dir = lesson_cli::option(args, "--out");
    const auto hls = lesson_cli::option(args, "--hls");
    const bool scene = lesson_cli::flag(args, "--scene");
    if (!seed_n || !out_dir || scene == hls.has_value()) {
        std::cerr << "lesson-gen release: cần --seed N --out DIR và một trong --hls DIR hoặc --scene\n";
        return 2;
    }
    const std::uint64_t seed_value = *seed_n;
    lesson_gen::ReleaseFiles files;
    if (hls) {
        lesson_gen::MediaReleaseOptions options;
        options.seed = seed_value;
        if (const auto id = lesson_cli::option(args, "--service-id")) options.service_id = *id;
        auto video = hls_sources(*hls);
        if (!video) return fail(video.error());
        options.video = std::move(*video);
        if (const auto bundle = lesson_cli::option(args, "--bundle")) {
            const auto text = lesson_cli::read_file(*bundle);
            if (!text) return fail("không đọc được " + *bundle);
            options.bundle = lesson_gen::SourceFile{fs::path(*bundle).filename().string(), bytes_of(*text)};
        } else {
            options.bundle = lesson_gen::SourceFile{"bundle.json",
                                                    bytes_of(lesson_gen::generate_bundle_text({.seed = seed_value}))};
        }
        files = lesson_gen::generate_media_release(options).files;
    } else {
        lesson_gen::SceneGenOptions options;
        if (const auto desc = lesson_cli::option(args, "--desc"))
            if (const auto e = read_scene_description(*desc, options)) return fail(*e);
        options.seed = seed_value;
        auto release = lesson_gen::generate_scene_release(options);
        if (!release) return fail(release.error());
        files = std::move(release->files);
    }
    if (auto ok = lesson_release::write_release_folder(*out_dir, files); !ok) return fail(ok.error());
    std::cout << files.size() << " files in " << *out_dir << "\n";
    return 0;
}
