// A real player's demuxer against the local media server: a 4 s clip made by ffmpeg at test
// time is indexed and served from each source in turn (object reader, local copy, mirrors);
// ffmpeg copies the stream out of the server, and the result must equal what it copies out
// of the folder itself. Skipped without ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "media_fixture.hpp"
#include "velqa-store-net/media/loopback.hpp"

namespace velqa::storenet {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::vector<std::uint8_t> ffmpeg_file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string t = std::move(s).str();
    return {t.begin(), t.end()};
}

bool ffmpeg_copy(const std::string& input, const fs::path& out) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + input +
                            "' -c copy -map_metadata -1 -fflags +bitexact -f mpegts '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

TEST(MediaFfmpeg, ServedStreamEqualsTheFolderFromEverySource) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing";
    ScratchDir dir;
    const fs::path hls = dir.path / "hls";
    fs::create_directories(hls);
    const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 4 -g 10 "
                             "-f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename '" +
                             (hls / "s%d.ts").string() + "' '" + (hls / "clip.m3u8").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const fs::path direct = dir.path / "direct.ts";
    ASSERT_TRUE(ffmpeg_copy((hls / "clip.m3u8").string(), direct));

    // Index the folder: object names in the playlist, segments in the store layout.
    std::ifstream in(hls / "clip.m3u8");
    std::string playlist, line;
    std::vector<std::vector<std::uint8_t>> segments;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    for (const std::string& l : lines)
        if (!l.empty() && l[0] != '#') segments.push_back(ffmpeg_file_bytes(hls / l));
    ASSERT_GE(segments.size(), 3u);
    const MediaVideo video = make_media_video(segments);
    std::size_t k = 0;
    for (const std::string& l : lines) playlist += (!l.empty() && l[0] != '#' ? video.names[k++] : l) + "\n";

    auto service = start_loopback_service();
    ASSERT_TRUE(service);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        service->add_fault(reply("/m/" + video.names[i], 200, media_text(segments[i]), 0));
        write_media_file(media_copy_path(dir.path, video.names[i]), segments[i]);
    }

    const char* kinds[] = {"object reader", "local copy", "mirror"};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        MediaSources s;
        s.release = video.index;
        if (kind == 0)
            s.object_reader = [&](const content::IndexedObject& e) -> std::optional<std::vector<std::uint8_t>> {
                for (std::size_t i = 0; i < segments.size(); ++i)
                    if (object_id_of_name(video.names[i]) == e.id) return segments[i];
                return std::nullopt;
            };
        if (kind == 1) s.local_copy = MediaLocalCopy{dir.path, std::string(kMediaItem), kMediaRevision};
        if (kind == 2) {
            s.mirrors = {service->address() + "/m/"};
            s.agent = media_test_agent();
        }
        s.network_disabled = kind != 2;
        auto session = MediaSession::make(playlist, std::move(s));
        ASSERT_TRUE(session) << session.error();
        auto server = start_media_loopback_server(*session);
        ASSERT_TRUE(server) << server.error();
        const fs::path out = dir.path / ("served" + std::to_string(kind) + ".ts");
        ASSERT_TRUE(ffmpeg_copy((*server)->url(), out));
        const auto got = ffmpeg_file_bytes(out);
        EXPECT_GT(got.size(), 10'000u);
        EXPECT_TRUE(got == ffmpeg_file_bytes(direct));
    }
    EXPECT_EQ(media_requests(*service, "/m/").size(), segments.size());  // only the mirror run downloads
}

}  // namespace
}  // namespace velqa::storenet
