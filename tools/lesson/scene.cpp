// The scene document subcommands of `lesson`:
//   scene-check DOC          the document's counts, or the section that refuses it (exit 1)
//   scene-eval DOC --tick N  the frame at each tick: board, motion, marks, layers, audio
//   scene-audio DOC N OUT    narration segment N, checked against the document, written to OUT
//   profile [--text]         the installed renderer profile's digest (or its text)
// Objects are read beside the document, as `lesson-gen scene` writes them: object-<N>.<ext>.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "cli.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-lesson/scene.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"
#include "velqa-lesson/scene2/profile.hpp"

namespace {

using namespace velqa::lesson;

// The span borrows the string's storage, so the string must outlive it and stay unchanged while it
// is in use.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Two lowercase digits per byte with the leading zero kept: 0x0a gives "0a", and a 32-byte digest
// gives 64 characters.
std::string hex(std::span<const std::uint8_t> b) {
    std::string out;
    for (const auto x : b) out += fmt::format("{:02x}", x);
    return out;
}

// Reads and decodes DOC; on failure prints the section (and, for developers, the rule).
std::optional<SceneDocument> load(const std::string& name, const std::string& path) {
    // An unreadable file and a refused document both come back as nullopt, which the callers turn
    // into exit code 1.
    const auto text = lesson_cli::read_file(path);
    if (!text) {
        std::cerr << "lesson " << name << ": không đọc được " << path << "\n";
        return std::nullopt;
    }
    SceneWhy why;
    auto doc = decode_scene_document(bytes_of(*text), &why);
    if (!doc) {
        // The section goes to stdout as the command's answer and the rule to stderr, so a caller
        // that captures stdout gets the section alone.
        std::cout << scene_error_text(doc.error()) << "\n";
        std::cerr << "  (cho nhà phát triển) quy tắc: " << why.rule << "\n";
        return std::nullopt;
    }
    return std::move(*doc);
}

// Points run file by file along a rank of nine: point 40 is file 40 % 9 = 4 and rank 40 / 9 = 4,
// so "e4". The char cast matters, since 'a' plus a number is an int and would print as digits.
std::string square(std::uint8_t point) { return fmt::format("{}{}", char('a' + point % 9), point / 9); }

// Ticks run at 48,000 a second, so 72,000 ticks print as "1.500 s".
std::string seconds(std::uint64_t ticks) { return fmt::format("{:.3f} s", double(ticks) / 48'000.0); }

// Indexed by the active alternative of a layer's content, so the names must keep the order of
// those alternatives. A new alternative needs its name at the same position, or scene-eval reads
// past the end.
const char* const kLayerKinds[] = {"panel", "card", "image", "shared_image", "geometry", "color"};

}  // namespace

int lesson_scene_check(const lesson_cli::Args& args) {
    const auto files = lesson_cli::positional(args, {});
    if (files.size() != 1) {
        std::cerr << "lesson scene-check: cần đúng một tệp\n";
        return 2;
    }
    const auto doc = load("scene-check", files[0]);
    if (!doc) return 1;
    // cues has one counter per numeric cue kind, so a kind must stay below 10. Kinds 1 to 5 are
    // printed by name below; another kind would show up in the total alone.
    std::size_t roots = 0, mainline = 0, audio = 0, cues[10] = {};
    for (const auto& p : doc->positions) roots += p.is_root(), mainline += p.mainline;
    // An object with no audio part is reported as an image, so a third sort of object would be
    // counted among the images.
    for (const auto& o : doc->objects) audio += o.audio() != nullptr;
    for (const auto& c : doc->cues) ++cues[std::size_t(c.kind())];
    const auto& pr = doc->presentation;
    std::cout << fmt::format("script_id {}\nasset_rev {}\n", hex(doc->script_id), doc->asset_rev);
    std::cout << fmt::format("total_ticks {} ({})\n", doc->total_ticks, seconds(doc->total_ticks));
    std::cout << fmt::format("positions {} (roots {}, main line {})\n", doc->positions.size(), roots, mainline);
    std::cout << fmt::format("objects {} (audio segments {}, images {})\n", doc->objects.size(), audio,
                             doc->objects.size() - audio);
    std::cout << fmt::format("cues {} (move {}, reset {}, arrow {}, circle {}, text {})\n", doc->cues.size(), cues[1],
                             cues[2], cues[3], cues[4], cues[5]);
    std::cout << fmt::format("presentation canvas {}x{}, view {}, motions {}, marks {}, layers {}\n", pr.canvas[0],
                             pr.canvas[1], pr.view, pr.motions.size(), pr.marks.size(), pr.layers.size());
    // A different renderer profile is only reported; the document still passes and the exit code
    // stays 0.
    const bool ours = doc->renderer_profile_sha256 == renderer_profile_digest();
    std::cout << fmt::format("renderer profile {} ({})\n", hex(doc->renderer_profile_sha256),
                             ours ? "khớp hồ sơ đã cài" : "khác hồ sơ đã cài");
    return 0;
}

int lesson_scene_eval(const lesson_cli::Args& args) {
    // Naming --tick here keeps its value from being taken for a file, so DOC --tick 5 still yields
    // one file.
    const auto files = lesson_cli::positional(args, {"--tick"});
    std::vector<std::uint64_t> ticks;
    // Comparing i + 1 with the size keeps args[i + 1] in range and also works for empty args.
    // Ticks stay in the order given, repeats included.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--tick") {
            const auto t = lesson_cli::to_u64(args[i + 1]);
            if (!t) {
                std::cerr << "lesson scene-eval: --tick cần số nguyên không âm\n";
                return 2;
            }
            ticks.push_back(*t);
        }
    if (files.size() != 1 || ticks.empty()) {
        std::cerr << "lesson scene-eval: cần một tệp và ít nhất một --tick N\n";
        return 2;
    }
    auto doc = load("scene-eval", files[0]);
    if (!doc) return 1;
    // The document is moved into the scene, so from here on it must be read through
    // scene->document and no longer through doc.
    const auto scene = build_scene(std::move(*doc));
    if (!scene) {
        std::cout << scene_error_text(scene.error()) << "\n";
        return 1;
    }
    const SceneDocument& d = scene->document;
    // Indexed by the frame's phase number, so the order must follow the values 0, 1 and 2.
    static const char* const phases[] = {"settled", "moving", "fading"};
    for (const std::uint64_t t : ticks) {
        const SceneFrame f = evaluate_scene_timeline(*scene, t);
        // Prints the tick the frame itself carries, not the requested t.
        std::cout << fmt::format("tick {} ({})\n", f.tick, seconds(f.tick));
        std::cout << fmt::format("  board node {} phase {} progress {:.4f}", f.node, phases[f.phase], f.progress);
        if (f.has_motion)
            std::cout << fmt::format(" (cue {}: {} -> {}, motion_ticks {})", f.motion_cue, f.from_node, f.to_node,
                                     f.motion_ticks);
        std::cout << fmt::format("\n  fen {}\n", d.positions[f.node].fen);
        for (const MarkStyle* m : f.marks) {
            // A mark stores the index of its cue, and the squares are read from there. A mark that
            // is not an arrow is taken for a circle, and std::get throws if the cue holds anything
            // else.
            const SceneCue& c = d.cues[m->event];
            if (const auto* a = std::get_if<ArrowCue>(&c.detail))
                std::cout << fmt::format("  mark arrow {}{} z {} (cue {})\n", square(a->from_square),
                                         square(a->to_square), m->z, m->event);
            else
                std::cout << fmt::format("  mark circle {} z {} (cue {})\n",
                                         square(std::get<CircleCue>(c.detail).square), m->z, m->event);
        }
        for (const ActiveLayer& l : f.layers)
            std::cout << fmt::format("  layer {} {} z {} alpha {:.4f} dx {:.4f} dy {:.4f}\n", l.layer->id,
                                     kLayerKinds[l.layer->content.index()], l.layer->z, l.alpha, l.dx, l.dy);
        std::cout << fmt::format("  board_rect {} {} {} {} crop {} {} {} {}\n", f.board_rect.x, f.board_rect.y,
                                 f.board_rect.width, f.board_rect.height, f.board_crop.x, f.board_crop.y,
                                 f.board_crop.width, f.board_crop.height);
        // Tests whether a segment is present, not its number, so segment 0 would still be printed.
        if (f.audio_segment)
            std::cout << fmt::format("  audio segment {}\n", *f.audio_segment);
        else
            std::cout << "  audio none\n";
    }
    return 0;
}

int lesson_scene_audio(const lesson_cli::Args& args) {
    const auto words = lesson_cli::positional(args, {});
    // The number is parsed only when there are three words; a wrong word count, a bad number and
    // one above 32 bits all end in the same usage error.
    const auto number = words.size() == 3 ? lesson_cli::to_u64(words[1]) : std::nullopt;
    if (!number || *number > 0xFFFF'FFFFull) {
        std::cerr << "lesson scene-audio: cần DOC N OUT.aac\n";
        return 2;
    }
    const auto doc = load("scene-audio", words[0]);
    if (!doc) return 1;
    // Points into doc->objects, so doc must stay alive and unchanged while obj is used. The loop
    // has no break: if two objects shared a number, the later one would be taken.
    const SceneObject* obj = nullptr;
    for (const auto& o : doc->objects)
        if (o.number == *number) obj = &o;
    if (!obj || !obj->audio()) {
        std::cerr << fmt::format("lesson scene-audio: cảnh không có đoạn âm thanh số {}\n", *number);
        return 1;
    }
    // For scenes/a.bin and segment 3 this is scenes/object-3.aac; a bare file name has an empty
    // parent, which gives a path in the current directory.
    const auto path = std::filesystem::path(words[0]).parent_path() / fmt::format("object-{}.aac", *number);
    const auto bytes = lesson_cli::read_file(path.string());
    if (!bytes) {
        std::cerr << "lesson scene-audio: không đọc được " << path.string() << "\n";
        return 1;
    }
    velqa::base::Sha256 h;
    h.update(*bytes);
    // The stored bytes must match the document's size and hash before they are parsed as AAC. A
    // size mismatch already settles it, and the digest is then not computed.
    if (bytes->size() != obj->stored_bytes || h.digest() != obj->sha256) {
        std::cerr << "lesson scene-audio: đối tượng không khớp kích thước hoặc SHA-256 trong cảnh\n";
        return 1;
    }
    const SceneAudio& a = *obj->audio();
    const auto packets = decode_scene_aac_packets(bytes_of(*bytes));
    if (!packets) {
        std::cout << scene_error_text(packets.error()) << "\n";
        return 1;
    }
    // What lesson playback requires of a codec-1 segment before it plays it.
    const std::uint64_t samples = (a.end - a.start) + a.lead_in + a.trail;
    // At 48 kHz one tick is one sample, so the ticks must fill whole 1024-sample frames. For
    // example, start 48,000, end 96,000, lead_in 1024 and trail 128 give 49,152 samples, which is
    // 48 frames, and decode_from must be 46,976. When lead_in reaches back before tick 0,
    // decode_from must be 0, which also avoids unsigned wraparound. The config size is tested
    // before its bytes are indexed. The limit of 1500 frames is 32 seconds.
    const bool playable = a.codec == 1 && a.sample_rate == 48'000 && packets->sample_rate == 48'000 &&
                          a.config.size() == 2 && a.config[0] == packets->audio_specific_config[0] &&
                          a.config[1] == packets->audio_specific_config[1] && a.channels == packets->channels &&
                          a.decode_from == (a.start > a.lead_in ? a.start - a.lead_in : 0) && samples % 1024 == 0 &&
                          samples / 1024 == packets->frames.size() && packets->frames.size() <= 1500;
    if (!playable) {
        std::cerr << "lesson scene-audio: đoạn không đúng yêu cầu phát (mã hoá, tần số, cấu hình hoặc số khung)\n";
        return 1;
    }
    // Opened only after the checks above, because opening truncates an existing file: a refused
    // segment leaves an earlier OUT untouched. If the open fails, the write does nothing and the
    // test after it reports the failure.
    std::ofstream out(words[2], std::ios::binary);
    out.write(bytes->data(), std::streamsize(bytes->size()));
    if (!out) {
        std::cerr << "lesson scene-audio: không ghi được " << words[2] << "\n";
        return 1;
    }
    std::cout << fmt::format("segment {}: ticks {}..{} ({}), {} frames, lead_in {}, trail {}, {} bytes -> {}\n",
                             *number, a.start, a.end, seconds(a.end - a.start), packets->frames.size(), a.lead_in,
                             a.trail, bytes->size(), words[2]);
    return 0;
}

// Without --text this prints the digest that scene-check compares a document with, in the same hex
// form.
int lesson_profile(const lesson_cli::Args& args) {
    if (lesson_cli::flag(args, "--text"))
        std::cout << renderer_profile_text() << "\n";
    else
        std::cout << hex(renderer_profile_digest()) << "\n";
    return 0;
}
