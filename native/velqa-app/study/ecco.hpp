// Opening codes A00-E99 of a game from the standard start, and the phase of a position.
//
// The classifier is a table of rules, one or more per code, read from a rule text compiled
// into the program (ecco_rules.txt, which documents its own format). A rule says which moves
// each side must have played, in which order, and which other moves may come in between; a
// game may fit several codes and a fixed preference picks one. The built-in table is built
// once, on first use, under std::call_once; afterwards it is read-only and safe to share
// between threads. Tables built from other texts (tests, tools) are plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velqa::app {

enum class GamePhase : std::uint8_t { Opening = 0, Middle = 1, End = 2 };

struct EccoResult {
    std::string code;
    std::string name;  // Vietnamese
    unsigned completion_ply = 0;
    bool mirrored = false;  // found on the left-right mirror image of the moves
    friend bool operator==(const EccoResult&, const EccoResult&) = default;
};

// One move of a block: any of the alternatives, or with `negated` any move but them.
struct EccoMove {
    std::vector<std::string> alternatives;
    bool negated = false;
    bool fits(std::string_view move) const;
};

struct EccoBlock {
    enum class Kind : std::uint8_t { OneMove, AnyOrder, Ordered };
    Kind kind = Kind::OneMove;
    std::vector<EccoMove> items;      // one item for a one-move block
    std::vector<std::string> extras;  // moves allowed in between before a set is complete
    bool any_extra = false;           // "? *"
    bool has_extras() const { return any_extra || !extras.empty(); }
};

struct EccoSides {
    std::vector<EccoBlock> red;
    std::vector<EccoBlock> black;
};

// A parsed rule; `code` and `name` are filled by the table builder.
struct EccoRule {
    std::string code;
    std::string name;
    EccoSides blocks;
    std::vector<std::pair<int, int>> exclusions;  // inclusive ranges of code numbers
    bool strict = true;                           // no set allows moves in between
};

// Base lines by name, each usable by later rules as "@name".
using EccoBases = std::map<std::string, EccoSides, std::less<>>;

struct EccoTable {
    std::vector<EccoRule> rules;  // in line order
    // Red's first move -> rules whose first Red block is that one move (plain, not negated).
    std::unordered_map<std::string, std::vector<std::size_t>> by_first_move;
    std::vector<std::size_t> others;  // every other rule, in line order
};

// One line of the rule text after splitting; what the table builder and the lint see.
struct EccoLine {
    enum class Kind : std::uint8_t { Skipped, Comment, Base, Rule, Representative };
    Kind kind = Kind::Skipped;
    std::vector<std::string_view> fields;  // TAB-separated fields of Base/Rule/Representative
};
EccoLine split_ecco_line(std::string_view line);

// "A00" -> 0 ... "E99" -> 499; none for anything else.
std::optional<int> ecco_code_number(std::string_view code);
// Parses one rule (no variant mark); the message names what is wrong.
std::expected<EccoRule, std::string> parse_ecco_rule(std::string_view rule, const EccoBases& bases);

// Never fails: lines that do not parse are skipped.
EccoTable build_ecco_table(std::string_view text);
// The compiled-in rule text and the table built from it (built once, thread-safe).
std::string_view ecco_rules_text();
const EccoTable& ecco_table();

// Matches one side's blocks against that side's moves: the number of moves used, or none.
std::optional<std::size_t> match_ecco_side(std::span<const EccoBlock> blocks, std::span<const std::string> moves);

// None for a start other than the standard one or for no moves; "A00" when no rule fits.
std::optional<EccoResult> ecco_classify_game(const EccoTable& table, std::string_view start_fen,
                                             std::span<const std::string> moves);
std::optional<EccoResult> ecco_classify_game(std::string_view start_fen, std::span<const std::string> moves);

GamePhase game_phase_at(std::string_view fen, unsigned plies_played);
// "Opening", "Middle", "End": the names stored in saved data.
std::string_view game_phase_name(GamePhase phase);

}  // namespace velqa::app
