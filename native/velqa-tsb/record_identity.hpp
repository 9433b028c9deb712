// Identity of game records: three BLAKE3 hashes over fixed byte streams (content, main
// line, whole record), the duplicate test for records whose content hashes are equal, node
// id assignment, and the identity indexes of an open version-1 library. The hashes are
// stored in files and must stay bit for bit. Every walk uses an explicit stack.
#pragma once

#include "velqa-record/record.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/error.hpp"
#include "velqa-tsb/text.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::tsb {

using Hash16 = std::array<std::uint8_t, 16>;
using Hash8 = std::array<std::uint8_t, 8>;

struct RecordIdentity {
    Hash16 content_hash{};                  // start board and move tree, variation order ignored
    Hash16 record_hash{};                   // content, players, date, event, round, external comments, copy mark
    Hash8 mainline_hash{};                  // start board and the main line's moves
    std::uint64_t mainline_number() const;  // mainline_hash read little-endian
    friend bool operator==(const RecordIdentity&, const RecordIdentity&) = default;
};

// from | (to << 7), square = file + 9 * rank, from "a0".."i9" pairs; nullopt when the text
// is not 4 such characters or both squares are equal.
std::optional<std::uint16_t> parse_packed_move(std::string_view uci);

// NFC, CR LF and lone CR to LF, White_Space trimmed at both ends.
std::string normalize_newlines(std::string_view text);

// Children by packed move, equal moves in stored order; BadSchema "nước đi không hợp lệ '…'"
// for the first child whose move does not parse.
TsbResult<std::vector<const record::RecordNode*>> sorted_children(const std::vector<record::RecordNode>& children);
TsbResult<std::vector<std::size_t>> sorted_child_indices(const std::vector<record::RecordNode>& children);

TsbResult<RecordIdentity> record_identity_hashes(const record::CanonicalRecord& record);

// The header half of compare_record_identity: the copy mark and the folded red, black,
// date, event and round. False means the records cannot be the same game, so a caller
// holding only the stored headers can skip loading a tree.
bool record_headers_may_match(const record::RecordMeta& a, const record::RecordMeta& b);

// Whether two records (already known to share content_hash) are the same game.
TsbResult<bool> compare_record_identity(const record::CanonicalRecord& a, const record::CanonicalRecord& b);

// Rewrites game_id (canonical text; a new version-7 id when it is missing or unreadable)
// and every node id, and returns the game id bytes. On an invalid move the nodes visited
// before it keep their new ids.
TsbResult<Uuid> assign_node_ids(record::CanonicalRecord& record, bool keep_existing_ids, EntropySource& entropy);

// Sets the text field of a version-1 header field id; false (nothing changed) for ids that
// are not text fields.
bool set_header_field_by_id(record::RecordMeta& meta, std::uint32_t field_id, std::string_view text);

// One summary row of a version-1 library's META frame, every field in wire order. The
// fields the copy only carries keep the names of their position.
struct V1MetaRow {
    static constexpr std::uint8_t kTrashed = 0x01;
    static constexpr std::uint8_t kPurged = 0x02;
    static constexpr std::uint8_t kSuspect = 0x04;

    std::uint32_t game_ord = 0;
    std::uint8_t row_flags = 0;  // values 0..7
    Uuid game_id{};
    std::uint64_t games_frame = 0;  // seg_id of the GAMES frame
    std::uint32_t revision = 0;
    std::int64_t created_at = 0;
    std::int64_t modified_at = 0;
    Hash16 content_hash{};
    Hash16 record_hash{};
    Hash8 mainline_hash{};
    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
    std::uint8_t byte3 = 0;
    std::uint32_t number1 = 0;
    std::uint16_t number2 = 0;
    std::uint32_t number3 = 0;
    std::uint32_t number4 = 0;
    std::string row_text;
    std::string row_text_key;  // fold_search_key(row_text)
    std::array<std::uint32_t, 8> numbers5_to_12{};
    std::vector<std::uint32_t> folders;
    std::vector<std::uint32_t> list2;
    std::uint8_t byte4 = 0;
    NameKeyMap row_extras;  // values are byte strings

    bool purged() const { return (row_flags & kPurged) != 0; }
    friend bool operator==(const V1MetaRow&, const V1MetaRow&) = default;
};

// The five identity maps of an open version-1 library, filled once at open.
struct V1IdentityIndex {
    std::map<Uuid, std::uint32_t> by_game_id;
    std::map<Hash16, std::uint32_t> by_record_hash;
    std::map<Hash16, std::vector<std::uint32_t>> by_content_hash;
    std::map<Hash8, std::vector<std::uint32_t>> by_mainline_hash;
    std::map<Uuid, std::uint32_t> by_alias_game_id;
};

// Enters the row of `game_ord` (purged rows are skipped). BadSchema "game_id trùng" or
// "record_hash trùng" when another ordinal holds the id or hash; NotFound without a row.
TsbStatus index_v1_record_identity(V1IdentityIndex& index, const std::map<std::uint32_t, V1MetaRow>& rows,
                                   std::uint32_t game_ord);

}  // namespace velqa::tsb
