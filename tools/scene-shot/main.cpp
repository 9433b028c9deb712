// scene-shot: draws the board world of a FEN offscreen and writes a PNG.
//   scene-shot [--fen FEN] [--move a0b1] [--time SECONDS] [--size WxH] [--assets DIR]
//              [--launch SECONDS | --result SECONDS] [--board STYLE] [--pieces STYLE]
//              [--view overview|topview|closeup] [--arrow a0b1]... [--arc a0b1]... OUT.png
// --move plays one move (origin, destination; the digit is 9 - rank) and shows the board
// --time seconds later (default 0.25). Without a FEN the start position is drawn.
// --launch shows the launch intro and --result the game-over cinematic (red won) that many
// seconds after they start, seen through the cinematic's camera.
// --board and --pieces choose a style by its key (boards: classic light dark wood cream moss
// imperial; pieces: classic ivory jade wood cream boxwood moss imperial), loading its set.
// --arrow lays a flat raised arrow and --arc a curved move arc over the board, each in the
// next colour of the variation palette.
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velqa-base/atomic_file.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-scene/asset_sets.hpp"
#include "velqa-scene/cinematic_hooks.hpp"
#include "velqa-scene/scene_offscreen.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "velqa-world/session_board.hpp"
#include "velqa-world/world.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-world/world_update.hpp"

using namespace velqa;

namespace {

struct Options {
  std::optional<std::string> fen, move;
  double time = 0.25;
  std::optional<double> launch_at, result_at;
  uint32_t width = 1280, height = 800;
  std::string assets = std::string(VELQA_BINARY_DIR) + "/assets";
  std::string board = "light", pieces = "ivory";
  // Left unset, the camera keeps the preset it was opened with.
  std::optional<uint8_t> view;
  // Kept in command-line order, flat arrows and arcs together, because the position in this list
  // later picks the colour. The squares stay as text until main parses them.
  std::vector<std::pair<scene::SceneArrowKind, std::string>> arrows;
  std::string out;
};

// A new key here also needs its flag in choose_styles; without one it would pass the check and
// request the same as a style with no flag.
const char* const kBoardKeys[] = {"classic", "light", "dark", "wood", "cream", "moss", "imperial"};
const char* const kPieceKeys[] = {"classic", "ivory", "jade", "wood", "cream", "boxwood", "moss", "imperial"};

// The array length is deduced, so the key lists can grow without a count to keep in step.
template <size_t N>
bool known(const char* const (&keys)[N], const std::string& k) {
  for (const char* key : keys)
    if (k == key) return true;
  return false;
}

// The scene's requested styles and the four flags the loader takes as arguments.
void choose_styles(scene::Scene3d& scene, const std::string& board, const std::string& pieces) {
  // "light" and "ivory" match none of the comparisons here or in the loader call: they are
  // requested by every flag of their group being false.
  scene::RequestedStyles& r = scene.sets.requested;
  r.classic_board = board == "classic";
  r.cream_board = board == "cream";
  r.moss_board = board == "moss";
  r.imperial_board = board == "imperial";
  r.classic_pieces = pieces == "classic";
  r.cream_pieces = pieces == "cream";
  r.moss_pieces = pieces == "moss";
  r.imperial_pieces = pieces == "imperial";
  r.boxwood_pieces = pieces == "boxwood";
  // Comes last, so that the requested styles are already in the scene when the sets are loaded.
  scene::load_scene_asset_set(scene, board == "dark", pieces == "jade", board == "wood", pieces == "wood");
}

int usage() {
  std::fprintf(stderr,
               "cách dùng: scene-shot [--fen FEN] [--move a0b1] [--time GIÂY] [--size RỘNGxCAO] [--assets THƯ_MỤC] "
               "[--launch GIÂY | --result GIÂY] [--board KIỂU] [--pieces KIỂU] [--view overview|topview|closeup] "
               "[--arrow a0b1]... [--arc a0b1]... ẢNH.png\n");
  // Status 2 is for input that can't be used; main returns 1 when the graphics, the encoding or
  // the writing fails.
  return 2;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last without its value matches no branch below, and since it starts with
    // "--" it isn't taken for the output path either, so parsing fails.
    const bool has_value = i + 1 < argc;
    if (a == "--fen" && has_value)
      o.fen = argv[++i];
    else if (a == "--move" && has_value)
      o.move = argv[++i];
    else if (a == "--time" && has_value)
      o.time = std::strtod(argv[++i], nullptr);
    else if (a == "--launch" && has_value)
      o.launch_at = std::strtod(argv[++i], nullptr);
    else if (a == "--result" && has_value)
      o.result_at = std::strtod(argv[++i], nullptr);
    else if (a == "--assets" && has_value)
      o.assets = argv[++i];
    else if (a == "--board" && has_value)
      o.board = argv[++i];
    else if (a == "--pieces" && has_value)
      o.pieces = argv[++i];
    else if (a == "--arrow" && has_value)
      o.arrows.emplace_back(scene::SceneArrowKind::FlatArrow, argv[++i]);
    else if (a == "--arc" && has_value)
      o.arrows.emplace_back(scene::SceneArrowKind::MoveArc, argv[++i]);
    else if (a == "--view" && has_value) {
      const std::string v = argv[++i];
      if (v == "overview")
        o.view = 0;
      else if (v == "topview")
        o.view = 1;
      else if (v == "closeup")
        o.view = 2;
      else
        return std::nullopt;
    } else if (a == "--size" && has_value) {
      // Both numbers must be read: "1280x800" gives 2, while "1280" gives 1 and is refused.
      if (std::sscanf(argv[++i], "%ux%u", &o.width, &o.height) != 2) return std::nullopt;
    } else if (!a.starts_with("--") && o.out.empty())
      o.out = a;
    else
      return std::nullopt;
  }
  if (o.out.empty() || o.width == 0 || o.height == 0 || o.width > 8192 || o.height > 8192) return std::nullopt;
  // Written as a negated range because strtod accepts "nan": every comparison with NaN is false,
  // so the negation refuses it. The cinematic times below use the same form.
  if (!(o.time >= 0 && o.time <= 60)) return std::nullopt;
  for (const auto& at : {o.launch_at, o.result_at})
    if (at && !(*at >= 0 && *at <= 10)) return std::nullopt;
  // The two cinematics exclude each other, since main plays one of them and takes its time from
  // whichever is set.
  if (o.launch_at && o.result_at) return std::nullopt;
  if (!known(kBoardKeys, o.board) || !known(kPieceKeys, o.pieces)) return std::nullopt;
  return o;
}

// "a0b1": files a-i, digits 9 - rank; (from file, from rank, to file, to rank).
std::optional<std::array<uint8_t, 4>> parse_squares(const std::string& text) {
  if (text.size() != 4) return std::nullopt;
  // For "a0b1" this gives file 0, rank 9 - 0 = 9, then file 1, rank 9 - 1 = 8.
  const int ff = text[0] - 'a', fr = 9 - (text[1] - '0'), tf = text[2] - 'a', tr = 9 - (text[3] - '0');
  for (int v : {ff, tf})
    if (v < 0 || v > 8) return std::nullopt;
  // This also catches characters that aren't digits: 'x' is 72 above '0', which gives rank -63.
  for (int v : {fr, tr})
    if (v < 0 || v > 9) return std::nullopt;
  return std::array<uint8_t, 4>{uint8_t(ff), uint8_t(fr), uint8_t(tf), uint8_t(tr)};
}

std::optional<core::Move> parse_move(const world::BoardWorld& w, const std::string& text) {
  const auto sq = parse_squares(text);
  if (!sq) return std::nullopt;
  // A move names its piece by id and not by its origin, so the origin square must hold a piece.
  // Whether the move is allowed is not decided here; main sees that after applying it.
  const core::Piece* p = core::piece_on(w.pieces, (*sq)[0], (*sq)[1]);
  if (!p) return std::nullopt;
  return core::Move{(*sq)[2], (*sq)[3], p->id};
}

}  // namespace

int main(int argc, char** argv) {
  const auto opt = parse(argc, argv);
  if (!opt) return usage();

  core::Position pos{core::initial_position_pieces(), core::Side::Red};
  if (opt->fen) {
    auto p = core::parse_fen_position(*opt->fen);
    if (!p) {
      std::fprintf(stderr, "[scene-shot] FEN không hợp lệ: %s\n", core::fen_error_text(p.error()).c_str());
      return 2;
    }
    pos = std::move(*p);
  }
  world::BoardWorld world = world::board_world_new(pos.pieces, pos.side_to_move, false);

  // The context can be small because the picture is drawn into an offscreen target of the
  // requested size. It is declared before the device and the scene, so it is destroyed after them,
  // while they can still make GL calls.
  auto gl = gpu::create_gl_context({"scene-shot", 64, 64});
  if (!gl) {
    std::fprintf(stderr, "[scene-shot] không mở được OpenGL 4.5: %s\n", gl.error().c_str());
    return 1;
  }
  auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8UnormSrgb, 16, 16});
  if (!dev) {
    std::fprintf(stderr, "[scene-shot] %s\n", dev.error().message.c_str());
    return 1;
  }
  auto scene = scene::open_offscreen_scene(**dev, opt->width, opt->height, opt->assets);
  if (!scene) {
    std::fprintf(stderr, "[scene-shot] không dựng được cảnh 3D: %s\n", scene.error().c_str());
    return 1;
  }
  // The shard specs come from the opened scene, so they can't be set when the world is created;
  // they are in place before the world is advanced below.
  world::board_world_set_shard_specs(world, scene->shards);
  choose_styles(*scene->surface.scene, opt->board, opt->pieces);
  if (opt->view) scene->surface.scene->camera.view_preset = *opt->view;

  world::PieceScene ps;
  if (opt->move) {
    auto mv = parse_move(world, *opt->move);
    if (!mv) {
      std::fprintf(stderr, "[scene-shot] nước đi không hợp lệ: %s\n", opt->move->c_str());
      return 2;
    }
    world::board_world_apply(world, world::WorldCommand::move(*mv));
    // A motion that has started is the sign that the world accepted the move.
    if (!world.motion) {
      std::fprintf(stderr, "[scene-shot] nước đi không được phép: %s\n", opt->move->c_str());
      return 2;
    }
    // Advances in steps of 1/60 second and cuts the last one short, so that the total matches the
    // requested time: 0.02 becomes about 0.0167 and then 0.0033. A time of 0 runs no step and
    // shows the move at its start.
    for (double t = 0; t < opt->time; t += 1.0 / 60)
      world::board_world_update(world, float(std::min(1.0 / 60, opt->time - t)));
    ps = world::build_piece_scene(world);
  } else if (opt->launch_at || opt->result_at) {
    if (opt->launch_at)
      world::board_world_start_launch_cinematic(world);
    else
      world::result_banner(world, world::BoardResult::RedWins);
    // Parsing lets through only one of the two, so the one that is set gives the time; --time
    // plays no part in this branch.
    const double until = opt->launch_at ? *opt->launch_at : *opt->result_at;
    for (double t = 0; t < until; t += 1.0 / 60) world::board_world_update(world, float(std::min(1.0 / 60, until - t)));
    ps = world::build_piece_scene(world);
  } else {
    // Nothing was started, so the pieces are built at rest and the world needs no update.
    ps = world::build_piece_scene_at_rest(world);
  }
  // Declared out here so that the hooks' state is held until after the render.
  std::shared_ptr<scene::CinematicState> cinematics;
  if (opt->launch_at || opt->result_at) cinematics = scene::install_cinematic_hooks(*scene->surface.scene);

  std::vector<scene::SceneArrow> arrows;
  for (const auto& [kind, text] : opt->arrows) {
    const auto sq = parse_squares(text);
    if (!sq) {
      std::fprintf(stderr, "[scene-shot] mũi tên không hợp lệ: %s\n", text.c_str());
      return 2;
    }
    // The list size is read before the arrow is added, so the first arrow gets index 0 and the
    // second 1; the same number picks the palette colour.
    scene::SceneArrow a{kind, {(*sq)[0], (*sq)[1]}, {(*sq)[2], (*sq)[3]}, {}, uint16_t(arrows.size())};
    world::child_arrow_colour(arrows.size(), a.colour[0], a.colour[1], a.colour[2]);
    arrows.push_back(a);
  }
  scene::render_offscreen(*scene, ps, scene::CameraClock::now(), arrows);
  auto px = scene::read_offscreen(*scene);
  if (!px) {
    std::fprintf(stderr, "[scene-shot] không đọc được ảnh: %s\n", px.error().c_str());
    return 1;
  }
  // The simplified libpng interface needs a zeroed structure with its version set before the first
  // call.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = opt->width, img.height = opt->height;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  std::string bytes;
  // With a null buffer libpng only works out the size, and the second call fills the buffer. The
  // row stride of 0 stands for tightly packed rows, top row first, so the pixels must be four
  // bytes each without padding.
  if (png_image_write_to_memory(&img, nullptr, &size, 0, px->data(), 0, nullptr)) {
    bytes.resize(size);
    // Clearing the buffer lets the single check for emptiness below cover a failure of either
    // call.
    if (!png_image_write_to_memory(&img, bytes.data(), &size, 0, px->data(), 0, nullptr)) bytes.clear();
  }
  if (bytes.empty()) {
    std::fprintf(stderr, "[scene-shot] không mã hoá được PNG\n");
    return 1;
  }
  if (auto w = base::write_file_atomic(opt->out, bytes); !w) {
    std::fprintf(stderr, "[scene-shot] không ghi được %s: %s\n", opt->out.c_str(), w.error().c_str());
    return 1;
  }
  std::printf("[scene-shot] %s %ux%u\n", opt->out.c_str(), opt->width, opt->height);
  return 0;
}
