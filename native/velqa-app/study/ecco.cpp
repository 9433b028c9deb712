/*
 * Turns tab-separated rule text into a table of opening rules and finds the rule that best fits a
 * game's moves. Building runs line by line: base lines are remembered by name, rule lines are
 * parsed into blocks per side, and each stored rule is indexed by Red's first move or put in a
 * fallback list. Classifying splits the moves into Red's and Black's, matches both sides of the
 * candidate rules, drops excluded codes and ranks the rest, first on the moves as played and then
 * on their mirror image. A separate pair of functions derives and names the game phase from the
 * ply count and the pieces left.
 */
#include "velqa-app/study/ecco.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#ifdef VELQA_ECCO_RULES_FILE
// The rule text straight from the source tree; an assembler include keeps the compile cheap.
asm(".section .rodata\n.global velqa_ecco_rules_start\nvelqa_ecco_rules_start:\n"
    ".incbin \"" VELQA_ECCO_RULES_FILE
    "\"\n.global velqa_ecco_rules_end\nvelqa_ecco_rules_end:\n"
    ".previous\n");
// Labels defined by the assembler block above, so C linkage is needed to keep the names unmangled.
// Only their addresses matter: the text runs from the first up to the second, with no terminating
// zero.
extern "C" const char velqa_ecco_rules_start[];
extern "C" const char velqa_ecco_rules_end[];
#endif

namespace velqa::app {
namespace {

// Just the board field of the FEN, compared as exact text by ecco_classify_game.
constexpr std::string_view kStartBoard = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";
// Only the first 40 plies, at most 20 moves of each side, take part in matching.
constexpr std::size_t kMaxPlies = 40;

using Fail = std::unexpected<std::string>;

// Strips spaces and tabs only; the result is a view into the caller's text, as are the pieces from
// split.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Returns at least one piece: empty input gives one empty piece, and "a,,b" gives three with an
// empty one in the middle. Callers rely on this to reject empty items instead of skipping them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// Checks the shape only, files a to i and ranks 0 to 9, not whether the move is possible on a
// board.
bool is_move_text(std::string_view m) {
    return m.size() == 4 && m[0] >= 'a' && m[0] <= 'i' && m[1] >= '0' && m[1] <= '9' && m[2] >= 'a' && m[2] <= 'i' &&
           m[3] >= '0' && m[3] <= '9';
}

// "~h2e2/b2e2" becomes a negated move with two alternatives. Only the outer blanks are trimmed, so
// a blank beside the slash makes that alternative the wrong length and the item fails.
std::expected<EccoMove, std::string> parse_move_item(std::string_view text) {
    EccoMove move;
    text = trim(text);
    if (!text.empty() && text.front() == '~') {
        move.negated = true;
        text.remove_prefix(1);
    }
    for (auto alt : split(text, '/')) {
        if (!is_move_text(alt)) return Fail("nước sai: " + std::string(text));
        move.alternatives.emplace_back(alt);
    }
    return move;
}

// For "h2e2, h0g2 ? c3c4" the part before the question mark gives two items and the part after it
// one extra. Extras are plain moves: neither "~" nor "/" is accepted there.
std::expected<EccoBlock, std::string> parse_set(std::string_view body, EccoBlock::Kind kind) {
    EccoBlock block;
    block.kind = kind;
    const auto q = body.find('?');
    const std::string_view items = trim(body.substr(0, q));
    // A set without items would match without using a move, so it is refused here.
    if (items.empty()) return Fail("tập rỗng");
    for (auto item : split(items, ',')) {
        auto move = parse_move_item(item);
        if (!move) return Fail(move.error());
        block.items.push_back(std::move(*move));
    }
    if (q != std::string_view::npos) {
        const std::string_view extras = trim(body.substr(q + 1));
        if (extras == "*") {
            block.any_extra = true;
        } else if (!extras.empty()) {
            for (auto e : split(extras, ',')) {
                e = trim(e);
                if (!is_move_text(e)) return Fail("nước thêm sai: " + std::string(e));
                block.extras.emplace_back(e);
            }
        }
    }
    return block;
}

// Reads tokens left to right, so the order of the result is the order in which match_ecco_side
// demands the blocks. The first bad token fails the whole side.
std::expected<std::vector<EccoBlock>, std::string> parse_blocks(std::string_view text, bool red,
                                                                const EccoBases& bases) {
    std::vector<EccoBlock> blocks;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string_view token;
        if (text[i] == '{' || text[i] == '[') {
            const auto close = text.find_first_of("}]", i);
            if (close == std::string_view::npos) return Fail("<khối chưa đóng>");
            token = text.substr(i, close + 1 - i);
            i = close + 1;
        } else {
            // Outside brackets a blank ends the token, so a single move with alternatives has to
            // be written without blanks.
            auto end = text.find_first_of(" \t", i);
            if (end == std::string_view::npos) end = text.size();
            token = text.substr(i, end - i);
            i = end;
        }
        if (token.front() == '{' || token.front() == '[') {
            const auto kind = token.front() == '{' ? EccoBlock::Kind::AnyOrder : EccoBlock::Kind::Ordered;
            auto block = parse_set(token.substr(1, token.size() - 2), kind);
            if (!block) return Fail(block.error());
            blocks.push_back(std::move(*block));
        } else if (token.front() == '@') {
            // Only bases read before this rule are known. The blocks are copied in, so redefining
            // a base later changes later rules but not this one.
            const auto found = bases.find(token.substr(1));
            if (found == bases.end()) return Fail("không có gốc: " + std::string(token));
            const auto& from = red ? found->second.red : found->second.black;
            blocks.insert(blocks.end(), from.begin(), from.end());
        } else {
            auto move = parse_move_item(token);
            if (!move) return Fail(move.error());
            EccoBlock block;
            block.items.push_back(std::move(*move));
            blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

// "C10-C19, D05" gives {210, 219} and {305, 305}; a single code is a range of one. An empty list
// fails, since split still yields one empty item.
std::expected<std::vector<std::pair<int, int>>, std::string> parse_exclusions(std::string_view text) {
    std::vector<std::pair<int, int>> ranges;
    for (auto item : split(text, ',')) {
        item = trim(item);
        const auto dash = item.find('-');
        const auto low = ecco_code_number(trim(item.substr(0, dash)));
        const auto high = dash == std::string_view::npos ? low : ecco_code_number(trim(item.substr(dash + 1)));
        if (!low || !high) return Fail("mã loại trừ sai: " + std::string(item));
        ranges.emplace_back(*low, *high);
    }
    return ranges;
}

struct Candidate {
    // Index into table.rules, and the ply at which both sides of that rule were complete.
    std::size_t rule = 0;
    unsigned ply = 0;
};

// The caller must pass at least one Red move, because red.front() is the index key; black may be
// empty.
std::optional<Candidate> best_of_pass(const EccoTable& table, std::span<const std::string> red,
                                      std::span<const std::string> black) {
    // One entry per code: the earliest completion, the first tried on a tie.
    std::map<std::string_view, Candidate> entries;
    auto try_rule = [&](std::size_t index) {
        const auto& rule = table.rules[index];
        const auto kr = match_ecco_side(rule.blocks.red, red);
        if (!kr) return;
        const auto kb = match_ecco_side(rule.blocks.black, black);
        if (!kb) return;
        // Red's nth move is ply 2n-1 and Black's nth is 2n, so two Red moves and one Black move
        // complete at ply 3. The zero test keeps 2*0-1 from wrapping to a huge number.
        const unsigned ply = std::max<unsigned>(*kr == 0 ? 0u : unsigned(2 * *kr - 1), unsigned(2 * *kb));
        auto [it, fresh] = entries.try_emplace(rule.code, Candidate{index, ply});
        if (!fresh && ply < it->second.ply) it->second = Candidate{index, ply};
    };
    // Rules found by first move are tried before the others, so on an equal ply they win a shared
    // code even if they stand later in the text.
    if (const auto found = table.by_first_move.find(red.front()); found != table.by_first_move.end())
        for (auto index : found->second) try_rule(index);
    for (auto index : table.others) try_rule(index);

    // Holds every matched code, including those dropped below: an excluded code still excludes
    // others. The dereference relies on build_ecco_table storing valid codes only.
    std::vector<int> present;
    for (const auto& [code, _] : entries) present.push_back(*ecco_code_number(code));
    std::optional<Candidate> best;
    for (const auto& [code, entry] : entries) {
        const auto& rule = table.rules[entry.rule];
        const bool excluded = std::ranges::any_of(rule.exclusions, [&](auto range) {
            return std::ranges::any_of(present, [&](int n) { return n >= range.first && n <= range.second; });
        });
        if (excluded) continue;
        if (!best) {
            best = entry;
            continue;
        }
        const auto& held = table.rules[best->rule];
        // Strict beats loose, then the later completion, then the larger code (map order: later).
        if (rule.strict != held.strict) {
            // A strict rule done at ply 5 replaces a loose one done at ply 20; in the opposite
            // case the held strict rule simply stays.
            if (rule.strict) best = entry;
        } else if (entry.ply >= best->ply) {
            best = entry;
        }
    }
    return best;
}

// Characters 0 and 2 are the file letters, so stepping by two leaves the ranks alone: "h2e2"
// becomes "b2e2", with the middle file e mapping to itself.
std::string mirrored(std::string_view move) {
    std::string out(move);
    for (std::size_t i = 0; i < out.size(); i += 2)
        if (out[i] >= 'a' && out[i] <= 'i') out[i] = char('a' + ('i' - out[i]));
    return out;
}

}  // namespace

bool EccoMove::fits(std::string_view move) const {
    const bool listed = std::ranges::find(alternatives, move) != alternatives.end();
    return listed != negated;
}

// The fields are views into the given line, so its text must outlive the result.
EccoLine split_ecco_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    EccoLine out;
    if (line.empty()) return out;
    if (line.front() == '#') {
        out.kind = EccoLine::Kind::Comment;
        return out;
    }
    auto fields = split(line, '\t');
    if (fields.size() == 2 && fields[0].starts_with('@')) {
        out.kind = EccoLine::Kind::Base;
    } else if (fields.size() == 4) {
        // With four fields, a colon in the last one tells a rule from a representative line,
        // because each rule section needs a "key:" prefix.
        out.kind = fields[3].find(':') != std::string_view::npos ? EccoLine::Kind::Rule
                                                                 : EccoLine::Kind::Representative;
    } else {
        return out;
    }
    out.fields = std::move(fields);
    return out;
}

std::optional<int> ecco_code_number(std::string_view code) {
    if (code.size() != 3 || code[0] < 'A' || code[0] > 'E' || code[1] < '0' || code[1] > '9' || code[2] < '0' ||
        code[2] > '9')
        return std::nullopt;
    // "C47" gives 2*100 + 4*10 + 7 = 247, so numeric ranges follow code order.
    return (code[0] - 'A') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// Sections are separated by ";" and may come in either order; a repeated key replaces the earlier
// one. A side that is not mentioned keeps no blocks and so matches with zero moves used.
std::expected<EccoRule, std::string> parse_ecco_rule(std::string_view rule, const EccoBases& bases) {
    EccoRule out;
    for (auto section : split(rule, ';')) {
        if (trim(section).empty()) continue;
        const auto colon = section.find(':');
        if (colon == std::string_view::npos) return Fail("thiếu \":\": " + std::string(trim(section)));
        const auto key = trim(section.substr(0, colon));
        const auto body = section.substr(colon + 1);
        if (key == "r" || key == "b") {
            auto blocks = parse_blocks(body, key == "r", bases);
            if (!blocks) return Fail(blocks.error());
            (key == "r" ? out.blocks.red : out.blocks.black) = std::move(*blocks);
        } else if (key == "x") {
            auto ranges = parse_exclusions(body);
            if (!ranges) return Fail(ranges.error());
            out.exclusions = std::move(*ranges);
        } else {
            return Fail("khoá lạ: " + std::string(key));
        }
    }
    // One loose set on either side makes the whole rule loose, which ranks it below strict rules
    // in best_of_pass.
    for (const auto* side : {&out.blocks.red, &out.blocks.black})
        for (const auto& block : *side)
            if (block.kind != EccoBlock::Kind::OneMove && block.has_extras()) out.strict = false;
    return out;
}

// A single pass, so a base must stand above the rules that use it. If a new base does not parse,
// the rules naming it do not parse either and are skipped too.
EccoTable build_ecco_table(std::string_view text) {
    EccoTable table;
    EccoBases bases;
    for (auto raw : split(text, '\n')) {
        const auto line = split_ecco_line(raw);
        if (line.kind == EccoLine::Kind::Base) {
            if (auto parsed = parse_ecco_rule(line.fields[1], bases))
                bases.insert_or_assign(std::string(line.fields[0].substr(1)), std::move(parsed->blocks));
            continue;
        }
        if (line.kind != EccoLine::Kind::Rule || !ecco_code_number(line.fields[0])) continue;
        auto body = line.fields[3];
        if (body.starts_with('=')) continue;
        if (body.starts_with('+')) body.remove_prefix(1);
        auto parsed = parse_ecco_rule(body, bases);
        if (!parsed) continue;
        parsed->code = std::string(line.fields[0]);
        parsed->name = std::string(line.fields[2]);
        // Taken before the push_back below, so it is the position the rule is about to get.
        const auto index = table.rules.size();
        const auto& red = parsed->blocks.red;
        // Only a plain first move can serve as a key; a negated one fits an open-ended set of
        // moves, and a bracketed set may start with different ones.
        if (!red.empty() && red.front().kind == EccoBlock::Kind::OneMove && !red.front().items[0].negated) {
            for (const auto& alt : red.front().items[0].alternatives) {
                auto& list = table.by_first_move[alt];
                // An alternative written twice in one item would otherwise list the same rule
                // twice.
                if (list.empty() || list.back() != index) list.push_back(index);
            }
        } else {
            table.others.push_back(index);
        }
        table.rules.push_back(std::move(*parsed));
    }
    return table;
}

std::string_view ecco_rules_text() {
#ifdef VELQA_ECCO_RULES_FILE
    return {velqa_ecco_rules_start, std::size_t(velqa_ecco_rules_end - velqa_ecco_rules_start)};
#else
    return {};
#endif
}

const EccoTable& ecco_table() {
    static std::once_flag once;
    static EccoTable table;
    std::call_once(once, [] { table = build_ecco_table(ecco_rules_text()); });
    return table;
}

// Walks the moves once with cursor c and never backs up. The set {h2e2, h0g2 ? c3c4} against h2e2,
// c3c4, h0g2 returns 3.
std::optional<std::size_t> match_ecco_side(std::span<const EccoBlock> blocks, std::span<const std::string> moves) {
    std::size_t c = 0;
    for (const auto& block : blocks) {
        if (block.kind == EccoBlock::Kind::OneMove) {
            if (c >= moves.size() || !block.items[0].fits(moves[c])) return std::nullopt;
            ++c;
            continue;
        }
        std::vector<const EccoMove*> pending;
        // An item already played earlier by this side counts as done, so a set may use no move at
        // all. Negated items are left out of this, as nearly every earlier move would satisfy
        // them.
        for (const auto& item : block.items) {
            const bool before = !item.negated && std::any_of(moves.begin(), moves.begin() + c,
                                                             [&](const auto& m) { return item.fits(m); });
            if (!before) pending.push_back(&item);
        }
        // The loop ends with the last pending item, so extras are tolerated only before that
        // point. An ordered set tests just the front item, and erasing keeps the rest in order.
        while (!pending.empty()) {
            if (c >= moves.size()) return std::nullopt;
            const auto& move = moves[c++];
            auto hit = pending.end();
            if (block.kind == EccoBlock::Kind::Ordered) {
                if (pending.front()->fits(move)) hit = pending.begin();
            } else {
                hit = std::ranges::find_if(pending, [&](const EccoMove* item) { return item->fits(move); });
            }
            if (hit != pending.end()) {
                pending.erase(hit);
            } else if (!block.any_extra && std::ranges::find(block.extras, move) == block.extras.end()) {
                return std::nullopt;
            }
        }
    }
    return c;
}

std::optional<EccoResult> ecco_classify_game(const EccoTable& table, std::string_view start_fen,
                                             std::span<const std::string> moves) {
    const auto board_end = start_fen.find_first_of(" \t");
    if (start_fen.substr(0, board_end) != kStartBoard) return std::nullopt;
    if (board_end != std::string_view::npos) {
        auto rest = start_fen.substr(board_end);
        // If only blanks follow the board, the search returns npos; the min turns that into
        // removing everything.
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        const auto side = rest.substr(0, rest.find_first_of(" \t"));
        // A missing side field is accepted as Red to move.
        if (!side.empty() && side != "w") return std::nullopt;
    }
    if (moves.empty()) return std::nullopt;

    const auto used = moves.first(std::min(moves.size(), kMaxPlies));
    std::optional<EccoResult> result;
    // The mirrored pass replaces the first result only when it completes at a strictly later ply,
    // so a tie keeps the moves as played.
    for (const bool mirror : {false, true}) {
        std::vector<std::string> red, black;
        for (std::size_t i = 0; i < used.size(); ++i)
            (i % 2 == 0 ? red : black).push_back(mirror ? mirrored(used[i]) : used[i]);
        const auto best = best_of_pass(table, red, black);
        if (!best) continue;
        if (result && best->ply <= result->completion_ply) continue;
        const auto& rule = table.rules[best->rule];
        result = EccoResult{rule.code, rule.name, best->ply, mirror};
    }
    if (!result) result = EccoResult{"A00", "Khai cuộc khác", 0, false};
    return result;
}

std::optional<EccoResult> ecco_classify_game(std::string_view start_fen, std::span<const std::string> moves) {
    return ecco_classify_game(ecco_table(), start_fen, moves);
}

// The ply count is turned into a move number: 20 plies give 10 and are still the opening, while 21
// give 11 and the board decides. From there on, more than four rooks, horses and cannons of both
// colours together mean the middle game.
GamePhase game_phase_at(std::string_view fen, unsigned plies_played) {
    if ((plies_played + 1) / 2 < 11) return GamePhase::Opening;
    // Cut at the first blank so that letters in the later FEN fields are not counted as pieces.
    const auto board = fen.substr(0, fen.find(' '));
    const auto heavy = std::ranges::count_if(
        board, [](char ch) { return std::string_view("RNHCrnhc").find(ch) != std::string_view::npos; });
    return heavy > 4 ? GamePhase::Middle : GamePhase::End;
}

std::string_view game_phase_name(GamePhase phase) {
    switch (phase) {
        case GamePhase::Opening: return "Opening";
        case GamePhase::Middle: return "Middle";
        case GamePhase::End: return "End";
    }
    // Reached only for a value outside the enumerators.
    return "Opening";
}

}  // namespace velqa::app
