/*
 * Schedules flashcards with the FSRS-5 formulas and keeps them in learn-srs.json. Grading creates
 * or revives the card, records the study day, then computes the new stability, difficulty and due
 * time from the old schedule. The recorded days stay sorted and unique through grading, because
 * the streak count finds them by binary search. Loading returns a store with a load state, and
 * saving takes such a state so that a corrupt file is backed up before it is overwritten. Review
 * times are Unix seconds, while study days are whole day numbers, so the two must not be mixed.
 */
#include "velqa-app/study/srs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/json_struct.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;
using base::JsonError;
using base::JsonReader;
using record::StructRead;

// The published FSRS-5 default parameters.
constexpr std::array<double, 19> w = {0.40255, 1.18385, 3.173,  15.69105, 7.1949, 0.5345, 1.4604,
                                      0.0046,  1.54575, 0.1192, 1.01925,  1.9395, 0.11,   0.29605,
                                      2.2698,  0.2315,  2.9898, 0.51655,  0.6621};
// Ties stability to 90% recall: after t = stability days, recall is (1 + 19/81)^-0.5 = 0.9.
constexpr double kFactor = 19.0 / 81.0;

// Falls as the grade rises: grade 1 gives 7.1949 and grade 4 about 3.22. The result is not clamped
// here; the caller does that.
double initial_difficulty(int g) { return w[4] - std::exp(w[5] * (g - 1)) + 1; }

// Accepts integers as well as floats, so a stability written as 3 loads like 3.0. Any other JSON
// type becomes an invalid-type error at the reader's position.
std::expected<double, JsonError> read_number(JsonReader& r) {
    auto v = r.read_value();
    if (!v) return std::unexpected(v.error());
    if (const double* d = v->if_float()) return *d;
    if (const auto* u = v->if_uint()) return static_cast<double>(*u);
    if (const auto* i = v->if_int()) return static_cast<double>(*i);
    return std::unexpected(r.error(base::json_invalid_type(*v, "f64").message));
}

// `max` must fit in T, since the cast would silently drop higher bits.
template <class T>
StructRead read_uint_into(JsonReader& r, T& out, std::uint64_t max, const char* width) {
    auto v = r.read_uint(max, width);
    if (!v) return std::unexpected(v.error());
    out = static_cast<T>(*v);
    return std::monostate{};
}

StructRead read_int_into(JsonReader& r, std::int64_t& out) {
    auto v = r.read_int(INT64_MIN, INT64_MAX, "i64");
    if (!v) return std::unexpected(v.error());
    out = *v;
    return std::monostate{};
}

// The case numbers below follow the order of `keys`, so the two must be changed together.
std::expected<Schedule, JsonError> read_schedule(JsonReader& r) {
    static constexpr std::array<std::string_view, 6> keys = {"stability", "difficulty", "last_review",
                                                             "due",       "reps",       "lapses"};
    Schedule s;
    auto ok = record::read_struct(r, "struct Schedule", keys, 6, std::bitset<record::kMaxStructMembers>(0x3f),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                          case 0: return record::assign(read_number(r), s.stability);
                                          case 1: return record::assign(read_number(r), s.difficulty);
                                          case 2: return read_int_into(r, s.last_review);
                                          case 3: return read_int_into(r, s.due);
                                          case 4: return read_uint_into(r, s.reps, UINT32_MAX, "u32");
                                          default: return read_uint_into(r, s.lapses, UINT32_MAX, "u32");
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return s;
}

std::expected<Card, JsonError> read_card(JsonReader& r) {
    static constexpr std::array<std::string_view, 4> keys = {"id", "schedule", "retired", "mistakes"};
    Card c;
    auto ok = record::read_struct(r, "struct Card", keys, 1, std::bitset<record::kMaxStructMembers>(0x1),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                          case 0: return record::assign(r.read_string(), c.id);
                                          // A null schedule marks a card that has never been
                                          // graded. It leaves c.schedule empty, which sends the
                                          // first grading down the initial-values branch.
                                          case 1: {
                                              auto null = r.take_null();
                                              if (!null) return std::unexpected(null.error());
                                              if (*null) return std::monostate{};
                                              auto s = read_schedule(r);
                                              if (!s) return std::unexpected(s.error());
                                              c.schedule = *s;
                                              return std::monostate{};
                                          }
                                          case 2: return record::assign(r.read_bool(), c.retired);
                                          default: return read_uint_into(r, c.mistakes, UINT32_MAX, "u32");
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return c;
}

}  // namespace

// Days turn over at midnight UTC+7: 25'200 seconds is seven hours, so 61'200 (17:00 UTC) already
// belongs to day 1.
std::int64_t srs_day_number(std::int64_t unix_seconds) {
    const std::int64_t x = unix_seconds + 25'200;
    // Division truncates toward zero, so negative values are rounded down by hand: x = -1 gives
    // -1, not 0, and x = -86'400 also gives -1.
    return x >= 0 ? x / 86'400 : -((-x + 86'399) / 86'400);
}

std::int64_t srs_now_seconds() {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 reads as 0.
    return s > 0 ? s : 0;
}

// Updates the card in place and also returns the new schedule. Grade 1 means forgotten; 2 to 4 are
// passes of rising ease.
Schedule srs_fsrs_next_schedule(Card& card, int grade, std::int64_t now) {
    // Out-of-range grades are pulled to the nearest valid one, which also keeps the index w[g - 1]
    // within the four initial stabilities.
    const int g = std::clamp(grade, 1, 4);
    Schedule next;
    if (!card.schedule) {
        next.stability = w[g - 1];
        next.difficulty = std::clamp(initial_difficulty(g), 1.0, 10.0);
        next.reps = 1;
        next.lapses = 0;
    } else {
        // A reference into the card, so the old values must all be read before card.schedule is
        // assigned below.
        const Schedule& s = *card.schedule;
        // Elapsed time in fractional days. If the clock went backwards it counts as 0 and takes
        // the same-day branch.
        const double t = static_cast<double>(std::max<std::int64_t>(now - s.last_review, 0)) / 86'400.0;
        double stability;
        if (t < 1) {
            // Within a day of the last review, elapsed time is ignored and only the grade scales
            // stability: grade 3 multiplies it by about 1.41, grade 1 by about 0.50.
            stability = s.stability * std::exp(w[17] * (g - 3 + w[18]));
        } else {
            // Estimated chance of recall at this moment. The lower it is, the more a pass adds to
            // stability.
            const double r = std::pow(1 + kFactor * t / s.stability, -0.5);
            // A lapse computes a fresh stability from difficulty, old stability and recall. A pass
            // multiplies the old one by 1 plus a growth term, which grade 2 shrinks to 0.2315 of
            // its size and grade 4 enlarges 2.9898 times.
            if (g == 1)
                stability = w[11] * std::pow(s.difficulty, -w[12]) * (std::pow(s.stability + 1, w[13]) - 1) *
                            std::exp(w[14] * (1 - r));
            else
                stability = s.stability *
                            (1 + std::exp(w[8]) * (11 - s.difficulty) * std::pow(s.stability, -w[9]) *
                                     (std::exp(w[10] * (1 - r)) - 1) * (g == 2 ? w[15] : 1.0) * (g == 4 ? w[16] : 1.0));
        }
        // NaN needs its own test because std::max(NaN, 0.01) returns NaN. The floor keeps
        // stability positive for the division and powers of the next grading.
        next.stability = std::isnan(stability) ? 0.01 : std::max(stability, 0.01);
        // Grade 3 leaves d1 at the old difficulty, and changes shrink as difficulty nears 10. With
        // difficulty 5 and grade 1, d1 is about 6.62; the next line pulls it slightly toward the
        // grade 4 starting value, giving about 6.61.
        const double d1 = s.difficulty - w[6] * (g - 3) * (10 - s.difficulty) / 9;
        next.difficulty = std::clamp(w[7] * initial_difficulty(4) + (1 - w[7]) * d1, 1.0, 10.0);
        next.reps = s.reps + 1;
        next.lapses = s.lapses + (g == 1 ? 1 : 0);
    }
    // 0.9^-2 - 1 equals kFactor, so the interval comes out as the stability itself in days: 3.173
    // gives a due time about 274'147 seconds ahead.
    const double interval = next.stability / kFactor * (std::pow(0.9, 1 / -0.5) - 1);
    // A huge stability must not overflow the cast or the sum: both saturate.
    const double seconds = interval * 86'400;
    const std::int64_t step = seconds >= 9.0e18 ? INT64_MAX : seconds > 60 ? static_cast<std::int64_t>(seconds) : 60;
    next.last_review = now;
    if (__builtin_add_overflow(now, step, &next.due)) next.due = INT64_MAX;
    card.schedule = next;
    // Counts each grade 1, including one on the very first review, where lapses still starts at 0.
    if (g == 1) ++card.mistakes;
    return next;
}

// An existing card keeps its schedule and counters and is only brought back from retirement, so
// adding the same id twice loses no progress.
void srs_ensure_card(SrsStore& store, std::string_view id) {
    auto [it, inserted] = store.cards.try_emplace(std::string(id));
    if (inserted) it->second.id = std::string(id);
    it->second.retired = false;
}

// Sets the flag both ways for cards under the prefix: those in `kept` become active again, the
// rest retire with their schedules intact. Ids in `kept` that have no card are not created.
void srs_retire_by_prefix(SrsStore& store, std::string_view prefix, const std::vector<std::string>& kept) {
    std::vector<std::string_view> sorted(kept.begin(), kept.end());
    std::sort(sorted.begin(), sorted.end());
    // Keys are ordered, so those sharing a prefix sit together and the loop can stop at the first
    // one without it. An empty prefix covers the whole store.
    for (auto it = store.cards.lower_bound(std::string(prefix)); it != store.cards.end() && it->first.starts_with(prefix);
         ++it)
        it->second.retired = !std::binary_search(sorted.begin(), sorted.end(), std::string_view(it->first));
}

Schedule srs_grade_card(SrsStore& store, std::string_view id, int grade, std::int64_t now, std::int64_t day) {
    srs_ensure_card(store, id);
    auto it = store.cards.find(std::string(id));
    // Repeated grades on the newest day skip this. An earlier day, as after a clock change, is
    // sorted into place and dropped if already present: {10, 12} with 11 becomes {10, 11, 12}.
    if (store.days.empty() || store.days.back() != day) {
        store.days.push_back(day);
        std::sort(store.days.begin(), store.days.end());
        store.days.erase(std::unique(store.days.begin(), store.days.end()), store.days.end());
    }
    return srs_fsrs_next_schedule(it->second, grade, now);
}

// `days` must be sorted ascending and numbered the same way as `today`.
std::uint64_t srs_day_streak(const std::vector<std::int64_t>& days, std::int64_t today) {
    if (days.empty()) return 0;
    auto has = [&](std::int64_t d) { return std::binary_search(days.begin(), days.end(), d); };
    // A day without a review yet does not break the streak, which then counts from yesterday. With
    // days {3, 5, 6}, today = 7 gives 2, but today = 8 gives 0.
    std::int64_t day = has(today) ? today : today - 1;
    std::uint64_t n = 0;
    while (has(day)) {
        ++n;
        --day;
    }
    return n;
}

std::string srs_add_cards_message(std::size_t total, std::size_t added, std::string_view side) {
    // The order of the tests matters: a total of 0 also satisfies the next two conditions. `added`
    // must not exceed `total`, or the unsigned subtraction in the last message wraps.
    if (total == 0) return fmt::format("Đường chính của bài không có nước nào của bên {} để ôn.", side);
    if (added == 0) return fmt::format("Cả {} nước của bên {} đã có trong ôn tập, không thêm thẻ trùng.", total, side);
    if (added == total) return fmt::format("Đã thêm {} thẻ (nước của bên {}) vào ôn tập.", total, side);
    return fmt::format("Đã thêm {} thẻ mới của bên {}; {} thẻ khác đã có sẵn.", added, side, total - added);
}

// Key names must match the lists in the readers above and below, which parse this text back.
std::string write_srs_store_json(const SrsStore& store) {
    base::JsonWriter out(base::JsonStyle::Pretty);
    out.begin_object();
    out.key("cards");
    out.begin_object();
    for (const auto& [id, c] : store.cards) {
        out.key(id);
        out.begin_object();
        out.key("id");
        out.string(c.id);
        out.key("schedule");
        // Written as an explicit null, which read_card turns back into an empty schedule.
        if (!c.schedule) {
            out.null();
        } else {
            const Schedule& s = *c.schedule;
            out.begin_object();
            out.key("stability");
            out.float64(s.stability);
            out.key("difficulty");
            out.float64(s.difficulty);
            out.key("last_review");
            out.int64(s.last_review);
            out.key("due");
            out.int64(s.due);
            out.key("reps");
            out.uint64(s.reps);
            out.key("lapses");
            out.uint64(s.lapses);
            out.end_object();
        }
        out.key("retired");
        out.boolean(c.retired);
        out.key("mistakes");
        out.uint64(c.mistakes);
        out.end_object();
    }
    out.end_object();
    out.key("days");
    out.begin_array();
    for (auto d : store.days) out.int64(d);
    out.end_array();
    out.end_object();
    return out.take();
}

// Any error rejects the whole text, so a caller never receives a partly filled store.
std::expected<SrsStore, std::string> read_srs_store_json(std::string_view text) {
    JsonReader r(text);
    SrsStore store;
    static constexpr std::array<std::string_view, 2> keys = {"cards", "days"};
    auto ok = record::read_struct(r, "struct SrsStore", keys, 0, {}, [&](std::size_t i) -> StructRead {
        if (i == 0) {
            if (auto b = r.begin_object("a map"); !b) return std::unexpected(b.error());
            for (;;) {
                auto key = r.next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) return std::monostate{};
                auto card = read_card(r);
                if (!card) return std::unexpected(card.error());
                // If the same key appears twice, the later card replaces the earlier one.
                store.cards.insert_or_assign(std::move(**key), std::move(*card));
            }
        }
        if (auto b = r.begin_array("a sequence"); !b) return std::unexpected(b.error());
        for (;;) {
            auto more = r.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more) return std::monostate{};
            auto d = r.read_int(INT64_MIN, INT64_MAX, "i64");
            if (!d) return std::unexpected(d.error());
            store.days.push_back(*d);
        }
    });
    if (!ok) return std::unexpected(ok.error().text());
    if (auto end = r.finish(); !end) return std::unexpected(end.error().text());
    return store;
}

// Never fails outright: a missing file gives an empty store without a notice, while an unreadable
// or malformed one gives an empty store plus a notice and a state describing the problem.
LoadedSrsStore load_srs_store(const fs::path& data_dir) {
    const fs::path path = data_dir / "learn-srs.json";
    LoadedSrsStore out;
    auto file = base::read_file_if_present(path);
    if (file.kind == base::FileRead::Kind::Absent) return out;
    if (file.kind == base::FileRead::Kind::Failed) {
        // On a failed read, file.bytes holds the reason rather than content. The notice must be
        // formatted before the bytes are moved into the state.
        out.notice = fmt::format(
            "Không đọc được {}: {}. {} tạm trống trong phiên này; tệp cũ được giữ nguyên, không ghi đè.", path.string(),
            file.bytes, "lịch ôn");
        out.state = base::StateUnreadable{std::move(file.bytes)};
        return out;
    }
    auto store = read_srs_store_json(file.bytes);
    if (!store) {
        out.notice = fmt::format("{} không đọc được ({}); {} bắt đầu lại, bản cũ được giữ nguyên thành tệp .corrupt.",
                                 path.string(), store.error(), "lịch ôn");
        // The state takes over the original bytes, so the damaged content is still at hand when a
        // later save makes its backup.
        out.state = base::StateCorrupt{std::move(file.bytes)};
        return out;
    }
    out.store = std::move(*store);
    return out;
}

std::expected<void, std::string> save_srs_store(const SrsStore& store, StoreLoadState& state,
                                                const fs::path& data_dir, std::uint64_t stamp) {
    // Must come before the write: if the backup fails, its error is returned and the existing file
    // is left untouched.
    if (auto ok = base::back_up_corrupt_before_write(state, data_dir, "learn-srs.json", "lịch ôn", stamp);
        !ok)
        return ok;
    return base::write_file_atomic(data_dir / "learn-srs.json", write_srs_store_json(store));
}

}  // namespace velqa::app
