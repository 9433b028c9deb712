// sample-content OUT --seed N: the content the development service serves (`dev-service serve
// --content OUT`): a small Vietnamese catalog (two courses, a video book, a record pack, two
// free videos) with PNG covers, a release folder for each video lesson (HLS as long as its
// bundle's timeline, of a board picture with espeak-ng narration, encoded by ffmpeg, and the
// lesson bundle with an arrow and a ring where the lecture holds a position), one spoken scene
// lesson in the first course whose scene value names its release, and the record pack's library.
// The first course also holds a video lesson whose bundle is a store asset of its own in three
// chunk files, and a plain video lesson without a board.
// The same seed gives the same bytes; OUT must not exist or be empty.
//
// OUT holds catalog.json, assets.json (item id -> its release folder, the chunked bundle's
// asset id -> its store folder), covers/<id>.png,
// releases/<item id>/ (lesson-gen release folders, each with its release signed with the
// development key: release.tsr1 for a video lesson's document, release.tsr2 for the scene
// lesson's manifest), store/<pack id>/1/games.tsb, store/<bundle id>/1/part{1,2,3}.bin and
// progress.json: the sample learner's
// progress report, the video book's first lesson half watched and the record pack begun.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <expected>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "asset-kit/png.hpp"
#include "bundle_gen.hpp"
#include "catalog_gen.hpp"
#include "library_gen.hpp"
#include "release_folder.hpp"
#include "release_gen.hpp"
#include "dev_signing.hpp"
#include "scene_gen.hpp"
#include "velqa-base/json.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/release_body.hpp"
#include "velqa-content/playlist.hpp"
#include "velqa-app/learn/store_view.hpp"
#include "velqa-store/catalog_json.hpp"
#include "velqa-store-net/release/scene_release_fetch.hpp"
#include "velqa-store-net/release/signed_release.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/storage.hpp"

namespace {

namespace fs = std::filesystem;
using velqa::store::AssetMeta;
using velqa::store::CatalogItem;

int sample_fail(const std::string& message) {
    std::fprintf(stderr, "sample-content: %s\n", message.c_str());
    return 1;
}

std::vector<std::uint8_t> sample_bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool sample_write(const fs::path& p, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f.flush());
}

// A body in its signed envelope, with the development key.
std::expected<std::vector<std::uint8_t>, std::string> sample_sign(std::string_view magic, std::string_view label,
                                                                  std::string_view body) {
    auto signer = velqa::devservice::load_development_signer();
    if (!signer) return std::unexpected(signer.error());
    const auto envelope = velqa::storenet::sign_release_envelope(
        magic, label, signer->kid(), body,
        [&](std::span<const std::uint8_t> m) -> std::optional<std::array<std::uint8_t, 64>> {
            const auto sig = signer->sign(m);
            if (sig == std::array<std::uint8_t, 64>{}) return std::nullopt;
            return sig;
        });
    if (!envelope) return std::unexpected("không ký được bản phát hành");
    return *envelope;
}

std::expected<std::vector<std::uint8_t>, std::string> sample_sign_scene_release(const std::vector<std::uint8_t>& manifest) {
    auto envelope = sample_sign(velqa::storenet::kSceneReleaseMagic, velqa::storenet::kSceneReleaseLabel,
                                std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()));
    if (envelope && envelope->size() > velqa::storenet::kMaxSceneEnvelope)
        return std::unexpected("bản phát hành cảnh quá lớn");
    return envelope;
}

std::optional<std::string> sample_read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A cover: the board's wood in the item's own hue, its grid, and a band for the title.
std::vector<std::uint8_t> cover_png(std::uint64_t seed, std::size_t index) {
    constexpr int w = 240, h = 135;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    const std::uint8_t hue = std::uint8_t((seed * 37 + index * 53) % 96);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 3];
            const bool inside = x >= 30 && x <= 206 && y >= 12 && y <= 122;
            const bool line = inside && ((x - 30) % 22 == 0 || (y - 12) % 22 == 0);
            const bool band = y >= 104;
            p[0] = line ? 70 : band ? std::uint8_t(120 + hue) : std::uint8_t(200 + hue / 4);
            p[1] = line ? 40 : band ? 40 : std::uint8_t(160 + hue / 3);
            p[2] = line ? 20 : band ? std::uint8_t(60 + hue) : 110;
        }
    }
    return velqa::assetkit::encode_png(px, w, h, 3);
}

// The lesson's HLS, as long as its timeline: the board picture with the narration spoken
// over its start, then silence.
std::expected<std::vector<lesson_gen::SourceFile>, std::string> narrated_video(const fs::path& work,
                                                                               const std::string& text,
                                                                               std::uint64_t duration_ms) {
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    const std::string wav = (work / "narration.wav").string();
    if (auto r = lesson_gen::run_program({"espeak-ng", "-v", "vi", "-s", "170", "-w", wav, "--", text}); !r)
        return std::unexpected(r.error());
    const std::string board =
        "color=c=0xd9b27c:s=378x420:r=10,drawgrid=x=21:y=21:w=42:h=42:t=2:c=0x5a3a1a,format=yuv420p";
    const std::string seconds = fmt::format("{}.{:03}", duration_ms / 1000, duration_ms % 1000);
    auto r = lesson_gen::run_program(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", board, "-i", wav, "-t", seconds,
         "-af", "apad", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "20",
         "-threads", "1", "-c:a", "aac", "-b:a", "48k", "-ar", "48000", "-ac", "1", "-fflags", "+bitexact", "-flags",
         "+bitexact", "-map_metadata", "-1", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
         "-hls_playlist_type", "vod", "-hls_segment_filename", (work / "clip%d.ts").string(),
         (work / "clip.m3u8").string()});
    if (!r) return std::unexpected(r.error());
    const auto playlist = sample_read(work / "clip.m3u8");
    if (!playlist) return std::unexpected("ffmpeg không viết danh sách phát");
    std::vector<lesson_gen::SourceFile> out{{"clip.m3u8", sample_bytes(*playlist)}};
    for (const std::string& u : velqa::content::playlist_uris(velqa::content::PlaylistText{*playlist})) {
        const auto seg = sample_read(work / u);
        if (!seg || seg->empty()) return std::unexpected("thiếu đoạn " + u);
        out.push_back({u, sample_bytes(*seg)});
    }
    fs::remove_all(work, ec);
    return out;
}

// The square text of a board point: file letter, then the rank digit ("0" Red's back rank).
std::string sample_square(int file, int rank) { return {char('a' + file), char('0' + (9 - rank))}; }

// An arrow and a ring for the lecture: on the position the timeline holds longest after a
// move, the longest legal move of its side to move drawn as an arrow and its piece ringed,
// for as long as the position stays. The generated marks fall on random squares and times;
// these are where a learner watching the video sees them.
void add_lecture_marks(velqa::base::Json& bundle) {
    using velqa::base::Json;
    using velqa::base::JsonObject;
    namespace core = velqa::core;
    auto& doc = *bundle.if_object();
    auto& events = *(*doc["timeline"].if_object())["events"].if_array();
    std::map<std::string, std::string> fens;
    for (const char* list : {"roots", "nodes"})
        for (const Json& n : *(*doc["tree"].if_object())[list].if_array()) {
            const auto& o = *n.if_object();
            fens[*o.at("node_id").if_string()] = *o.at("fen").if_string();
        }
    const auto duration = *(*(*doc["manifest"].if_object())["video"].if_object())["duration_ms"].if_uint();
    std::optional<std::size_t> best;
    std::uint64_t best_stay = 0, best_end = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const auto& e = *events[k].if_object();
        if (*e.at("kind").if_string() != "move") continue;
        const std::uint64_t start = *e.at("t_start_ms").if_uint();
        std::uint64_t end = duration;
        for (std::size_t j = k + 1; j < events.size(); ++j) {
            const auto& next = *events[j].if_object();
            const std::string& kind = *next.at("kind").if_string();
            if (kind == "move" || kind == "reset") {
                end = *next.at("t_start_ms").if_uint();
                break;
            }
        }
        if (end > start && end - start > best_stay) best = k, best_stay = end - start, best_end = end;
    }
    if (!best) return;
    const auto& move = *events[*best].if_object();
    const std::string node = *move.at("node_id").if_string();
    const std::uint64_t start = *move.at("t_start_ms").if_uint();
    const auto pos = core::parse_fen_position(fens[node]);
    if (!pos) return;
    // The longest legal move, so the arrow is seen across the board.
    std::optional<std::pair<std::string, std::string>> longest;
    int reach = 0;
    for (const core::Piece& p : pos->pieces) {
        if (p.side != pos->side_to_move) continue;
        for (const core::Square& d : core::legal_destinations(pos->pieces, p)) {
            const int r = std::abs(int(d.file) - int(p.file)) + std::abs(int(d.rank) - int(p.rank));
            if (r <= reach) continue;
            reach = r;
            longest = std::pair(sample_square(p.file, p.rank), sample_square(d.file, d.rank));
        }
    }
    if (!longest) return;
    const auto& [from, to] = *longest;
    JsonObject arrow{{"event_id", "mui-ten-bai-giang"}, {"seq", std::uint64_t(0)}, {"t_start_ms", start},
                     {"t_end_ms", best_end}, {"kind", "arrow"}, {"node_id", node}, {"uci", from + to}};
    JsonObject ring{{"event_id", "vong-bai-giang"}, {"seq", std::uint64_t(0)}, {"t_start_ms", start},
                    {"t_end_ms", best_end}, {"kind", "circle"}, {"node_id", node}, {"square", from}};
    events.insert(events.begin() + std::ptrdiff_t(*best) + 1, Json(std::move(ring)));
    events.insert(events.begin() + std::ptrdiff_t(*best) + 1, Json(std::move(arrow)));
    // The list stays ordered by (start, seq): its order numbers again.
    for (std::size_t k = 0; k < events.size(); ++k) (*events[k].if_object())["seq"] = std::uint64_t(k);
    lesson_gen::rehash_bundle(bundle);
}

// The record pack's library is sample data, unencrypted: its identities and time stamps come
// from the seed, so the same seed writes the same file.
class SampleEntropy final : public velqa::tsb::EntropySource {
public:
    explicit SampleEntropy(std::uint64_t seed) : rng_(seed) {}
    void fill_random(std::span<std::uint8_t> buf) override {
        for (auto& b : buf) b = std::uint8_t(rng_());
    }
    std::uint64_t now_unix_millis() override { return 1'767'000'000'000 + (tick_ += 1000); }

private:
    std::mt19937_64 rng_;
    std::uint64_t tick_ = 0;
};

bool sample_library(const fs::path& path, std::uint64_t seed) {
    namespace tsb = velqa::tsb;
    auto storage = tsb::open_file_storage(path.string(), true);
    if (!storage) return false;
    auto container = tsb::create_container(std::move(*storage), tsb::KeySlotSpec::none(),
                                           std::make_unique<SampleEntropy>(seed));
    if (!container) return false;
    auto lib = tsb::library_init_new(std::move(*container), tsb::library_info_new("Bộ ván cờ mẫu"));
    if (!lib) return false;
    const velqa::librarygen::LibraryGenerator gen(seed);
    return velqa::librarygen::add_generated_games(*lib, gen, 24, 24).has_value();
}

std::uint64_t bundle_duration_ms(velqa::base::Json& bundle) {
    return *(*bundle.if_object())["manifest"].if_object()->at("video").if_object()->at("duration_ms").if_uint();
}

std::string bundle_text(const velqa::base::Json& bundle) {
    return velqa::base::write_json(bundle, velqa::base::JsonStyle::Pretty) + "\n";
}

// A video lesson's release folder, signed: the narrated video, with the lesson bundle inside
// the release when one is given. The item takes the release's id and assets.
std::expected<void, std::string> write_video_lesson(const fs::path& out, std::uint64_t lesson_seed,
                                                    const std::string& narration, std::uint64_t duration_ms,
                                                    std::optional<std::string> bundle, CatalogItem& it,
                                                    std::map<std::string, std::string>& asset_folders) {
    auto video = narrated_video(out / ".work", narration, duration_ms);
    if (!video) return std::unexpected(video.error());
    lesson_gen::MediaReleaseOptions mo;
    mo.seed = lesson_seed;
    mo.video = std::move(*video);
    if (bundle) mo.bundle = lesson_gen::SourceFile{"bundle.json", sample_bytes(*bundle)};
    const auto release = lesson_gen::generate_media_release(mo);
    it.item_id = release.media.item_id;
    it.assets.clear();
    for (const auto& a : release.release.assets) {
        const bool is_video = a.asset_id == release.media.video_id;
        it.assets.push_back(AssetMeta{a.asset_id, a.asset_rev, is_video ? "hls" : "bundle", a.duration_ms, std::nullopt});
    }
    const std::string folder = "releases/" + it.item_id;
    if (auto ok = lesson_release::write_release_folder(out / folder, release.files); !ok) return std::unexpected(ok.error());
    // The release document as the service signs it: a release descriptor.
    const auto descriptor =
        sample_sign(velqa::storenet::kReleaseDescriptorMagic, velqa::storenet::kReleaseDescriptorLabel,
                    velqa::content::write_release_body(release.release));
    if (!descriptor) return std::unexpected(descriptor.error());
    if (!sample_write(out / folder / "release.tsr1",
                      std::string_view(reinterpret_cast<const char*>(descriptor->data()), descriptor->size())))
        return std::unexpected("không ghi được release.tsr1");
    asset_folders[it.item_id] = folder;
    return {};
}

const std::vector<std::string> kNarrations = {
    "Chào mừng bạn đến với bài học cờ tướng.", "Pháo đầu là khai cuộc phổ biến nhất.",
    "Hãy giữ xe linh hoạt ở trung cuộc.",      "Mã nhảy ra để bảo vệ tốt giữa.",
    "Tàn cuộc cần tính toán thật kỹ.",         "Cảm ơn bạn đã theo dõi.",
};

}  // namespace

// The progress report of a learner who has begun the video book and the record pack, so both
// are the learner's own once signed in; the courses stay untouched.
std::string sample_progress(const std::vector<CatalogItem>& items) {
    const auto kind_of = [&](const std::optional<std::string>& id) -> std::string_view {
        for (const CatalogItem& it : items)
            if (id && it.item_id == *id) return it.kind;
        return {};
    };
    velqa::base::JsonArray rows;
    const auto row = [&](const std::string& id, std::uint64_t position_ms) {
        rows.push_back(velqa::base::Json(velqa::base::JsonObject{
            {"item_id", id}, {"position_ms", position_ms}, {"completed", false}, {"updated_ms", std::uint64_t(1)}}));
    };
    bool book_done = false;
    for (const CatalogItem& it : items) {
        if (it.kind == "record_pack") row(it.item_id, 0);
        if (it.kind != "lesson" || book_done || kind_of(it.parent_id) != "video_book") continue;
        for (const AssetMeta& a : it.assets)
            if (a.kind == "hls" && a.duration_ms) {
                row(it.item_id, *a.duration_ms / 2);
                book_done = true;
                break;
            }
    }
    return velqa::base::write_json(velqa::base::Json(velqa::base::JsonObject{{"items", std::move(rows)}}));
}

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[2]) != "--seed") {
        std::fprintf(stderr, "cách dùng: sample-content THƯ_MỤC --seed N\n");
        return 2;
    }
    const fs::path out = argv[1];
    char* end = nullptr;
    const std::uint64_t seed = std::strtoull(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0') return sample_fail("--seed cần một số");
    std::error_code ec;
    if (fs::exists(out, ec) && !fs::is_empty(out, ec)) return sample_fail(out.string() + " đã có nội dung");

    catalog_gen::CatalogGenOptions o;
    o.seed = seed;
    o.courses = 2;
    o.lessons_per_course = 2;
    o.video_books = 1;
    o.record_packs = 1;
    o.free_videos = 2;
    const auto view = catalog_gen::generate_catalog_view(o);

    std::vector<CatalogItem> items;
    std::map<std::string, std::string> asset_folders;
    std::size_t lesson_index = 0, cover_index = 0;
    bool scene_done = false;
    for (const auto& [id, generated] : view.items) {
        CatalogItem it = generated;
        it.scene.reset();
        it.rev = 1;
        const CatalogItem* parent = it.parent_id ? velqa::app::find_catalog_item(view, *it.parent_id) : nullptr;
        if (it.kind == "lesson" && !scene_done && parent && parent->kind == "course") {
            // The spoken scene lesson, in a course beside a video lesson: its scene value
            // names its release.
            scene_done = true;
            lesson_gen::SceneGenOptions so;
            so.seed = seed + 1000;
            so.narration = lesson_gen::Narration::Speech;
            // A move a sentence, long enough for the board to follow the voice.
            so.moves = {"c3c4", "g6g5", "c4c5", "g5g4", "c5d5"};
            so.say = {"Tốt đỏ tiến một bước, sắp tới bờ sông.", "Bên đen cũng đẩy tốt lên.",
                      "Tốt đỏ qua sông, sức mạnh tăng lên.", "Tốt đen vượt sông đáp lại.",
                      "Tốt đã qua sông được đi ngang."};
            // One layer after another over the board: the first part's panel, a section card, a
            // picture, the second part's panel, the seal, and a colour layer on the board.
            so.layer_kinds = {"panel", "card", "image", "panel", "shared_image", "color"};
            auto release = lesson_gen::generate_scene_release(so);
            if (!release) return sample_fail(release.error());
            it.item_id = release->manifest.item_id;
            it.title = "Bài giảng tương tác: Tốt qua sông";
            it.assets = {AssetMeta{release->manifest.asset_id, release->document.asset_rev, "scene", std::nullopt,
                                   std::nullopt}};
            const std::string folder = "releases/" + it.item_id;
            if (auto ok = lesson_release::write_release_folder(out / folder, release->files); !ok)
                return sample_fail(ok.error());
            // The service hands the manifest out signed, named by the envelope's digest.
            const auto envelope = sample_sign_scene_release(release->files.at("manifest.json"));
            if (!envelope) return sample_fail(envelope.error());
            if (!sample_write(out / folder / "release.tsr2",
                              std::string_view(reinterpret_cast<const char*>(envelope->data()), envelope->size())))
                return sample_fail("không ghi được release.tsr2");
            it.scene = velqa::base::Json(velqa::base::JsonObject{
                {"release", release->manifest.asset_id},
                {"digest", velqa::content::format_sha256_hex(velqa::content::sha256_digest(*envelope))},
                {"rev", release->manifest.asset_rev}});
            asset_folders[it.item_id] = folder;
        } else if (it.kind == "lesson") {
            const std::uint64_t lesson_seed = seed * 100 + lesson_index;
            velqa::base::Json bundle = lesson_gen::generate_bundle_json({.seed = lesson_seed});
            add_lecture_marks(bundle);
            const auto duration = bundle_duration_ms(bundle);
            const std::string& narration = kNarrations[lesson_index % kNarrations.size()];
            ++lesson_index;
            if (auto ok = write_video_lesson(out, lesson_seed, narration, duration, bundle_text(bundle), it, asset_folders);
                !ok)
                return sample_fail(ok.error());
        } else if (it.kind == "record_pack") {
            const fs::path library = out / "store" / it.item_id / "1" / "games.tsb";
            fs::create_directories(library.parent_path(), ec);
            if (!sample_library(library, seed)) return sample_fail("không tạo được thư viện ván cờ");
            std::uint64_t size = fs::file_size(library, ec);
            it.assets = {AssetMeta{it.assets.empty() ? it.item_id : it.assets[0].asset_id, 1, "tsb", std::nullopt, size}};
            asset_folders[it.item_id] = "store/" + it.item_id + "/1";
        }
        if (it.parent_id == std::nullopt) {
            const std::string name = "covers/" + it.item_id + ".png";
            const auto png = cover_png(seed, cover_index++);
            if (png.empty() || !sample_write(out / name, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())))
                return sample_fail("không viết được " + name);
            it.cover_url = "/files/" + name;
        } else {
            it.cover_url.reset();
        }
        items.push_back(std::move(it));
    }
    // Two more video lessons in the first course: one whose bundle is a store asset of its own
    // in three chunk files (its release holds the video only), and a plain one without a board.
    const auto course = std::find_if(items.begin(), items.end(), [](const CatalogItem& c) { return c.kind == "course"; });
    if (course != items.end()) {
        const std::string course_id = course->item_id;
        const auto course_lesson = [&course_id](std::int64_t position, std::string title) {
            CatalogItem it;
            it.kind = "lesson";
            it.parent_id = course_id;
            it.position = position;
            it.rev = 1;
            it.title = std::move(title);
            return it;
        };
        CatalogItem chunked = course_lesson(90, "Bài giảng: bàn cờ tải từng phần");
        velqa::base::Json bundle = lesson_gen::generate_bundle_json({.seed = seed * 100 + 90});
        add_lecture_marks(bundle);
        const std::string text = bundle_text(bundle);
        if (auto ok = write_video_lesson(out, seed * 100 + 90, kNarrations[1], bundle_duration_ms(bundle), std::nullopt,
                                         chunked, asset_folders);
            !ok)
            return sample_fail(ok.error());
        const std::string bundle_id = velqa::content::format_ulid(lesson_gen::seeded_ulid(seed, "chunked-bundle"));
        const std::size_t step = (text.size() + 2) / 3;
        for (std::size_t i = 0; i < 3; ++i)
            if (!sample_write(out / "store" / bundle_id / "1" / ("part" + std::to_string(i + 1) + ".bin"),
                              std::string_view(text).substr(std::min(text.size(), i * step), step)))
                return sample_fail("không ghi được phần bàn cờ");
        chunked.assets.push_back(AssetMeta{bundle_id, 1, "bundle", std::nullopt, text.size()});
        asset_folders[bundle_id] = "store/" + bundle_id + "/1";
        items.push_back(std::move(chunked));

        CatalogItem plain = course_lesson(91, "Bài giảng video: xuất xe sớm");
        if (auto ok = write_video_lesson(out, seed * 100 + 91, kNarrations[2], 12'000, std::nullopt, plain, asset_folders);
            !ok)
            return sample_fail(ok.error());
        items.push_back(std::move(plain));
    }
    // Lessons name their course by id; those ids stayed as generated.
    std::sort(items.begin(), items.end(), [](const CatalogItem& a, const CatalogItem& b) { return a.item_id < b.item_id; });

    velqa::store::CatalogResponse reply;
    reply.rev = 1;
    reply.store_enabled = true;
    reply.refresh_minutes = 15;
    reply.items = std::move(items);
    reply.retired_ids = {velqa::content::format_ulid(lesson_gen::seeded_ulid(seed, "retired"))};
    const auto text = velqa::store::write_catalog_response(reply);
    if (!text || !sample_write(out / "catalog.json", *text)) return sample_fail("không viết được catalog.json");
    velqa::base::JsonObject folders;
    for (const auto& [id, folder] : asset_folders) folders.emplace(id, folder);
    if (!sample_write(out / "assets.json", velqa::base::write_json(velqa::base::Json(std::move(folders)))))
        return sample_fail("không viết được assets.json");
    if (!sample_write(out / "progress.json", sample_progress(reply.items)))
        return sample_fail("không viết được progress.json");
    std::printf("%zu items in %s\n", reply.items.size(), out.c_str());
    return 0;
}
