// The names of the lesson review store, each a digest the store can recompute: the owner
// scope, recipe ids, card ids and keys, attempt ids and the lesson bundle's fingerprint;
// with the records they are made from (`Edition`, `AssetRef`, `Recipe`) and the store's
// one-byte result codes. These derivations are fixed for good: a store written by one run
// must give the same names when read again.
//
// A digest is sha256_hex of: label, 0x00, then per part its length (u64 big-endian) and
// its bytes. Identifier texts are 64 lower-case hex digits; a card key is
// "protected-review-v1:" + recipe id + ":" + card id, 149 bytes.
//
// `Edition`, `study_recipe_eq`, `clone_study_recipe` are defined here once; the account
// host's study store uses the same records. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-lesson/bundle.hpp"

namespace velqa::app {

// Result codes of the lesson review store; the account host maps them to its own.
enum class ProtectedReviewError : std::uint8_t {
    InvalidRequest = 0,
    Corrupt = 1,
    Mismatch = 2,
    EditionMismatch = 3,
    BundleMismatch = 4,
    ClockOutOfRange = 5,
    SessionInvalid = 6,
    ClockUnavailable = 7,
    UnknownCard = 8,
    Stale = 9,
};
// "InvalidRequest", "Corrupt", ...
std::string_view protected_review_error_name(ProtectedReviewError e);

struct AssetRef {
    std::string asset_id;  // Ulid text
    std::uint32_t revision = 0;
    friend bool operator==(const AssetRef&, const AssetRef&) = default;
};

// One published lesson edition, as the account host knows it.
struct Edition {
    std::string product_id;  // Ulid text
    std::string item_id;     // Ulid text: the lesson
    std::uint32_t publication_revision = 0;
    std::string release_sha256;  // 64 hex
    AssetRef video;
    AssetRef bundle;
    std::string video_sha256;  // 64 hex: the lesson video's digest
    friend bool operator==(const Edition&, const Edition&) = default;
};

// Field by field; texts byte by byte.
bool study_recipe_eq(const Edition& a, const Edition& b);
Edition clone_study_recipe(const Edition& e);

// One lesson edition added for review from one side.
struct Recipe {
    Edition edition;
    bool learner_red = true;
    std::string bundle_fingerprint;  // protected_review_bundle_fingerprint when added
    friend bool operator==(const Recipe&, const Recipe&) = default;
};
using RecipeMap = std::map<std::string, Recipe>;

inline constexpr std::string_view kProtectedReviewOwnerLabel = "tarsu-protected-review-owner-v1";
inline constexpr std::string_view kProtectedReviewRecipeLabel = "tarsu-protected-review-recipe-v1";
inline constexpr std::string_view kProtectedReviewCardLabel = "tarsu-protected-review-card-v1";
inline constexpr std::string_view kProtectedReviewAttemptLabel = "tarsu-protected-review-attempt-v1";
inline constexpr std::string_view kProtectedReviewBundleLabel = "tarsu-protected-review-bundle-model-v1";
inline constexpr std::string_view kProtectedReviewKeyPrefix = "protected-review-v1:";
inline constexpr std::size_t kProtectedReviewCardKeyLength = 149;

std::string protected_review_digest(std::string_view label, std::initializer_list<std::string_view> parts);

// None unless the namespace is 1..64 of [A-Za-z0-9-] and the account id a canonical ULID.
std::optional<std::string> protected_review_owner_id(std::string_view namespace_text, std::string_view account_id);

// The recipe's fixed-order compact JSON (strings escaped as canonical_json does); Corrupt
// when a text is not UTF-8, which no JSON reader could give back.
std::expected<std::string, ProtectedReviewError> protected_review_recipe_json(const Recipe& recipe);
std::expected<std::string, ProtectedReviewError> protected_review_recipe_id(const Recipe& recipe,
                                                                            std::string_view scope);

// The canonical JSON of the bundle model (lesson, revision, video, duration, initial, nodes,
// events), and its digest.
std::string protected_review_bundle_model_json(const lesson::LessonBundle& bundle);
std::string protected_review_bundle_fingerprint(const lesson::LessonBundle& bundle);

std::string protected_review_card_id(std::string_view scope, std::string_view recipe_id,
                                     std::string_view lesson_card_key);
std::string protected_review_card_key(std::string_view recipe_id, std::string_view card_id);
std::string protected_review_attempt_digest(std::string_view scope, std::string_view recipe_id,
                                            std::string_view card_key, std::string_view nonce16);

// True exactly for 64 bytes of [0-9a-f].
bool is_lower_hex64(std::string_view text);
bool edition_ids_are_canonical(const Edition& e);
// The key's form, and its recipe id among `recipes`.
bool parse_protected_review_card_key(std::string_view text, const RecipeMap& recipes);

}  // namespace velqa::app
