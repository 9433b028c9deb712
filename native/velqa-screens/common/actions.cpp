/*
 * Builds debug text for action values in two steps: a dbg overload turns the value into a Dbg
 * tree, then render prints that tree on one line or indented. Payloads that are themselves actions
 * or records go through their own dbg overload, so the text nests as the values do. Kind names
 * come from tables indexed by the enum's number or the variant's index, which ties table order to
 * declaration order in the header. The approval code is replaced while the tree is built, so
 * neither printed form can contain it. Nothing is kept between calls.
 */
#include "velqa-screens/common/actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace velqa::screens {

using ui::AccountAction;

namespace {

// A value's debug form as a small tree, printed either on one line or one field a line.
struct Dbg {
    // The kind picks the brackets in print: none for Atom, ( ) for Tuple, { } for Struct, [ ] for
    // List.
    enum class Kind : std::uint8_t { Atom, Tuple, Struct, List };
    Kind kind = Kind::Atom;
    std::string text;                                // Atom: the text; Tuple, Struct: the name
    std::vector<std::pair<std::string, Dbg>> items{};  // names only for Struct; {} lets clang take the recursion

    static Dbg atom(std::string t) { return {Kind::Atom, std::move(t), {}}; }
    // Items get an empty name, which print takes as a sign to write no "name: " label.
    static Dbg tuple(std::string name, std::vector<Dbg> values) {
        Dbg d{Kind::Tuple, std::move(name), {}};
        for (auto& v : values) d.items.emplace_back(std::string(), std::move(v));
        return d;
    }
    // Built as a nameless tuple and then retagged. The retagging matters for an empty list: as a
    // Tuple it would print as nothing, as a List it prints "[]".
    static Dbg list(std::vector<Dbg> values) {
        Dbg d = tuple({}, std::move(values));
        d.kind = Kind::List;
        return d;
    }
    static Dbg strukt(std::string name, std::vector<std::pair<std::string, Dbg>> fields) {
        return {Kind::Struct, std::move(name), std::move(fields)};
    }
};

// Recursive; `depth` is the nesting level of `d`, and the caller has already written the
// indentation before it. Volume with 80 gives "Volume(80)" on one line. With `alt`, inside
// ChangeSetting, it sits at depth 1: its name is indented by 4 spaces, the 80 by 8, and its
// closing bracket by 4 again.
void print(const Dbg& d, bool alt, int depth, std::string& out) {
    // A tuple or struct without items prints as its bare name, with no brackets. Lists are
    // excepted, because an empty list has to show as "[]".
    if (d.kind == Dbg::Kind::Atom || (d.kind != Dbg::Kind::List && d.items.empty())) {
        out += d.text;
        return;
    }
    // The struct bracket carries its own leading space, so the name and bracket read "Info {"
    // while a tuple reads "Seek(".
    const char* open = d.kind == Dbg::Kind::List ? "[" : d.kind == Dbg::Kind::Tuple ? "(" : " {";
    const char* close = d.kind == Dbg::Kind::List ? "]" : d.kind == Dbg::Kind::Tuple ? ")" : "}";
    out += d.text;
    out += open;
    if (d.items.empty()) {
        out += close;
        return;
    }
    const std::string pad(std::size_t(depth + 1) * 4, ' ');
    for (std::size_t i = 0; i < d.items.size(); ++i) {
        const auto& [name, value] = d.items[i];
        // The two forms separate items differently: `alt` starts a new line before each item and
        // puts a comma after each, the last included, while the one-line form writes ", " only
        // between items.
        if (alt) {
            out += "\n";
            out += pad;
        } else if (i > 0) {
            out += ", ";
        } else if (d.kind == Dbg::Kind::Struct) {
            // Space after "{" before the first field; its partner before "}" is added after the
            // loop, giving "{ playing: true, rate: 1.0 }".
            out += " ";
        }
        if (!name.empty()) {
            out += name;
            out += ": ";
        }
        print(value, alt, depth + 1, out);
        if (alt) out += ",";
    }
    // The closing bracket goes back to this node's own level, one step left of its items.
    if (alt) {
        out += "\n";
        out += std::string(std::size_t(depth) * 4, ' ');
    } else if (d.kind == Dbg::Kind::Struct) {
        out += " ";
    }
    out += close;
}

std::string render(const Dbg& d, bool alt) {
    std::string out;
    print(d, alt, 0, out);
    return out;
}

// The parameter is 64 bits wide, so narrower unsigned fields widen without loss and print as
// decimal digits.
Dbg num(std::uint64_t v) { return Dbg::atom(fmt::format("{}", v)); }
Dbg boolean(bool b) { return Dbg::atom(b ? "true" : "false"); }
Dbg text(std::string_view t) { return Dbg::atom(debug_quoted(t)); }

// Shortest decimal text that reads back as the same float, always recognisable as a real number:
// 1.0f comes out of to_chars as "1" and becomes "1.0", 0.5f stays "0.5", and 1e20f stays "1e+20"
// because it has an exponent.
Dbg real(float f) {
    // Only NaN differs from itself. NaN and the infinities must leave before the suffix test
    // below, which would otherwise turn "inf" into "inf.0".
    if (f != f) return Dbg::atom("NaN");
    if (f == std::numeric_limits<float>::infinity()) return Dbg::atom("inf");
    if (f == -std::numeric_limits<float>::infinity()) return Dbg::atom("-inf");
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    std::string s(buf, end);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return Dbg::atom(s);
}

// A tuple of one item, the "Name(value)" form used for most payloads.
Dbg named(std::string name, Dbg value) { return Dbg::tuple(std::move(name), {std::move(value)}); }

std::string_view result_name(record::GameResult r) {
    switch (r) {
        case record::GameResult::Red: return "Red";
        case record::GameResult::Black: return "Black";
        case record::GameResult::Draw: return "Draw";
        // Takes Unknown as well as any number outside the enum.
        default: return "Unknown";
    }
}

std::string_view export_name(ExportFormat f) {
    switch (f) {
        case ExportFormat::Tsm: return "Tsm";
        case ExportFormat::Pgn: return "Pgn";
        case ExportFormat::Xqf: return "Xqf";
        // Cbl has no case of its own, so it shares this branch with any value outside the enum.
        default: return "Cbl";
    }
}

Dbg dbg(const record::NodeId& id) {
    std::vector<Dbg> bytes;
    // The cast comes before widening: where char is signed, byte 0xff would otherwise become a
    // huge 64-bit number instead of 255.
    for (char c : id.bytes) bytes.push_back(num(std::uint8_t(c)));
    return named("NodeId", Dbg::list(std::move(bytes)));
}

// The strings are quoted and escaped, while the result is a bare word, so a result prints as Draw
// and an event named Draw as "Draw".
Dbg dbg(const Info& i) {
    return Dbg::strukt("Info", {{"red", text(i.red)},
                                {"black", text(i.black)},
                                {"event", text(i.event)},
                                {"date", text(i.date)},
                                {"site", text(i.site)},
                                {"round", text(i.round)},
                                {"author", text(i.author)},
                                {"annotator", text(i.annotator)},
                                {"result", Dbg::atom(std::string(result_name(i.result)))}});
}

// Fields print in the order they are added here. The labels are written by hand next to the
// members, so a new setting shows up in the text only once it has a line in this list.
Dbg dbg(const record::SessionSettings& s) {
    std::vector<std::pair<std::string, Dbg>> f;
    auto b = [&](const char* n, bool v) { f.emplace_back(n, boolean(v)); };
    auto n = [&](const char* name, std::uint64_t v) { f.emplace_back(name, num(v)); };
    b("vs_ai", s.vs_ai);
    b("human_red", s.human_red);
    n("level", s.level);
    b("sound", s.sound);
    b("dark_board", s.dark_board);
    b("jade_pieces", s.jade_pieces);
    b("wood_board", s.wood_board);
    b("wood_pieces", s.wood_pieces);
    b("classic_board", s.classic_board);
    b("classic_pieces", s.classic_pieces);
    b("cream_board", s.cream_board);
    b("cream_pieces", s.cream_pieces);
    b("boxwood_pieces", s.boxwood_pieces);
    b("moss_board", s.moss_board);
    b("moss_pieces", s.moss_pieces);
    b("imperial_board", s.imperial_board);
    b("imperial_pieces", s.imperial_pieces);
    n("clock_minutes", s.clock_minutes);
    b("music", s.music);
    n("volume", s.volume);
    b("animations", s.animations);
    b("auto_quality", s.auto_quality);
    b("auto_save_finished", s.auto_save_finished);
    b("learning_mode", s.learning_mode);
    n("search_threads", s.search_threads);
    b("search_custom", s.search_custom);
    n("search_hash_mb", s.search_hash_mb);
    n("search_time_s", s.search_time_s);
    n("search_depth", s.search_depth);
    b("launch_intro", s.launch_intro);
    // Keeps a missing position apart from an empty one: no value prints None, an empty string
    // prints Some("").
    f.emplace_back("start_fen", s.start_fen ? named("Some", text(*s.start_fen)) : Dbg::atom("None"));
    return Dbg::strukt("SessionSettings", std::move(f));
}

// Prints just the member that belongs to the kind; the others may hold leftovers or defaults and
// are not shown.
Dbg dbg(const SettingChange& c) {
    using K = SettingChange::Kind;
    switch (c.kind) {
        case K::Animations: return named("Animations", boolean(c.flag));
        case K::LaunchIntro: return named("LaunchIntro", boolean(c.flag));
        case K::AutoQuality: return named("AutoQuality", boolean(c.flag));
        case K::Sound: return named("Sound", boolean(c.flag));
        case K::Music: return named("Music", boolean(c.flag));
        case K::Volume: return named("Volume", num(c.value));
        case K::AutoSaveFinished: return named("AutoSaveFinished", boolean(c.flag));
        case K::SearchThreads: return named("SearchThreads", num(c.value));
        case K::SearchLimits:
            return Dbg::strukt("SearchLimits", {{"custom", boolean(c.limits.custom)},
                                                {"hash_mb", num(c.limits.hash_mb)},
                                                {"time_s", num(c.limits.time_s)},
                                                {"threads", num(c.limits.threads)},
                                                {"depth", num(c.limits.depth)}});
    }
    // Reached only when `kind` holds a number that is none of the enumerators, for example after a
    // cast from a raw byte.
    return Dbg::atom("?");
}

// The tag decides which payload members are read. For tag 11 with slot 2 and numbers 5 and 9 the
// text is "RemoveDevice(2, 5, 9)": slot first, then the two numbers.
Dbg dbg(const AccountAction& a) {
    auto request = [&](const char* n) { return named(n, num(a.numbers[0])); };
    auto device = [&](const char* n) { return Dbg::tuple(n, {num(a.slot), num(a.numbers[0]), num(a.numbers[1])}); };
    switch (a.code) {
        case 0: return Dbg::atom("RefreshAccountView");
        case 1: return Dbg::atom("SignIn");
        case 3: return Dbg::atom("AddSignIn");
        case 7: return Dbg::atom("CancelAccountOperation");
        case 8: return Dbg::atom("SignOut");
        case 9: return Dbg::atom("ListDeviceRequests");
        case 10: return request("OpenDeviceRequest");
        case 11: return device("RemoveDevice");
        case 12: return device("ReplaceDevice");
        // Tags 13 and 14 share one name, so the tag itself is printed as the value to tell them
        // apart.
        case 13: return named("StartDeviceLink", num(13));
        case 14: return named("StartDeviceLink", num(14));
        case 15: return Dbg::atom("BeginCodeApproval");
        // The code approves a device: log lines never show it.
        case kAccountApprovalCode: return named("SubmitApprovalCode", Dbg::atom("<redacted>"));
        case 17: return request("ConfirmDeviceRequest");
        case 18: return request("DenyDeviceRequest");
        case 19: return Dbg::atom("CloseDeviceApproval");
        case kAccountOpenLink: return named("OpenAccountLink", text(a.text));
        case kAccountDeleteAccount: return Dbg::atom("DeleteAccount");
        case kAccountRecreateGuest: return Dbg::atom("RecreateGuestAccount");
        case kAccountTakeLocalProgress: return Dbg::atom("TakeLocalProgress");
        case kAccountKeepLocalProgressApart: return Dbg::atom("KeepLocalProgressApart");
        // Tags without a name above, such as the dialog's 2, 4, 5 and 6, keep their number: tag 4
        // prints "DialogValue(4)".
        default: return named("DialogValue", num(a.code));
    }
}

// Indexed by the variant's index, so the names must stand in the same order as the alternatives of
// StoreAction::Value.
constexpr std::string_view kStoreActionNames[] = {
    "ShowHowToPlay", "OpenLibrary",  "OpenPack",       "ClosePack",    "ShowPackGames", "OpenPackGame",
    "SelectPackNode", "ShowPackPage", "OpenLesson",     "CheckDownload", "DownloadLesson", "StopDownload",
    "PlayFreeVideo",  "ReloadCatalog", "FetchCover",    "StartReview",
    "ReviewCards"};
// Compares the counts only; the order of the names has to be kept by hand.
static_assert(std::size(kStoreActionNames) == std::variant_size_v<StoreAction::Value>);

// Two hex digits per byte, leading zero kept (0x0a gives "0a"), so 16 bytes always make 32
// characters. The result is an Atom and prints without quotes.
Dbg game_id(const StoreAction::PackGameId& id) {
    std::string hex;
    for (const std::uint8_t b : id) hex += fmt::format("{:02x}", b);
    return Dbg::atom(hex);
}

// The variant's index gives the name and the visitor adds the payload. An alternative not listed
// in the chain prints as its bare name, so a new one that carries data needs a branch here for
// that data to appear.
Dbg dbg(const StoreAction& s) {
    using A = StoreAction;
    const std::string name(kStoreActionNames[s.value.index()]);
    return std::visit(
        [&](const auto& v) -> Dbg {
            using T = std::decay_t<decltype(v)>;
            // The chain must be `if constexpr`: the lambda is instantiated for each alternative,
            // and `v.id` would not compile for those without that member.
            if constexpr (std::is_same_v<T, A::OpenPack> || std::is_same_v<T, A::OpenLesson> ||
                          std::is_same_v<T, A::CheckDownload> || std::is_same_v<T, A::DownloadLesson> ||
                          std::is_same_v<T, A::StopDownload>)
                return named(name, text(v.id));
            else if constexpr (std::is_same_v<T, A::OpenPackGame>)
                return named(name, game_id(v.game_id));
            else if constexpr (std::is_same_v<T, A::SelectPackNode>)
                return Dbg::tuple(name, {game_id(v.game_id), num(v.node_id)});
            else if constexpr (std::is_same_v<T, A::ShowPackPage>)
                return named(name, num(v.offset));
            else if constexpr (std::is_same_v<T, A::PlayFreeVideo>)
                return Dbg::tuple(name, {text(v.video_id), text(v.title)});
            else if constexpr (std::is_same_v<T, A::FetchCover>)
                return named(name, text(v.url));
            else if constexpr (std::is_same_v<T, A::ReviewCards>) {
                std::vector<Dbg> ids;
                for (const std::string& id : v.card_ids) ids.push_back(text(id));
                return named(name, Dbg::list(std::move(ids)));
            } else
                return Dbg::atom(name);
        },
        s.value);
}

Dbg dbg(const LearnAction& l) {
    using K = LearnAction::Kind;
    switch (l.kind) {
        case K::WatchSegment:
            // Values are told apart by position alone: item, segment, start, end.
            return Dbg::tuple("WatchSegment", {text(l.item_id), text(l.segment_id), num(l.start_ms), num(l.end_ms)});
        case K::TryAnotherMove: return Dbg::atom("TryAnotherMove");
        case K::ShowAnswer: return Dbg::atom("ShowAnswer");
        case K::PlayOn: return Dbg::atom("PlayOn");
        case K::NextCard: return Dbg::atom("NextCard");
    }
    return Dbg::atom("?");
}

// Back prints without its index, though the action carries the lesson's position there. Playback
// is the one kind with labelled fields, as it has two values.
Dbg dbg(const LessonPlayerAction& a) {
    using K = LessonPlayerAction::Kind;
    switch (a.kind) {
        case K::Back: return Dbg::atom("Back");
        case K::Seek: return named("Seek", num(a.index));
        case K::Playback: return Dbg::strukt("Playback", {{"playing", boolean(a.flag)}, {"rate", real(a.rate)}});
        case K::Practice: return Dbg::atom("Practice");
        case K::Review: return named("Review", boolean(a.flag));
        case K::BoardStyle: return named("BoardStyle", num(a.index));
        case K::PieceStyle: return named("PieceStyle", num(a.index));
    }
    return Dbg::atom("?");
}

// Inherits from a set of lambdas and merges their call operators into one overload set, so
// std::visit picks the lambda by the payload's type.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Lets `Overload{...}` deduce its base types from the lambdas, whose types cannot be written out.
template <class... F>
Overload(F...) -> Overload<F...>;

// The name comes from `kind` and the value's form from the payload's type; the two are not
// compared with each other. Nested overloads do the rest, as in "ChangeSetting(Volume(80))". The
// dbg overloads called here have to be declared above this function.
Dbg dbg(const UiAction& a) {
    const std::string name(ui_kind_name(a.kind));
    return std::visit(
        Overload{[&](std::monostate) { return Dbg::atom(name); },
                 [&](const record::SessionSettings& s) { return named(name, dbg(s)); },
                 [&](std::uint8_t b) { return named(name, num(b)); },
                 [&](std::uint32_t i) { return named(name, num(i)); }, [&](bool b) { return named(name, boolean(b)); },
                 [&](Screen s) { return named(name, Dbg::atom(std::string(screen_name(s)))); },
                 [&](const SettingChange& c) { return named(name, dbg(c)); },
                 [&](const StoreAction& s) { return named(name, dbg(s)); },
                 [&](const std::string& t) { return named(name, text(t)); },
                 [&](const AccountAction& c) { return named(name, dbg(c)); },
                 [&](const LearnAction& l) { return named(name, dbg(l)); }},
        a.payload);
}

// Works as for UiAction, with `kind` giving the name and the payload type the value. An empty tag
// list still shows its brackets: "Tags([])".
Dbg dbg(const KifuAction& a) {
    const std::string name(kifu_kind_name(a.kind));
    return std::visit(
        Overload{[&](std::monostate) { return Dbg::atom(name); },
                 [&](const LessonPlayerAction& l) { return named(name, dbg(l)); },
                 [&](std::size_t i) { return named(name, num(i)); },
                 [&](const record::NodeId& id) { return named(name, dbg(id)); },
                 [&](const std::string& t) { return named(name, text(t)); },
                 [&](const std::vector<std::string>& list) {
                     std::vector<Dbg> items;
                     for (const auto& t : list) items.push_back(text(t));
                     return named(name, Dbg::list(std::move(items)));
                 },
                 [&](const Info& i) { return named(name, dbg(i)); }, [&](bool b) { return named(name, boolean(b)); },
                 [&](ExportFormat f) { return named(name, Dbg::atom(std::string(export_name(f)))); }},
        a.payload);
}

}  // namespace

std::string debug_quoted(std::string_view t) {
    std::string out = "\"";
    // Reading the bytes as unsigned keeps UTF-8 intact: as signed chars, bytes from 0x80 up would
    // be negative, pass the `c < 0x20` test and be escaped. Here they are copied unchanged.
    for (unsigned char c : t) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += char(c);
        }
    }
    out += "\"";
    return out;
}

std::string_view screen_name(Screen s) {
    static constexpr std::string_view names[] = {"Menu", "Setup", "Play", "Appearance", "Settings", "Help", "Learn"};
    // Clamps to the last name, matching the rule that values above 6 count as Learn; kNoScreen
    // (255) therefore also prints "Learn".
    return names[std::min<std::size_t>(std::size_t(s), 6)];
}

std::string_view ui_kind_name(UiKind k) {
    // Read row by row, in the order of UiKind. The fixed size makes a surplus name a compile
    // error, but a missing one would leave an empty name at the end.
    static constexpr std::string_view names[kUiKindCount] = {
        "MoveNow",         "NewGame",         "SetupPosition",    "RestartGame",   "ResumeGame",
        "SaveGame",        "Pause",           "Resume",           "Hint",          "SetViewPreset",
        "CycleViewPreset", "NextBoardStyle",  "NextPieceStyle",   "SetBoardStyle", "SetPieceStyle",
        "SetTheme",        "GoHome",          "OpenOpeningTrees", "OpenLibrary",   "ComposeRecord",
        "ChangeSetting",   "OpenSettings",    "ShowScreen",       "RetryScene",    "Store",
        "OpenLink",        "Account",         "LearnSheet",       "TakeBack",      "ExternalNetwork",
        "StartGameReview", "CloseGameReview", "ReviewJump",       "ReviewReset",   "Learn"};
    // Numbers past the table give "?" instead of reading outside it.
    return std::size_t(k) < kUiKindCount ? names[std::size_t(k)] : "?";
}

std::string_view kifu_kind_name(KifuKind k) {
    // Ordered as KifuKind, left to right and then down: Back is 0, Lesson 1, First 2.
    static constexpr std::string_view names[kKifuKindCount] = {"Back",          "Lesson",
                                                               "First",         "Prev",
                                                               "Next",          "Last",
                                                               "Node",          "Annotate",
                                                               "Title",         "Tags",
                                                               "Info",          "SetFen",
                                                               "UndoEdit",      "RedoEdit",
                                                               "SetEdit",       "DeleteBranch",
                                                               "Save",          "Export",
                                                               "SetupEnter",    "SetupClear",
                                                               "SetupStandard", "SetupToggleSide",
                                                               "SetupCopyFen",  "SetupPasteFen",
                                                               "SetupUndo",     "SetupRedo",
                                                               "SetupCancel",   "SetupDone",
                                                               "Practice",      "ReviewLesson"};
    return std::size_t(k) < kKifuKindCount ? names[std::size_t(k)] : "?";
}

std::string debug_text(const UiAction& a, bool alt) { return render(dbg(a), alt); }
std::string debug_text(const StoreAction& a, bool alt) { return render(dbg(a), alt); }
// The view points into a constant table, so it stays valid after the action is gone.
std::string_view store_action_name(const StoreAction& a) { return kStoreActionNames[a.value.index()]; }
std::string debug_text(const KifuAction& a, bool alt) { return render(dbg(a), alt); }
std::string debug_text(const LessonPlayerAction& a, bool alt) { return render(dbg(a), alt); }
std::string debug_text(const SettingChange& c, bool alt) { return render(dbg(c), alt); }
std::string debug_text(const AccountAction& a, bool alt) { return render(dbg(a), alt); }
std::string debug_text(const Info& i, bool alt) { return render(dbg(i), alt); }
std::string debug_text(const record::NodeId& id, bool alt) { return render(dbg(id), alt); }
std::string debug_text(const record::SessionSettings& s, bool alt) { return render(dbg(s), alt); }

}  // namespace velqa::screens
