// What the screens ask of the shell, as values. A screen never changes the application:
// each frame it returns a list of these, in the order the user's input arose, and the
// shell carries them out afterwards. Every type has a debug text in the usual form of
// tagged values (log lines print them); the device-approval code of an account action is
// printed redacted, since log lines must not carry it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velqa-record/record.hpp"
#include "velqa-record/session_settings.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-ui/account_view.hpp"

namespace velqa::screens {

// The home screen's page, one byte; any value above 6 is drawn as Learn.
enum class Screen : std::uint8_t { Menu = 0, Setup = 1, Play = 2, Appearance = 3, Settings = 4, Help = 5, Learn = 6 };
inline constexpr std::uint8_t kNoScreen = 255;

// ViewPreset is the scene camera's own (one definition for the shell, which sees both).
// Bytes above 2 mean Closeup.
inline scene::ViewPreset view_preset_from_byte(std::uint8_t b) {
    return b > 2 ? scene::ViewPreset::Closeup : scene::ViewPreset(b);
}

enum class ExportFormat : std::uint8_t { Tsm = 0, Pgn = 1, Xqf = 2, Cbl = 3 };

struct SearchLimits {
    bool custom = false;
    std::uint16_t hash_mb = 0;
    std::uint16_t time_s = 0;
    std::uint8_t threads = 0;
    std::uint8_t depth = 0;
    friend bool operator==(const SearchLimits&, const SearchLimits&) = default;
};

struct SettingChange {
    enum class Kind : std::uint8_t {
        Animations,
        LaunchIntro,
        AutoQuality,
        Sound,
        Music,
        Volume,
        AutoSaveFinished,
        SearchThreads,
        SearchLimits
    };
    Kind kind = Kind::Animations;
    bool flag = false;       // the bool variants
    std::uint8_t value = 0;  // Volume, SearchThreads
    SearchLimits limits;     // SearchLimits
    friend bool operator==(const SettingChange&, const SettingChange&) = default;
};

// AccountAction (account_view.hpp): one tag byte 0..24 (`code`) and the payload its tag
// carries (the rest stay zero or empty):
//   10: numbers[0] the device list version;  11, 12: slot the device's slot, numbers[0] its
//   registration epoch, numbers[1] the device list version;  17, 18: numbers[0] the approval
//   form's request number;  16: text the eight-character approval code;  20: text the link.
inline constexpr std::uint8_t kAccountRefreshView = 0, kAccountSignIn = 1, kAccountAddSignIn = 3,
                              kAccountCancelOperation = 7, kAccountSignOut = 8, kAccountApprovalCode = 16,
                              kAccountOpenLink = 20, kAccountDeleteAccount = 21, kAccountRecreateGuest = 22,
                              kAccountTakeLocalProgress = 23, kAccountKeepLocalProgressApart = 24;
// Tags 2, 4, 5 and 6 belong to the account dialog; the shell ignores them.
inline bool account_tag_ignored(std::uint8_t tag) { return tag == 2 || (tag >= 4 && tag <= 6); }

// One request of the learning screens for the shell's store action dispatcher, in the order
// of the type; each variant carries its own payload. Pages switch by writing the learning
// home's tab, never through an action.
struct StoreAction {
    // A record-pack game's 16-byte id.
    using PackGameId = std::array<std::uint8_t, 16>;
    struct ShowHowToPlay {
        friend bool operator==(const ShowHowToPlay&, const ShowHowToPlay&) = default;
    };
    struct OpenLibrary {
        friend bool operator==(const OpenLibrary&, const OpenLibrary&) = default;
    };
    struct OpenPack {
        std::string id;
        friend bool operator==(const OpenPack&, const OpenPack&) = default;
    };
    struct ClosePack {
        friend bool operator==(const ClosePack&, const ClosePack&) = default;
    };
    struct ShowPackGames {
        friend bool operator==(const ShowPackGames&, const ShowPackGames&) = default;
    };
    struct OpenPackGame {
        PackGameId game_id{};
        friend bool operator==(const OpenPackGame&, const OpenPackGame&) = default;
    };
    struct SelectPackNode {
        PackGameId game_id{};
        std::uint64_t node_id = 0;
        friend bool operator==(const SelectPackNode&, const SelectPackNode&) = default;
    };
    struct ShowPackPage {
        std::uint64_t offset = 0;
        friend bool operator==(const ShowPackPage&, const ShowPackPage&) = default;
    };
    struct OpenLesson {
        std::string id;
        friend bool operator==(const OpenLesson&, const OpenLesson&) = default;
    };
    struct CheckDownload {
        std::string id;
        friend bool operator==(const CheckDownload&, const CheckDownload&) = default;
    };
    struct DownloadLesson {
        std::string id;
        friend bool operator==(const DownloadLesson&, const DownloadLesson&) = default;
    };
    struct StopDownload {
        std::string id;
        friend bool operator==(const StopDownload&, const StopDownload&) = default;
    };
    struct PlayFreeVideo {
        std::string video_id, title;
        friend bool operator==(const PlayFreeVideo&, const PlayFreeVideo&) = default;
    };
    struct ReloadCatalog {
        friend bool operator==(const ReloadCatalog&, const ReloadCatalog&) = default;
    };
    struct FetchCover {
        std::string url;
        friend bool operator==(const FetchCover&, const FetchCover&) = default;
    };
    struct StartReview {
        friend bool operator==(const StartReview&, const StartReview&) = default;
    };
    // A pass over these drill cards, due or not ("Học liệu của tôi").
    struct ReviewCards {
        std::vector<std::string> card_ids;
        friend bool operator==(const ReviewCards&, const ReviewCards&) = default;
    };
    using Value = std::variant<ShowHowToPlay, OpenLibrary, OpenPack, ClosePack, ShowPackGames, OpenPackGame,
                               SelectPackNode, ShowPackPage, OpenLesson, CheckDownload, DownloadLesson, StopDownload,
                               PlayFreeVideo, ReloadCatalog, FetchCover, StartReview, ReviewCards>;
    Value value;

    StoreAction() = default;
    template <class T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, StoreAction>)
    StoreAction(T&& v) : value(std::forward<T>(v)) {}
    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get() const { return std::get_if<T>(&value); }
    friend bool operator==(const StoreAction&, const StoreAction&) = default;
};
// The variant's name as the debug text prints it ("FetchCover").
std::string_view store_action_name(const StoreAction& a);
std::string debug_text(const StoreAction& a, bool alternate = false);

struct LearnAction {
    enum class Kind : std::uint8_t { WatchSegment, TryAnotherMove, ShowAnswer, PlayOn, NextCard };
    Kind kind = Kind::TryAnotherMove;
    // WatchSegment: the lesson's catalog item id, the segment id, start and end in ms.
    std::string item_id, segment_id;
    std::uint64_t start_ms = 0, end_ms = 0;
    friend bool operator==(const LearnAction&, const LearnAction&) = default;
};

enum class UiKind : std::uint8_t {
    MoveNow,
    NewGame,
    SetupPosition,
    RestartGame,
    ResumeGame,
    SaveGame,
    Pause,
    Resume,
    Hint,
    SetViewPreset,
    CycleViewPreset,
    NextBoardStyle,
    NextPieceStyle,
    SetBoardStyle,
    SetPieceStyle,
    SetTheme,
    GoHome,
    OpenOpeningTrees,
    OpenLibrary,
    ComposeRecord,
    ChangeSetting,
    OpenSettings,
    ShowScreen,
    RetryScene,
    Store,
    OpenLink,
    Account,
    LearnSheet,
    TakeBack,
    ExternalNetwork,
    StartGameReview,
    CloseGameReview,
    ReviewJump,
    ReviewReset,
    Learn,
};
inline constexpr std::size_t kUiKindCount = 35;

// Payload by kind: settings (NewGame, SetupPosition); a byte (SetViewPreset,
// ExternalNetwork); an index (SetBoardStyle, SetPieceStyle, ReviewJump); a bool (SetTheme:
// true liquid-light; LearnSheet: open); a Screen; a SettingChange; a StoreAction; a text
// (OpenLink); an AccountAction; a LearnAction; none for the rest.
struct UiAction {
    using Payload = std::variant<std::monostate, record::SessionSettings, std::uint8_t, std::uint32_t, bool, Screen,
                                 SettingChange, StoreAction, std::string, ui::AccountAction, LearnAction>;
    UiKind kind = UiKind::MoveNow;
    Payload payload;

    static UiAction plain(UiKind k) { return {k, std::monostate{}}; }
    static UiAction new_game(record::SessionSettings s) { return {UiKind::NewGame, std::move(s)}; }
    static UiAction setup_position(record::SessionSettings s) { return {UiKind::SetupPosition, std::move(s)}; }
    static UiAction byte(UiKind k, std::uint8_t b) { return {k, b}; }
    static UiAction index(UiKind k, std::uint32_t i) { return {k, i}; }
    static UiAction flag(UiKind k, bool b) { return {k, b}; }
    static UiAction show_screen(Screen s) { return {UiKind::ShowScreen, s}; }
    static UiAction change_setting(SettingChange c) { return {UiKind::ChangeSetting, c}; }
    static UiAction open_link(std::string url) { return {UiKind::OpenLink, std::move(url)}; }
    static UiAction account(ui::AccountAction a) { return {UiKind::Account, std::move(a)}; }
    static UiAction store(StoreAction a) { return {UiKind::Store, std::move(a)}; }
    static UiAction learn(LearnAction a) { return {UiKind::Learn, std::move(a)}; }

    friend bool operator==(const UiAction&, const UiAction&) = default;
};

struct Info {
    std::string red, black, event, date, site, round, author, annotator;
    record::GameResult result = record::GameResult::Unknown;
    friend bool operator==(const Info&, const Info&) = default;
};

struct LessonPlayerAction {
    enum class Kind : std::uint8_t { Back, Seek, Playback, Practice, Review, BoardStyle, PieceStyle };
    Kind kind = Kind::Back;
    std::size_t index = 0;  // Seek, BoardStyle, PieceStyle; Back: the lesson's position at the press
    bool flag = false;      // Playback: playing; Review
    float rate = 1.0f;      // Playback
    friend bool operator==(const LessonPlayerAction&, const LessonPlayerAction&) = default;
};

enum class KifuKind : std::uint8_t {
    Back,
    Lesson,
    First,
    Prev,
    Next,
    Last,
    Node,
    Annotate,
    Title,
    Tags,
    Info,
    SetFen,
    UndoEdit,
    RedoEdit,
    SetEdit,
    DeleteBranch,
    Save,
    Export,
    SetupEnter,
    SetupClear,
    SetupStandard,
    SetupToggleSide,
    SetupCopyFen,
    SetupPasteFen,
    SetupUndo,
    SetupRedo,
    SetupCancel,
    SetupDone,
    Practice,
    ReviewLesson,
};
inline constexpr std::size_t kKifuKindCount = 30;

// Payload by kind: Lesson a LessonPlayerAction; Next an index; Node a NodeId; Annotate,
// Title, SetFen, SetupPasteFen a text; Tags a list; Info the form; SetEdit, ReviewLesson a
// bool; Export a format; none for the rest.
struct KifuAction {
    using Payload = std::variant<std::monostate, LessonPlayerAction, std::size_t, record::NodeId, std::string,
                                 std::vector<std::string>, Info, bool, ExportFormat>;
    KifuKind kind = KifuKind::Back;
    Payload payload;
    friend bool operator==(const KifuAction&, const KifuAction&) = default;
};

std::string_view screen_name(Screen s);
std::string_view ui_kind_name(UiKind k);
std::string_view kifu_kind_name(KifuKind k);

// Debug texts; `alternate` is the multi-line form (each field on its own indented line,
// each followed by ",").
std::string debug_text(const UiAction& a, bool alternate = false);
std::string debug_text(const KifuAction& a, bool alternate = false);
std::string debug_text(const LessonPlayerAction& a, bool alternate = false);
std::string debug_text(const SettingChange& c, bool alternate = false);
std::string debug_text(const ui::AccountAction& a, bool alternate = false);
std::string debug_text(const Info& info, bool alternate = false);
std::string debug_text(const record::NodeId& id, bool alternate = false);
std::string debug_text(const record::SessionSettings& s, bool alternate = false);
// A text quoted and escaped as the debug form prints it.
std::string debug_quoted(std::string_view text);

}  // namespace velqa::screens
