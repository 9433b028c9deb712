// Level 20's hand-set resources: the packed search word the shell stores, the read-only
// threads row of the settings page, and the "Cấu hình cấp 20" dialog in which the user
// keeps the automatic choice or, after accepting a warning, sets threads, hash, time and
// depth. The dialog's working state lives in the toolkit's per-id storage (one fixed id),
// so it survives between frames without the settings page holding any state itself.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "velqa-ui/context.hpp"

namespace velqa::record {
struct SessionSettings;
}

namespace velqa::ui {

// Bits 0-15 hash MB, 16-31 seconds per move, 32-39 threads, 40-47 depth, 48-55 custom
// (0 automatic, 1 custom), 56-63 zero. Zero in a field means "automatic" (time: until the
// user presses "Đi ngay"; depth: the engine's own maximum).
using EngineSearchWord = std::uint64_t;

struct EngineSearch {
    std::uint16_t hash_mb = 0;
    std::uint16_t time_s = 60;
    std::uint8_t threads = 0;
    std::uint8_t depth = 0;
    std::uint8_t custom = 0;
    constexpr bool operator==(const EngineSearch&) const = default;
};

inline constexpr std::uint16_t kSearchHashCap = 1024;
inline constexpr std::uint16_t kSearchTimeCap = 3600;
inline constexpr std::uint8_t kSearchThreadsCap = 64;
inline constexpr std::uint8_t kSearchDepthCap = 127;
inline constexpr EngineSearchWord kDefaultSearchWord = 0x3c0000;  // 60 s, all else automatic

EngineSearchWord pack_engine_search(const EngineSearch& s);
EngineSearch unpack_engine_search(EngineSearchWord w);
// Every field held to its limit; values above are capped, never refused.
EngineSearch capped_engine_search(EngineSearch s);
// The settings' five values as a word, capped.
EngineSearchWord engine_search_word(const record::SessionSettings& settings);

// What the shell knows of the machine (its machine summary): online processors 1..64, the
// engine's default thread count and the machine's default hash size.
struct MachineLimits {
    std::uint8_t online_processors = 1;
    std::uint8_t default_threads = 0;
    std::uint16_t default_hash_mb = 0;
    constexpr bool operator==(const MachineLimits&) const = default;
};
// From the packed summary: bits 0-7 processors, 8-15 default threads, 16-31 default hash MB.
MachineLimits machine_limits_from_summary(std::uint32_t summary);

// Upper ends of the dialog's threads and hash sliders.
int threads_slider_max(const MachineLimits& m);
int hash_slider_max(const MachineLimits& m);
// "Dùng công suất tối đa được hỗ trợ": the sliders' maxima, no depth or time limit.
EngineSearch max_supported_search(EngineSearch s, const MachineLimits& m);

struct EngineTuningState {
    EngineSearchWord word = kDefaultSearchWord;
    bool open = false;
    bool consent = false;  // the warning was accepted
    constexpr bool operator==(const EngineTuningState&) const = default;
};

// The storage id of the dialog's state.
Id engine_tuning_id();
// The stored state, or the closed default when nothing is stored.
EngineTuningState engine_tuning_state(Context& ctx);
void store_engine_tuning_state(Context& ctx, const EngineTuningState& state);
// Seeded from the settings on opening: capped values, open, and consent already given when
// the settings run custom values (the user accepted the warning before).
EngineTuningState seed_engine_tuning(const record::SessionSettings& settings);

// The threads row's value text: "{n} luồng" for a custom count, else the automatic count.
std::string level_twenty_threads_text(const record::SessionSettings& settings, const MachineLimits& m);

// The read-only row "Luồng tìm kiếm (bậc 20)", always disabled.
void level_twenty_threads_row(Ui& ui, const record::SessionSettings& settings, const MachineLimits& m);
// The full-width button that seeds and opens the dialog.
void level_twenty_button(Ui& ui, const record::SessionSettings& settings);
// Shows the dialog while its state is open ("level-20-settings": a sheet below 900 points
// of width, centred otherwise). The capped word when "Áp dụng" was clicked.
std::optional<EngineSearchWord> level_twenty_dialog(Context& ctx, const MachineLimits& m);

// The dialog's content pieces, working on `state` in place.
std::optional<EngineSearchWord> level_twenty_dialog_body(Ui& ui, EngineTuningState& state, const MachineLimits& m,
                                                         float body_limit);
void level_twenty_options(Ui& ui, EngineTuningState& state, const MachineLimits& m);
void level_twenty_fields(Ui& ui, EngineTuningState& state, const MachineLimits& m);
std::optional<EngineSearchWord> level_twenty_buttons(Ui& ui, EngineTuningState& state);

}  // namespace velqa::ui
