/*
 * Opens a library file read-only, checks it whole, then serves its game list by pages and one game
 * as a flat node list. The constructor sets the library, then the summary, then the first page; a
 * step that fails leaves `state_` failed with a text. Later requests rebuild `page_` or `game_`
 * from the library, while the getters return what is stored. `valid_` and `lib_` together gate the
 * reading requests, which do nothing on a session that is closed, failed or still opening.
 */
#include "velqa-app/learn/pack_session.hpp"

#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <algorithm>
#include <utility>

namespace velqa::app {
namespace {

constexpr std::string_view kUnreadablePackText = "Không đọc được tuyển tập này.";
constexpr std::string_view kGameUnreadableText = "Không đọc được ván cờ này.";

// A download is only length-checked on its way in and the catalog gives no digest of it: the
// container's own checks (every frame's CRC, the index against the records) run over the
// whole library before anything of it is shown.
bool pack_library_whole(tsb::TsbLibrary& lib) {
    // Every entry of every tree of the last commit (each page and large value read and its
    // frame checked), then every record through them.
    const std::map<std::string, tsb::PageRef> roots = lib.container.roots;
    for (const auto& [name, root] : roots) {
        std::optional<tsb::Key> after;
        for (;;) {
            // Entries come in bounded batches: the last key of one is where the next resumes, and
            // an empty batch ends the tree.
            auto entries = tsb::paged_tree_scan_bounded(lib.container, root, {}, after, 1000, 8u << 20);
            if (!entries) return false;
            if (entries->empty()) break;
            after = entries->back().first;
        }
    }
    auto cursor = tsb::open_record_cursor(lib);
    std::uint64_t listed = 0;
    while (auto r = tsb::next_listed_record(cursor)) {
        if (!tsb::load_record_tree(lib, r->game_id)) return false;
        ++listed;
    }
    // The cursor may stop at the end or at an error, and both look the same in the loop. Comparing
    // with the library's own count and asking for its last error tells a short listing from a
    // complete one.
    return listed == tsb::count_library_records(lib, tsb::Query{}) && !tsb::tsb_library_last_error(lib);
}

std::uint64_t node_number(const record::NodeId& id) { return tsb::parse_paged_ordinal(id.str()).value_or(0); }

}  // namespace

std::vector<PackNode> pack_nodes_of_record(const record::RecordNode& root) {
    std::vector<PackNode> out;
    // Depth first with an explicit stack: records can be deep, the frame's stack is not.
    struct Item {
        const record::RecordNode* node;
        std::optional<std::uint64_t> parent;
    };
    std::vector<Item> stack{{&root, std::nullopt}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const record::RecordNode& n = *it.node;
        PackNode p;
        p.move_text = n.move_uci;
        if (n.comment_external && !n.comment_external->empty())
            p.comment_text = *n.comment_external;
        else if (n.comment_mine)
            p.comment_text = *n.comment_mine;
        p.id = node_number(n.id);
        p.parent = it.parent;
        out.push_back(std::move(p));
        // Pushed last to first so that the first child is popped next: a root with children A and
        // B stacks B, A and lists root, A, A's whole subtree, then B.
        for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.push_back({&*c, out.back().id});
    }
    return out;
}

std::optional<std::filesystem::path> pack_library_path(const std::filesystem::path& folder, std::string_view item_id) {
    if (item_id.empty() || item_id.size() > 128) return std::nullopt;
    const bool plain = std::all_of(item_id.begin(), item_id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!plain) return std::nullopt;
    return folder / (std::string(item_id) + ".tsb");
}

LibraryPackSession::LibraryPackSession(std::string item_id, const std::filesystem::path& file, std::uint32_t version)
    : item_id_(std::move(item_id)) {
    auto storage = open_library_file_read_only(file);
    if (!storage) {
        state_ = kPackFailed;
        status_ = std::string(kUnreadablePackText);
        return;
    }
    auto opened = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Read, false);
    if (!opened) {
        state_ = kPackFailed;
        status_ = std::string(kUnreadablePackText);
        return;
    }
    // Checked while the library is still a local, so a damaged file never reaches `lib_` and no
    // request can read from it.
    if (!pack_library_whole(*opened)) {
        state_ = kPackFailed;
        status_ = std::string(kDamagedPackText);
        return;
    }
    lib_.emplace(std::move(*opened));
    // Set before `show_page`, which needs `game_count` to find out whether a second page follows.
    summary_ = PackSummary{lib_->info.name, tsb::count_library_records(*lib_, tsb::Query{}), version};
    state_ = kPackOpen;
    show_page(0);
}

LibraryPackSession::LibraryPackSession(std::string item_id) : item_id_(std::move(item_id)) {}

void LibraryPackSession::fail(std::string text) {
    // `valid_` stays as it is: the session can still be shown with its failure text, while the
    // empty `lib_` stops further requests.
    lib_.reset();
    game_.reset();
    page_.clear();
    next_.reset();
    summary_.reset();
    state_ = kPackFailed;
    status_ = std::move(text);
}

void LibraryPackSession::show_page(std::uint64_t offset) {
    if (!valid_ || !lib_) return;
    game_.reset();
    page_.clear();
    const auto rows = tsb::query_records_page(*lib_, tsb::Query{}, tsb::SortField::Date, false, offset, kPackPageSize);
    for (const tsb::RecordSummary& row : rows) {
        auto id = tsb::uuid_from_text(row.game_id);
        // A row whose id is no UUID is left out, so a page can hold fewer than 50 games; the next
        // offset still counts library rows.
        if (!id) continue;
        page_.push_back({row.title, row.red, row.black, *id});
    }
    offset_ = offset;
    const std::uint64_t total = summary_ ? summary_->game_count : 0;
    next_.reset();
    // The first test keeps the unsigned subtraction from wrapping. With 120 games, offset 50
    // leaves 70 and gives 100 as next; offset 100 leaves 20 and gives none.
    if (offset < total && total - offset > kPackPageSize) next_ = offset + kPackPageSize;
}

std::optional<PackGameView> LibraryPackSession::read_game(const PackGameId& game_id,
                                                          std::optional<std::uint64_t> centre) {
    std::optional<record::NodeId> at;
    if (centre) at = record::node_id_from_number(*centre);
    auto rec = tsb::paged_record_view(*lib_, tsb::uuid_to_text(game_id), at);
    if (!rec) return std::nullopt;
    PackGameView g;
    g.nodes = pack_nodes_of_record(rec->root);
    g.title = rec->meta.title;
    g.start_fen = rec->start_fen;
    g.game_id = game_id;
    g.window_flag = rec->meta.extra.contains("tsb.paged");
    return g;
}

void LibraryPackSession::open_game(const PackGameId& game_id) {
    if (!valid_ || !lib_) return;
    auto g = read_game(game_id, std::nullopt);
    if (!g) {
        // The session stays open: only the text reports the failure, and the next game that opens
        // clears it.
        status_ = std::string(kGameUnreadableText);
        game_.reset();
        return;
    }
    status_.reset();
    game_ = std::move(*g);
}

void LibraryPackSession::select_node(const PackGameId& game_id, std::uint64_t node_id) {
    if (!valid_ || !lib_ || !game_ || game_->game_id != game_id) return;
    if (game_->window_flag) {
        // The window is read again around the node, so its moves and children are in it.
        if (auto g = read_game(game_id, node_id)) game_ = std::move(*g);
    }
    // `read_game` returns a view without a selection, so this has to follow the replacement.
    game_->selected_node = node_id;
}

void LibraryPackSession::close() {
    // `state_`, `status_` and `summary_` keep their last values; `is_valid` is what tells a caller
    // to disregard them.
    valid_ = false;
    game_.reset();
    page_.clear();
    next_.reset();
    lib_.reset();
}

}  // namespace velqa::app
