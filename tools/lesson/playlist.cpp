// lesson playlist FILE: the variant tag of a lesson video playlist and the relative URIs it
// names (lines that are comments, tags, absolute URLs or would leave the folder are dropped).
#include <iostream>

#include "cli.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-content/playlist.hpp"

int lesson_playlist(const lesson_cli::Args& args) {
    using namespace velqa::content;
    const auto paths = lesson_cli::positional(args, {});
    if (paths.size() != 1) {
        std::cerr << "lesson playlist: cần đúng một tệp danh sách phát\n";
        return 2;
    }
    const auto text = lesson_cli::read_file(paths[0]);
    if (!text) {
        std::cout << "error: không đọc được " << paths[0] << "\n";
        return 1;
    }
    if (!velqa::base::is_valid_utf8(*text)) {
        std::cout << "error: danh sách phát không phải UTF-8\n";
        return 1;
    }
    if (const auto tag = parse_variant_tag(*text))
        std::cout << "variant bandwidth " << tag->bandwidth << " average " << tag->average_bandwidth << " resolution "
                  << tag->resolution << " codecs \"" << tag->codecs << "\"\n";
    else
        std::cout << "variant none\n";
    const auto uris = playlist_uris(PlaylistText{*text});
    std::cout << uris.size() << " uris\n";
    for (const auto& u : uris) std::cout << u << "\n";
    return 0;
}
