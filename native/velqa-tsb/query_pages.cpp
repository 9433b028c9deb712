/*
 * Turns a record into the entries that queries read: a trimmed header, sort keys in both
 * directions, name and folder postings, and counts per player. update_query_index_with does this
 * for one record, comparing it with the header stored before, which therefore has to be read
 * before the new one is put. Its writes go through an IndexWriter, either straight into the trees
 * or gathered and flushed in key order for a large pass. Sort, posting and folder entries carry
 * the record's index generation in their value, the same number its header keeps. Most keys are
 * built so that plain byte comparison gives the wanted order.
 */
#include "velqa-tsb/query_pages.hpp"

#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/date_key.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-base/utf8.hpp"
#include "velqa-record/record_meta.hpp"

#include <future>
#include <limits>
#include <map>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace velqa::tsb {
namespace {

using record::JsonMap;

// Traditional characters of names and their simplified forms, position by position; the
// first occurrence of a character decides.
constexpr std::string_view kTraditional =
    "榮華許銀雲蔣鄭趙國呂欽劉張楊陳馬馮吳孫顏謝葉黃龍車東廣紅勝負賽會團隊棋譜臺灣漢萬鄉門長場學軍將帥後宮網書開關邊線盤"
    "歲屆於為樂風寶羅盧倫詩聯達堅強飛傑誠鋒奕濤華運體錦標訓練經典";
// Paired with kTraditional by position, so a character added to one string needs its counterpart
// at the same place in the other, or the pairs after it shift.
constexpr std::string_view kSimplified =
    "荣华许银云蒋郑赵国吕钦刘张杨陈马冯吴孙颜谢叶黄龙车东广红胜负赛会团队棋谱台湾汉万乡门长场学军将帅后宫网书开关边线盘"
    "岁届于为乐风宝罗卢伦诗联达坚强飞杰诚锋奕涛华运体锦标训练经典";

// Built on first use; initialization of a function-local static is thread-safe, and the table is
// only read afterwards.
const std::unordered_map<char32_t, char32_t>& fold_table() {
    static const auto table = [] {
        std::unordered_map<char32_t, char32_t> t;
        std::size_t i = 0, j = 0;
        // Each string has its own byte index, since the two characters of a pair need not have the
        // same UTF-8 length.
        while (i < kTraditional.size() && j < kSimplified.size()) {
            const char32_t from = velqa::base::next_char(kTraditional, i);
            const char32_t to = velqa::base::next_char(kSimplified, j);
            t.emplace(from, to);
        }
        return t;
    }();
    return table;
}

void append_u64_be(Bytes& out, std::uint64_t v) {
    // The highest byte goes first, so comparing bytes compares numbers: 255 ends in 00 FF and
    // sorts before 256, which ends in 01 00.
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t unsigned_mark(const JsonMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    if (it == extra.end()) return 0;
    const std::uint64_t* n = it->second.if_uint();
    // A mark that is missing or not an unsigned number counts as 0.
    return n ? *n : 0;
}

std::uint64_t page_result_rank(record::GameResult r) {
    switch (r) {
        case record::GameResult::Red: return 1;
        case record::GameResult::Black: return 2;
        case record::GameResult::Draw: return 3;
        // Rank 0 is what number_sort_key treats as empty, so games with an unknown result come
        // last in both directions.
        case record::GameResult::Unknown: return 0;
    }
    return 0;
}

const std::string* sort_text(const StoredRecord& v, SortField f) {
    switch (f) {
        case SortField::Title: return &v.meta.title;
        case SortField::Red: return &v.meta.red;
        case SortField::Black: return &v.meta.black;
        case SortField::Event: return &v.meta.event;
        // Null tells record_sort_key that the field is sorted by number.
        default: return nullptr;
    }
}

std::uint64_t sort_number(const StoredRecord& v, SortField f) {
    switch (f) {
        case SortField::Date: return parse_date_sort_key(v.meta.date).date_key;
        case SortField::Result: return page_result_rank(v.meta.result);
        case SortField::Plies: return unsigned_mark(v.extra, "tsb.ply_main");
        // A time that does not parse becomes 0 and sorts with the empty values.
        case SortField::Modified: return parse_node_count(v.modified_at).value_or(0);
        case SortField::Stars: return v.meta.user_stars;
        default: return 0;
    }
}

Bytes name_key(NameKind kind, std::string_view text, const std::array<std::uint8_t, 16>& id) {
    Bytes k{static_cast<std::uint8_t>(kind)};
    const std::string folded = fold_name_key(text);
    k.insert(k.end(), folded.begin(), folded.end());
    // The zero ends the text before the id begins, so "ab" sorts before "abc" whatever bytes its
    // id holds. The id keeps apart names that fold to the same text, such as a traditional and a
    // simplified spelling.
    k.push_back(0);
    k.insert(k.end(), id.begin(), id.end());
    return k;
}

Bytes name_game_key(NameKind kind, const std::array<std::uint8_t, 16>& id, const Uuid& game) {
    // Fixed width, 1 + 16 + 16 = 33 bytes: the first 17 select one name, and the games under it
    // follow in id order.
    Bytes k{static_cast<std::uint8_t>(kind)};
    k.insert(k.end(), id.begin(), id.end());
    k.insert(k.end(), game.begin(), game.end());
    return k;
}

// Where an update's writes go: straight into the trees, or gathered for a pass in key order
// tree by tree. Gathered writes to "names" and "name_counts" are read back, since records
// share their keys; every other key holds a game id, and each record is updated once a pass.
class IndexWriter {
public:
    explicit IndexWriter(TsbContainer& c) : c_(c) {}

    TsbResult<std::optional<Bytes>> get(std::string_view tree, ByteView key) {
        // A gathered value wins over the stored one, so a second record naming the same player
        // counts on from the first. Gathered writes to other trees are not seen here; for them the
        // tree still answers with the old value.
        if (gathering_)
            if (const auto it = shared_.find(std::pair(tree, Key(key.begin(), key.end()))); it != shared_.end())
                return std::optional<Bytes>(it->second);
        return paged_tree_get_named(c_, tree, key);
    }

    TsbStatus put(std::string_view tree, ByteView key, ByteView value) {
        if (!gathering_) return paged_tree_put(c_, tree, key, value);
        // A shared key keeps just its newest value, whereas the other trees append each put and
        // drop duplicates when sorted.
        if (tree == kNamesTree || tree == kNameCountsTree)
            shared_.insert_or_assign(std::pair(tree, Key(key.begin(), key.end())), Bytes(value.begin(), value.end()));
        else
            own_[tree].add(key, value);
        return {};
    }

    void gather() { gathering_ = true; }

    // Puts what was gathered, each tree in one pass.
    TsbStatus flush() {
        // The shared entries join the others here, so the sorting and writing below handle them
        // alike.
        for (auto& [k, v] : shared_) own_[k.first].add(k.second, v);
        shared_.clear();
        // The next tree's entries are sorted on another thread while this one's are written.
        std::vector<std::pair<std::string_view, Gathered*>> trees;
        // Pointers into a std::map stay valid while no element is erased, and own_ is not cleared
        // until the loop is done.
        for (auto& [tree, gathered] : own_) trees.emplace_back(tree, &gathered);
        auto sort_ahead = [&](std::size_t i) {
            Gathered* g = trees[i].second;
            try {
                // The task touches only its own Gathered, while the container is used by the
                // calling thread alone, so the two need no lock.
                return std::async(std::launch::async, [g] { g->sort_unique(); });
            } catch (const std::system_error&) {
                // When no thread can be started, the sort is deferred and runs on the calling
                // thread inside get().
                return std::async(std::launch::deferred, [g] { g->sort_unique(); });
            }
        };
        std::future<void> sorted = trees.empty() ? std::future<void>() : sort_ahead(0);
        for (std::size_t i = 0; i < trees.size(); ++i) {
            // Waits for this tree's sort and rethrows whatever it threw. With trees A, B and C, B
            // is sorted while A is written, and C while B is.
            sorted.get();
            if (i + 1 < trees.size()) sorted = sort_ahead(i + 1);
            auto s = trees[i].second->put_into(c_, trees[i].first);
            trees[i].second->items = {};
            if (!s) {
                // The sort started ahead still uses entries that own_ holds, so it has to end
                // before the caller can destroy the writer. Trees written before the failure stay
                // written.
                if (sorted.valid()) sorted.wait();
                return s;
            }
        }
        own_.clear();
        return {};
    }

private:
    // A tree's gathered pairs packed one after another: a pass over a whole import holds
    // millions of them, which a pair of vectors each would take several times the room for.
    struct Gathered {
        Bytes packed;
        struct Item {
            // An offset and not a pointer, because `packed` moves as it grows; 64 bits wide, so
            // the buffer may pass 4 GB.
            std::uint64_t at;
            std::uint32_t key_len, value_len;
        };
        std::vector<Item> items;

        void add(ByteView key, ByteView value) {
            // The offset has to be taken before the bytes are appended. A 33-byte key with a
            // 2-byte value in an empty buffer gives {0, 33, 2}, and the next item starts at 35.
            items.push_back({packed.size(), static_cast<std::uint32_t>(key.size()),
                             static_cast<std::uint32_t>(value.size())});
            packed.insert(packed.end(), key.begin(), key.end());
            packed.insert(packed.end(), value.begin(), value.end());
        }
        // The view is good only until the next add(), which may reallocate `packed`.
        ByteView key(const Item& i) const { return ByteView(packed).subspan(i.at, i.key_len); }
        ByteView value(const Item& i) const { return ByteView(packed).subspan(i.at + i.key_len, i.value_len); }

        // In key order, the last put under a key kept (as paged_tree_put_batch keeps it);
        // touches no container.
        void sort_unique() {
            // Stable, so puts under one key keep the order they were made in; the step below
            // relies on that to find the last one.
            std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
                const ByteView ka = key(a), kb = key(b);
                return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
            });
            auto same = [&](const Item& a, const Item& b) {
                const ByteView ka = key(a), kb = key(b);
                return std::equal(ka.begin(), ka.end(), kb.begin(), kb.end());
            };
            std::vector<Item> last;
            last.reserve(items.size());
            for (const Item& i : items) {
                // Puts of k=1, j=5 and k=2 sort to j=5, k=1, k=2 and leave j=5, k=2. The replaced
                // bytes stay in `packed`, unreferenced.
                if (!last.empty() && same(last.back(), i))
                    last.back() = i;
                else
                    last.push_back(i);
            }
            items = std::move(last);
        }

        // Puts the sorted entries (sort_unique).
        TsbStatus put_into(TsbContainer& c, std::string_view tree) {
            const std::vector<Item>& last = items;
            // Building a tree from its leaves works only where there is no tree yet, and is used
            // only from kBulkBuildPairs entries on; otherwise the pairs go in as a batch.
            if (!c.roots.contains(std::string(tree)) && last.size() >= kBulkBuildPairs) {
                BulkTreeBuilder b;
                b.leaf_window = kBulkLeafWindow;
                for (const Item& i : last)
                    if (auto r = bulk_tree_push(b, c, key(i), value(i)); !r) return r;
                auto root = bulk_tree_finish(b, c);
                if (!root) return std::unexpected(root.error());
                // The root is recorded only once the build has finished, so an error while pushing
                // returns before this tree gets its name.
                if (*root) c.roots[std::string(tree)] = PageRef::of_stored(**root);
                return {};
            }
            std::vector<KeyValue> pairs;
            pairs.reserve(last.size());
            for (const Item& i : last) {
                const ByteView k = key(i), v = value(i);
                pairs.emplace_back(Key(k.begin(), k.end()), Bytes(v.begin(), v.end()));
            }
            return paged_tree_put_batch(c, tree, std::move(pairs));
        }
    };

    TsbContainer& c_;
    bool gathering_ = false;
    // Tree names are kept as views, so they have to outlive the writer; the callers here pass the
    // tree name constants.
    std::map<std::pair<std::string_view, Key>, Bytes> shared_;
    std::map<std::string_view, Gathered> own_;
};

// Writes unless the stored value is already the one given.
TsbStatus put_if_changed(IndexWriter& w, std::string_view tree, ByteView key, ByteView value) {
    auto stored = w.get(tree, key);
    if (!stored) return std::unexpected(stored.error());
    // This form of std::equal compares lengths too, so a stored value that is only the beginning
    // of the new one still gets replaced.
    if (*stored && std::equal((*stored)->begin(), (*stored)->end(), value.begin(), value.end())) return {};
    return w.put(tree, key, value);
}

bool counts_player(const StoredRecord& r) { return !r.trashed && !r.purged; }

// Raises or lowers the counts by one for each player and side of the record. A name on both sides
// has a single posting with both flags, so both of its counts change in one write.
TsbStatus change_player_counts(IndexWriter& w, const StoredRecord& r, bool raise) {
    for (const auto& [posting, flags] : record_name_postings(r)) {
        if (posting.first != NameKind::Player) continue;
        Bytes key{static_cast<std::uint8_t>(NameKind::Player)};
        const auto id = name_id(static_cast<std::uint8_t>(NameKind::Player), posting.second);
        key.insert(key.end(), id.begin(), id.end());
        auto stored = w.get(kNameCountsTree, key);
        if (!stored) return std::unexpected(stored.error());
        // A player without an entry starts at 0 for both sides, so lowering such a player ends in
        // the underflow error below.
        std::uint64_t counts[2] = {0, 0};
        if (*stored) {
            if ((*stored)->size() != 16) return std::unexpected(TsbError::bad_schema("name counts"));
            // Two big-endian numbers of 8 bytes, one per side: a half ending in 01 02 reads as
            // 258. append_u64_be writes them back in the same form.
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < 8; ++i) counts[side] = (counts[side] << 8) | (**stored)[side * 8 + i];
        }
        for (int side = 0; side < 2; ++side) {
            if ((flags & (1u << side)) == 0) continue;
            if (raise) {
                if (counts[side] == std::numeric_limits<std::uint64_t>::max())
                    return std::unexpected(TsbError::bad_schema("name counts overflow"));
                ++counts[side];
            } else {
                // Refused instead of wrapping to a huge count; a zero here means the counts and
                // the stored headers no longer agree.
                if (counts[side] == 0) return std::unexpected(TsbError::bad_schema("name counts underflow"));
                --counts[side];
            }
        }
        Bytes value;
        append_u64_be(value, counts[0]);
        append_u64_be(value, counts[1]);
        if (auto put = w.put(kNameCountsTree, key, value); !put) return put;
    }
    return {};
}

}  // namespace

StoredRecord record_header_view(const StoredRecord& record) {
    // When record_extra is present it is read in place of `extra`, not in addition to it.
    const record::TextMap texts = record::read_source_meta_i18n(record.record_extra ? *record.record_extra
                                                                                    : record.extra);
    StoredRecord view = record;
    // Works on the copy; a text already under the same key is replaced.
    for (const auto& [k, v] : texts) view.meta.source_metadata.insert_or_assign("i18n.src." + k, v);
    return view;
}

StoredRecord query_header_of(const StoredRecord& view) {
    // Expects the result of record_header_view: the source-language texts added there are the only
    // source_metadata entries that survive the trimming below.
    StoredRecord h = view;
    h.tsb_page.reset();
    h.sources.clear();
    h.diagnostics.clear();
    h.record_extra.reset();
    std::erase_if(h.meta.source_metadata, [](const auto& kv) { return !kv.first.starts_with("i18n.src."); });
    // These marks have readers: the ply count feeds the sort by length, the generation is compared
    // on the next update, and HeaderFacts takes the other two along with the generation.
    std::erase_if(h.extra, [](const auto& kv) {
        return kv.first != "tsb.suspect" && kv.first != "tsb.ply_main" && kv.first != "tsb.record_hash" &&
               kv.first != "tsb.index_gen";
    });
    return h;
}

NamePostings record_name_postings(const StoredRecord& v) {
    NamePostings out;
    auto add = [&out](NameKind kind, const std::string& text, std::uint8_t flags) {
        if (text.empty()) return;
        // A new entry starts at 0 and flags are merged, so a text used twice under one kind yields
        // one posting. The same text under two kinds yields two.
        out[{kind, text}] |= flags;
    };
    add(NameKind::Player, v.meta.red, kSideRed);
    add(NameKind::Player, v.meta.black, kSideBlack);
    add(NameKind::Event, v.meta.event, 0);
    add(NameKind::Team, v.meta.red_team, 0);
    add(NameKind::Team, v.meta.black_team, 0);
    add(NameKind::Site, v.meta.site, 0);
    for (const auto& tag : v.meta.tags) add(NameKind::Tag, tag, 0);
    add(NameKind::Title, v.meta.title, 0);
    for (const auto& [k, text] : v.meta.source_metadata)
        if (k.starts_with("i18n.src.")) add(NameKind::SourceText, text, 0);
    return out;
}

std::array<std::uint8_t, 16> name_id(std::uint8_t kind, std::string_view text) {
    // The kind is hashed before the text, so a player and an event of the same name get different
    // ids. The text goes in unfolded, so spellings that differ have their own ids as well.
    const Blake3Digest d = blake3_digest({ByteView(&kind, 1), view_of(text)});
    std::array<std::uint8_t, 16> out{};
    std::copy(d.begin(), d.begin() + 16, out.begin());
    return out;
}

std::string fold_name_key(std::string_view text) {
    const std::string folded = fold_search_key(text);
    const auto& table = fold_table();
    std::string out;
    out.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t start = i;
        const char32_t cp = velqa::base::next_char(folded, i);
        const auto it = table.find(cp);
        // A character outside the table keeps its original bytes; 陳 is in the table and is written
        // as 陈.
        if (it == table.end())
            out.append(folded, start, i - start);
        else
            velqa::base::append_utf8(out, it->second);
    }
    return out;
}

std::uint64_t record_index_gen(const JsonMap& extra) { return unsigned_mark(extra, "tsb.index_gen"); }

void append_leb128(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        // The cast keeps the low seven bits and the continuation bit: 300 is written as AC 02.
        // Zero skips the loop and takes a single 00 byte.
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void append_escaped_text(Bytes& out, std::string_view text) {
    for (char ch : text) {
        out.push_back(static_cast<std::uint8_t>(ch));
        // A zero inside the text becomes 00 FF and the end is 00 00, so a text sorts before its
        // extensions: "a" is 61 00 00, "a" plus a zero byte starts 61 00 FF, and "ab" starts 61
        // 62.
        if (ch == '\0') out.push_back(0xFF);
    }
    out.push_back(0);
    out.push_back(0);
}

TsbResult<Bytes> record_sort_key(const StoredRecord& v, SortField field, bool descending) {
    const auto game = uuid_from_text(v.game_id);
    if (!game) return std::unexpected(TsbError::bad_schema("UUID"));
    const auto ordinal = parse_node_count(v.ordinal);
    if (!ordinal) return std::unexpected(TsbError::bad_schema("ordinal"));
    const std::string* text = sort_text(v, field);
    if (!text) return number_sort_key(v.trashed, field, sort_number(v, field), *ordinal, *game, descending);
    Bytes k{static_cast<std::uint8_t>(v.trashed ? 1 : 0), static_cast<std::uint8_t>(field)};
    // This byte stays outside the inversion below, so empty texts come last in both directions.
    k.push_back(text->empty() ? 1 : 0);
    const std::size_t from = k.size();
    append_escaped_text(k, fold_search_key(*text));
    // The unfolded text follows the folded one to give spellings that fold alike a fixed order.
    append_escaped_text(k, *text);
    // Inverting the text bytes reverses their order: "ab" becomes 9E 9D and sorts before "a",
    // which becomes 9E FF. Ordinal and game id are added afterwards, so ties stay ascending in
    // both directions.
    if (descending)
        for (std::size_t i = from; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(~k[i]);
    append_u64_be(k, *ordinal);
    k.insert(k.end(), game->begin(), game->end());
    return k;
}

Bytes number_sort_key(bool trashed, SortField field, std::uint64_t n, std::uint64_t ordinal, const Uuid& game,
                      bool descending) {
    Bytes k{static_cast<std::uint8_t>(trashed ? 1 : 0), static_cast<std::uint8_t>(field)};
    // Zero means no value and sorts last in both directions, as an empty text does.
    k.push_back(n == 0 ? 1 : 0);
    // Complementing reverses the order: 5 ends in FA and 3 in FC, so 5 comes first.
    append_u64_be(k, descending ? ~n : n);
    append_u64_be(k, ordinal);
    k.insert(k.end(), game.begin(), game.end());
    return k;
}

TsbResult<bool> has_query_index(TsbLibrary& lib) {
    auto v = paged_tree_get_named(lib.container, kSettingsTree, view_of(kQueryIndexKey));
    if (!v) return std::unexpected(v.error());
    // Only a value of exactly one byte 1 counts; a missing entry gives false and not an error.
    return *v && **v == Bytes{1};
}

namespace {

TsbStatus update_query_index_with(IndexWriter& w, const StoredRecord& record) {
    const StoredRecord view = record_header_view(record);
    const auto game = uuid_from_text(view.game_id);
    if (!game) return std::unexpected(TsbError::bad_schema("UUID"));
    const StoredRecord header = query_header_of(view);

    // Has to be read before the new header is put further down, since the player counts and the
    // skipped sort keys both depend on the previous state.
    std::optional<StoredRecord> old;
    {
        auto stored = w.get(kQueryHeadersTree, *game);
        if (!stored) return std::unexpected(stored.error());
        if (*stored && !(*stored)->empty()) {
            auto decoded = decode_stored_record(**stored);
            if (!decoded) return std::unexpected(decoded.error());
            old = std::move(*decoded);
        }
    }

    const bool same_players = old && old->purged == view.purged && old->trashed == view.trashed &&
                              old->meta.red == view.meta.red && old->meta.black == view.meta.black;
    // The old record's share is taken out and the new one's added. If red changes from A to B, A
    // loses one and B gains one, while black goes down and up again. Moving a record to the trash
    // only lowers.
    if (!same_players) {
        if (old && counts_player(*old))
            if (auto s = change_player_counts(w, *old, false); !s) return s;
        if (counts_player(view))
            if (auto s = change_player_counts(w, view, true); !s) return s;
    }

    auto blob = encode_stored_record(header);
    if (!blob) return std::unexpected(blob.error());
    // Put even for a purged record, so its header shows the state; the return below then leaves
    // out sort keys and postings.
    if (auto put = w.put(kQueryHeadersTree, *game, *blob); !put) return put;
    if (view.purged) return {};

    const std::uint64_t gen = record_index_gen(view.extra);
    Bytes gen_bytes;
    append_leb128(gen_bytes, gen);
    // The generation is the value stored under each sort key, so an equal key may be skipped only
    // if the generation is unchanged too.
    const bool old_comparable = old && !old->purged && record_index_gen(old->extra) == gen;

    for (int f = 0; f < kSortFieldCount; ++f) {
        for (const bool descending : {false, true}) {
            const auto field = static_cast<SortField>(f);
            auto key = record_sort_key(view, field, descending);
            if (!key) return std::unexpected(key.error());
            if (old_comparable) {
                auto old_key = record_sort_key(*old, field, descending);
                // An old key that cannot be built counts as different, and the new one is written.
                if (old_key && *old_key == *key) continue;
            }
            if (auto put = w.put(descending ? kSortDescTree : kSortAscTree, *key, gen_bytes); !put)
                return put;
        }
    }

    for (const auto& [posting, flags] : record_name_postings(view)) {
        const auto& [kind, text] = posting;
        const auto id = name_id(static_cast<std::uint8_t>(kind), text);
        // Many records can share a name, and the check spares rewriting its entry for each of
        // them. The value is the unfolded text, which the folded key no longer shows.
        if (auto s = put_if_changed(w, kNamesTree, name_key(kind, text, id), view_of(text)); !s) return s;
        Bytes value{flags};
        value.insert(value.end(), gen_bytes.begin(), gen_bytes.end());
        if (auto s = put_if_changed(w, kNameGamesTree, name_game_key(kind, id, *game), value); !s) return s;
    }

    for (const std::uint32_t folder : view.folders) {
        // The folder number goes in big-endian, so the 20-byte keys group by folder: folder 258
        // starts 00 00 01 02, followed by the game id.
        Bytes key{static_cast<std::uint8_t>(folder >> 24), static_cast<std::uint8_t>(folder >> 16),
                  static_cast<std::uint8_t>(folder >> 8), static_cast<std::uint8_t>(folder)};
        key.insert(key.end(), game->begin(), game->end());
        if (auto s = put_if_changed(w, kFolderGamesTree, key, gen_bytes); !s) return s;
    }
    return {};
}

}  // namespace

TsbStatus update_record_query_index(TsbLibrary& lib, const StoredRecord& record) {
    // A bulk writer's records are indexed in one pass when its hold ends; until then each is
    // queued, so a commit the process does not outlive leaves them to the next commit.
    if (lib.hold_positions && lib.hold_query_index) {
        const auto game = uuid_from_text(record.game_id);
        if (!game) return std::unexpected(TsbError::bad_schema("UUID"));
        // Only the id is handed over, so the pass that does the indexing has to read the record
        // again, as update_query_index_of does.
        return hold_record_positions(lib, *game);
    }
    IndexWriter w(lib.container);
    return update_query_index_with(w, record);
}

TsbStatus update_query_index_of(TsbLibrary& lib, const std::set<Uuid>& ids,
                                const std::function<TsbStatus()>& before_writes) {
    // A pass a run of records, so the gathered entries stay a few tens of MB; into an index
    // not made yet (a first import) one run, which writes each tree as its pages in key order
    // instead of rewriting most of its pages run after run.
    bool first = true;
    for (const std::string_view tree : {kQueryHeadersTree, kSortAscTree, kSortDescTree, kNamesTree, kNameGamesTree,
                                        kNameCountsTree, kFolderGamesTree})
        first = first && !lib.container.roots.contains(std::string(tree));
    // With 45,000 records and an existing index, flushes come after 20,000 and 40,000 and once
    // more at the end.
    const std::size_t run = first ? SIZE_MAX : 20'000;
    IndexWriter w(lib.container);
    w.gather();
    // Without a callback there is nothing to call before the first flush, so writing counts as
    // begun.
    bool writing = !before_writes;
    auto flush = [&]() -> TsbStatus {
        if (!writing) {
            // Set before the call, so the callback runs at most once, and before anything is
            // written.
            writing = true;
            if (auto s = before_writes(); !s) return s;
        }
        return w.flush();
    };
    std::size_t in_run = 0;
    // The set holds each id once, which the writer needs: a header gathered in this run would not
    // be read back as the old state.
    for (const Uuid& id : ids) {
        auto stored = get_stored_record(lib.container, uuid_to_text(id));
        if (!stored) return std::unexpected(stored.error());
        // An id without a stored record is passed over and does not count towards the run.
        if (!*stored) continue;
        // An error drops what this run has gathered, while runs already flushed stay in the trees.
        if (auto s = update_query_index_with(w, **stored); !s) return s;
        if (++in_run == run) {
            if (auto s = flush(); !s) return s;
            in_run = 0;
        }
    }
    // Writes the last, partly filled run. It is reached for an empty set too, so before_writes
    // runs even when there is nothing to index.
    return flush();
}

}  // namespace velqa::tsb
