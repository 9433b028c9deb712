// The spaced-repetition store learn-srs.json: one card per item the user recalls, scheduled
// with the FSRS-5 memory model, and the days on which anything was reviewed (the day streak).
//
// Day numbers count whole days in the fixed zone UTC+7, never the machine's zone. A store
// that could not be read at start-up stays empty for the run; while it is unreadable no save
// overwrites the old file, and a corrupt one is copied aside before its first overwrite.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-base/state_file.hpp"

namespace velqa::app {

struct Schedule {
    double stability = 0;   // days
    double difficulty = 0;  // 1..10
    std::int64_t last_review = 0;
    std::int64_t due = 0;
    std::uint32_t reps = 0;
    std::uint32_t lapses = 0;
    friend bool operator==(const Schedule&, const Schedule&) = default;
};

struct Card {
    std::string id;
    std::optional<Schedule> schedule;
    bool retired = false;
    std::uint32_t mistakes = 0;
    friend bool operator==(const Card&, const Card&) = default;
};

struct SrsStore {
    std::map<std::string, Card> cards;
    std::vector<std::int64_t> days;  // ascending, unique
    friend bool operator==(const SrsStore&, const SrsStore&) = default;
};

// The load state of a guarded JSON store is the state files' own (Ok = StateLoaded).
using StoreLoadState = base::StateFileLoad;

// floor((seconds + 25,200) / 86,400).
std::int64_t srs_day_number(std::int64_t unix_seconds);
// The system clock in whole seconds since the epoch, 0 before it.
std::int64_t srs_now_seconds();

// Makes the card exist and be active: an existing card is un-retired, a new one starts
// unscheduled with 0 mistakes.
void srs_ensure_card(SrsStore& store, std::string_view id);
// Every card whose id begins with `prefix` is retired exactly when its id is not in `kept`.
void srs_retire_by_prefix(SrsStore& store, std::string_view prefix, const std::vector<std::string>& kept);

Schedule srs_grade_card(SrsStore& store, std::string_view id, int grade, std::int64_t now, std::int64_t day);
Schedule srs_fsrs_next_schedule(Card& card, int grade, std::int64_t now);
std::uint64_t srs_day_streak(const std::vector<std::int64_t>& days, std::int64_t today);
std::string srs_add_cards_message(std::size_t total, std::size_t added, std::string_view side);

std::string write_srs_store_json(const SrsStore& store);
std::expected<SrsStore, std::string> read_srs_store_json(std::string_view text);

struct LoadedSrsStore {
    SrsStore store;
    StoreLoadState state = base::StateLoaded{};
    std::optional<std::string> notice;
};
LoadedSrsStore load_srs_store(const std::filesystem::path& data_dir);
// `stamp`: the clock handed to the guard of a corrupt old file (state_file_stamp).
std::expected<void, std::string> save_srs_store(const SrsStore& store, StoreLoadState& state,
                                                const std::filesystem::path& data_dir,
                                                std::uint64_t stamp = base::state_file_stamp_now());

}  // namespace velqa::app
