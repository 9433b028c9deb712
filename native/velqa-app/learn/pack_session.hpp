// The record pack opened last, as the learning screens see it: a read-only session that
// answers every question at once from its own state (the screens ask it every frame and
// never wait on it). What it shows changes only when the shell passes the collection
// viewer's requests to its owner.
//
// `LibraryPackSession` is the one implementation today: a local TSB library opened for
// reading only (the file is never written, locked or committed), read in pages of 50 games,
// one game at a time as its nodes in tree order. Its requests read the library on the
// caller's thread between frames; the answers then come from memory. One owner, one thread.
#pragma once

#include "velqa-app/learn/content_watermark.hpp"
#include "velqa-tsb/library2.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

using PackGameId = std::array<std::uint8_t, 16>;

inline constexpr std::uint64_t kPackPageSize = 50;

// `state()` values; any value above 1 is a failure.
inline constexpr std::uint8_t kPackOpening = 0, kPackOpen = 1, kPackFailed = 2;

struct PackSummary {
    std::string title;
    std::uint64_t game_count = 0;
    std::uint32_t version = 0;
    friend bool operator==(const PackSummary&, const PackSummary&) = default;
};

struct PackGameEntry {
    std::string title;          // may be empty
    std::string first_player;   // may be empty
    std::string second_player;  // may be empty
    PackGameId game_id{};
    friend bool operator==(const PackGameEntry&, const PackGameEntry&) = default;
};

// One node of a game: the move that leads to it in coordinate notation (empty for the root).
struct PackNode {
    std::string move_text;
    std::string comment_text;
    std::uint64_t id = 0;
    std::optional<std::uint64_t> parent;
    friend bool operator==(const PackNode&, const PackNode&) = default;
};

struct PackGameView {
    std::vector<PackNode> nodes;  // the session's order; links are not trusted by readers
    std::string title;
    std::string start_fen;
    PackGameId game_id{};
    std::optional<std::uint64_t> selected_node;
    bool window_flag = false;  // the nodes are a window of a larger tree
};

class PackSession {
public:
    virtual ~PackSession() = default;
    // False once the owner has withdrawn the session; nothing else of it is shown then.
    virtual bool is_valid() const = 0;
    virtual std::string_view item_id() const = 0;
    virtual std::uint8_t state() const = 0;
    virtual std::optional<std::string> status_text() const = 0;
    virtual std::optional<PackSummary> summary() const = 0;
    // The current page of the game list; empty while it is being read.
    virtual std::span<const PackGameEntry> games_page() const = 0;
    // The list offset where the next page starts; none on the last page.
    virtual std::optional<std::uint64_t> next_page() const = 0;
    // The game being viewed, or null; valid until the session next changes.
    virtual const PackGameView* open_game() const = 0;
    // The watermark painted over the board; none for a pack that carries no protection.
    virtual std::optional<ContentWatermark> watermark() const = 0;
};

// The library file behind one pack id, opened read-only. Requests for another pack, or
// after `close`, change nothing.
// A pack file that fails the container's checks somewhere; the shell drops it so that the
// next opening fetches it again.
inline constexpr std::string_view kDamagedPackText = "Tuyển tập tải về bị hỏng. Hãy mở lại để tải bản mới.";

class LibraryPackSession final : public PackSession {
public:
    // Opens the file at once: failed (with a Vietnamese status text) when it cannot be read.
    // `version` is the pack's published revision, shown in its summary.
    LibraryPackSession(std::string item_id, const std::filesystem::path& file, std::uint32_t version);
    // A pack whose file is still being brought onto the machine: opening, with no library.
    explicit LibraryPackSession(std::string item_id);
    LibraryPackSession(const LibraryPackSession&) = delete;
    LibraryPackSession& operator=(const LibraryPackSession&) = delete;

    bool is_valid() const override { return valid_; }
    std::string_view item_id() const override { return item_id_; }
    std::uint8_t state() const override { return state_; }
    std::optional<std::string> status_text() const override { return status_; }
    std::optional<PackSummary> summary() const override { return summary_; }
    std::span<const PackGameEntry> games_page() const override { return page_; }
    std::optional<std::uint64_t> next_page() const override { return next_; }
    const PackGameView* open_game() const override { return game_ ? &*game_ : nullptr; }
    // A local library is the user's own: nothing to mark.
    std::optional<ContentWatermark> watermark() const override { return std::nullopt; }

    // The page of games starting at `offset`; the open game is put away.
    void show_page(std::uint64_t offset);
    // Back to the game list.
    void show_games() { game_.reset(); }
    // The game from its start position (no node selected); a game that cannot be read
    // leaves the list with a status text.
    void open_game(const PackGameId& game_id);
    // Selects a node of the open game; in a windowed game the window moves to it.
    void select_node(const PackGameId& game_id, std::uint64_t node_id);
    // Withdraws the session and lets the file go.
    void close();
    // A pack that could not be had: failed, with `text` as its status.
    void fail(std::string text);

private:
    std::optional<PackGameView> read_game(const PackGameId& game_id, std::optional<std::uint64_t> centre);

    std::string item_id_;
    std::optional<tsb::TsbLibrary> lib_;
    bool valid_ = true;
    std::uint8_t state_ = kPackOpening;
    std::optional<std::string> status_;
    std::optional<PackSummary> summary_;
    std::vector<PackGameEntry> page_;
    std::uint64_t offset_ = 0;
    std::optional<std::uint64_t> next_;
    std::optional<PackGameView> game_;
};

// The nodes of a record in tree order (pre-order, children in sibling order), each with its
// parent's id; node ids are read as base-36 numbers.
std::vector<PackNode> pack_nodes_of_record(const record::RecordNode& root);

// The pack's file under `folder`: "<item_id>.tsb". None for an id that could name anything
// but one file in that folder (empty, too long, or other than letters, digits, '-' and '_').
std::optional<std::filesystem::path> pack_library_path(const std::filesystem::path& folder, std::string_view item_id);

}  // namespace velqa::app
