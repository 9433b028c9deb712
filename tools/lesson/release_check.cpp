// lesson release-check DIR: checks a release folder whole (a media release: its release
// document, media release, indexes and objects; a scene release: its manifest, root and
// objects) and prints what it holds, or the first failure (exit 1).
#include <filesystem>
#include <iostream>

#include "cli.hpp"
#include "release_folder.hpp"

// Returns 2 for a wrong number of folders, 1 for the first failure and 0 after "ok". Details are
// printed only once the whole folder has passed, so a failing one gives just its error line.
int lesson_release_check(const lesson_cli::Args& args) {
    using namespace velqa::content;
    const auto dirs = lesson_cli::positional(args, {});
    if (dirs.size() != 1) {
        std::cerr << "lesson release-check: cần đúng một thư mục\n";
        return 2;
    }
    const auto files = lesson_release::read_release_folder(dirs[0]);
    if (!files) {
        std::cout << "error: " << files.error() << "\n";
        return 1;
    }
    // The presence of manifest.json alone picks the scene check. A folder that also holds
    // release.json is still treated as a scene release.
    if (files->contains("manifest.json")) {
        const auto report = lesson_release::check_scene_release_folder(*files);
        if (!report) {
            std::cout << "error: " << report.error() << "\n";
            return 1;
        }
        const Body& m = report->manifest;
        std::cout << "scene release: product " << m.product_id << " item " << m.item_id << " asset " << m.asset_id
                  << " rev " << m.asset_rev << "\n";
        std::cout << "root " << m.root_sha256 << " " << m.root_bytes << " bytes, " << m.resources << " objects, "
                  << m.cipher_bytes << " bytes in all, " << m.duration_ticks << " ticks\n";
        // The thumbnail has no entry of its own: the manifest gives its object number, and the
        // object with that number gets the mark.
        for (const auto& o : report->objects)
            std::cout << "object " << o.number << " kind " << int(o.kind) << " " << o.sha256 << " " << o.stored_bytes
                      << " bytes" << (o.number == m.thumbnail.index ? " thumbnail" : "") << "\n";
        std::cout << "ok\n";
        return 0;
    }
    const auto report = lesson_release::check_media_release_folder(*files);
    if (!report) {
        std::cout << "error: " << report.error() << "\n";
        return 1;
    }
    const auto& r = report->release;
    std::cout << "media release: product " << r.product_id << " revision " << r.revision << " item "
              << report->media.item_id << " video " << report->media.video_id << "\n";
    // The int cast makes the class print as a number; a stream would show an 8-bit value as a
    // character.
    for (const auto& a : report->assets) {
        std::cout << "asset " << a.asset.asset_id << " class " << int(a.asset.asset_class) << " rev "
                  << a.asset.asset_rev << " index " << a.asset.object_index.name << " objects "
                  << a.asset.object_index.objects << " bytes " << a.asset.object_index.cipher_bytes;
        // Printed whenever a duration is present, even if it is 0.
        if (a.asset.duration_ms) std::cout << " duration_ms " << *a.asset.duration_ms;
        std::cout << "\n";
    }
    std::cout << "ok\n";
    return 0;
}
