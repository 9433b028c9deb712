/*
 * Measures where a library file's bytes go and prints them by tree, by group of trees and by
 * record field. A walk starts at the container's roots and follows child pages, the chunks of
 * large values and the references nested inside decoded values, adding to one Share per tree name.
 * Frame offsets already met are remembered across the whole walk, so shared frames count once. On
 * the way, pages are compressed again in memory to estimate other storage forms. The tables are
 * printed only after the whole walk has succeeded, since the totals and the unreached rest depend
 * on it.
 */
#include "sizes_cmd.hpp"

#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/frame_format.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"

#include <fmt/format.h>

#include <zlib.h>

#include <charconv>
#include <map>
#include <set>
#include <string_view>

namespace velqa::tsb {

namespace {

using velqa::base::Json;

// What the library's trees hold, by the share of the file a reader pays for.
std::string_view group_of(std::string_view tree) {
    // Exact names are tested, so a new tree lands in "other trees" until it is added here. The
    // results are string literals, which lets the caller keep them as string_view map keys.
    if (tree == "records") return "game records";
    if (tree == "records/$node") return "node trees";
    if (tree == "positions") return "position index and postings";
    if (tree == "query_headers" || tree == "names" || tree == "name_counts" || tree == "name_games" ||
        tree == "sort_asc" || tree == "sort_desc")
        return "headers and their indexes";
    if (tree == "record_order" || tree == "record_hash" || tree == "content_hash" || tree == "mainline_hash" ||
        tree == "aliases")
        return "record order and identity";
    if (tree.starts_with("folder")) return "folder pages";
    // The chunks' tree reaches the frames that hold the kept files' bytes.
    if (tree == "sources" || tree.starts_with("sources/") || tree == "source_chunks") return "kept sources";
    return "other trees";
}

// A frame's length for this payload compressed at `level`, stored plain when that is smaller.
std::uint64_t frame_at_level(ByteView plain, int level) {
    z_stream z{};
    // The negative window size asks zlib for raw deflate, with no header or checksum. If zlib
    // cannot start, the payload is counted as stored plain.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return plain.size() + frame_format::kOverhead;
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can complete
    // the stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(plain.size())));
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    const std::uint64_t n = z.total_out;
    deflateEnd(&z);
    // A 1000-byte payload that deflates to 1200 bytes counts as 1000 plus the overhead, and one
    // that deflates to 400 counts as 400 plus the overhead.
    return (done ? std::min<std::uint64_t>(n, plain.size()) : plain.size()) + frame_format::kOverhead;
}

// Turns a decimal string into a number and a missing or null link into null. The whole string must
// parse: "12" becomes 12, while "12a", an empty string or a number too large for 64 bits comes
// back unchanged, as does any value that is not a string.
Json count_or_null(const Json* v) {
    if (v == nullptr || v->is_null()) return nullptr;
    std::uint64_t n = 0;
    if (const auto* s = v->if_string())
        if (auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
            ec == std::errc() && end == s->data() + s->size())
            return n;
    return *v;
}

// A node value rewritten as [ordinal, parent, first_child, next_sibling, value] with numbers;
// none when it is not a node object or the node reader would not read it back the same.
std::optional<Bytes> node_in_array_form(ByteView stored) {
    auto v = decode_stored_value(stored);
    if (!v) return std::nullopt;
    const auto* o = v->if_object();
    if (o == nullptr) return std::nullopt;
    const auto at = [&](const char* name) -> const Json* {
        auto it = o->find(name);
        return it == o->end() ? nullptr : &it->second;
    };
    // Ordinal and value are required, while absent links simply become null in the array.
    if (at("ordinal") == nullptr || at("value") == nullptr) return std::nullopt;
    velqa::base::JsonArray a{count_or_null(at("ordinal")), count_or_null(at("parent")),
                             count_or_null(at("first_child")), count_or_null(at("next_sibling")), *at("value")};
    // Diagnostics take a sixth place only when there are some, so most of the saving on plain
    // nodes is not lost to an empty array.
    if (const Json* d = at("diagnostics"); d != nullptr && d->if_array() != nullptr && !d->if_array()->empty())
        a.push_back(*d);
    auto blob = tbv_encode_blob(Json(std::move(a)));
    if (!blob) return std::nullopt;
    // Both forms go through the node reader and must compare equal, so the estimate counts no
    // rewriting that would change a node.
    auto before = decode_flat_node(stored);
    auto after = decode_flat_node(*blob);
    if (!before || !after || !(*before == *after)) return std::nullopt;
    return std::move(*blob);
}

// Totals for one tree, or for a group of trees. The frame, level9 and array_form sums cover pages
// alone, so chunk_bytes must be added to either estimate before it is compared with stored().
struct Share {
    std::uint64_t pages = 0, frame_bytes = 0, plain_bytes = 0;
    std::uint64_t entries = 0, key_bytes = 0, value_bytes = 0;
    std::uint64_t chunks = 0, chunk_bytes = 0;
    // What the pages would take deflated at level 9, and node pages with their nodes in the
    // array form readers accept (numbers for the links, no empty diagnostics), at level 6.
    std::uint64_t level9 = 0, array_form = 0;
    std::uint64_t stored() const { return frame_bytes + chunk_bytes; }
};

// Carries the totals through a recursion in which page reads a page and hands its values to refs,
// and refs calls page or chunk for each reference found. It is built with positional braces, so
// the order of its fields matters.
struct Walk {
    TsbContainer& c;
    std::map<std::string, Share> trees;
    // Bytes of the records' top-level fields as each would be stored alone.
    std::map<std::string, std::uint64_t> record_fields;
    std::set<std::uint64_t> seen;  // frame offsets counted once

    TsbStatus chunk(const SegEntry& e, Share& s) {
        // A chunk shared by several values is charged to the first tree that reaches it.
        if (!seen.insert(e.offset).second) return {};
        ++s.chunks;
        s.chunk_bytes += e.frame_len;
        return {};
    }

    TsbStatus refs(const Json& v, const std::string& tree, std::size_t depth) {
        // The depth is passed on between refs and page, so the limit of 64 bounds both kinds of
        // nesting together.
        if (depth > 64) return std::unexpected(TsbError::bad_schema("reference cycle/depth"));
        if (const auto* arr = v.if_array()) {
            for (const auto& el : *arr)
                if (auto r = refs(el, tree, depth + 1); !r) return r;
            return {};
        }
        const auto* obj = v.if_object();
        if (obj == nullptr) return {};
        for (const auto& [name, el] : *obj) {
            if (name == "$tsb_page" || name == "$tsb_blob") {
                auto e = decode_seg_entry_json(el);
                if (!e) return std::unexpected(e.error());
                // Pages referenced from a value in "records" are counted under "records/$node".
                // Deeper ones keep that name, so all levels share one row.
                const std::string below = tree.ends_with("/$node") ? tree : tree + "/$node";
                // A page reference opens a subtree to walk, whereas a blob counts as a single
                // frame for the tree that refers to it and is not read.
                auto r = name == "$tsb_page" ? page(PageRef::of_stored(*e), below, depth + 1) : chunk(*e, trees[tree]);
                if (!r) return r;
            } else if (auto r = refs(el, tree, depth + 1); !r) {
                return r;
            }
        }
        return {};
    }

    TsbStatus page(const PageRef& ref, const std::string& tree, std::size_t depth) {
        if (!ref.is_stored()) return {};
        if (depth > 64) return std::unexpected(TsbError::bad_schema("page cycle"));
        // This stops double counting and also ends any loop of pages. It comes before the read, so
        // a page met again costs no input or compression.
        if (!seen.insert(ref.stored.offset).second) return {};
        auto frame = read_frame_at(c, ref.stored);
        if (!frame) return std::unexpected(frame.error());
        auto p = decode_page(frame->payload);
        if (!p) return std::unexpected(p.error());
        // The reference is held while the recursion below may add trees, which is sound because
        // std::map never moves its elements.
        Share& s = trees[tree];
        ++s.pages;
        s.frame_bytes += ref.stored.frame_len;
        s.plain_bytes += frame->payload.size();
        s.level9 += frame_at_level(frame->payload, 9);
        if (tree.ends_with("/$node") && p->is_leaf()) {
            // The rewriting is done on a copy, since the loops below still need the page as it was
            // stored.
            Page shorter = *p;
            for (auto& en : shorter.entries)
                if (en.value.kind == PageValue::Kind::Inline)
                    if (auto b = node_in_array_form(en.value.bytes)) en.value.bytes = std::move(*b);
            s.array_form += frame_at_level(encode_page(shorter), 6);
        } else {
            // Other pages keep their stored length, so this column differs from the stored one
            // only through node leaves.
            s.array_form += ref.stored.frame_len;
        }
        for (const auto& ch : p->children)
            if (auto r = page(ch.ref, tree, depth + 1); !r) return r;
        for (const auto& en : p->entries) {
            ++s.entries;
            s.key_bytes += en.key.size();
            if (en.value.kind == PageValue::Kind::Large) {
                // The full length is added for each entry, even when its chunks were already
                // counted elsewhere.
                s.value_bytes += en.value.length;
                for (const auto& ce : en.value.chunks)
                    if (auto r = chunk(ce, s); !r) return r;
            } else {
                s.value_bytes += en.value.bytes.size();
            }
            // Inline values without references need no decoding, except in "records", where each
            // value is decoded for the field sizes.
            if (en.value.kind == PageValue::Kind::Inline && !en.value.holds_refs && tree != "records") continue;
            auto bytes = read_large_value(c, en.value);
            if (!bytes) return std::unexpected(bytes.error());
            if (!may_hold_refs(*bytes) && tree != "records") continue;
            auto v = decode_stored_value(*bytes);
            // A value that does not decode is passed over without an error; its size is already in
            // the totals.
            if (!v) continue;
            if (tree == "records")
                if (const auto* obj = v->if_object())
                    for (const auto& [name, el] : *obj)
                        if (auto one = tbv_encode_blob(el)) record_fields[name] += name.size() + one->size() - 2;
            if (auto r = refs(*v, tree, depth + 1); !r) return r;
        }
        return {};
    }
};

// A library without games gives 0.0 rather than a division by zero.
double per(std::uint64_t bytes, std::uint64_t games) { return games ? static_cast<double>(bytes) / games : 0.0; }

}  // namespace

int print_library_sizes(TsbContainer& c, std::uint64_t file_len) {
    Walk w{c, {}, {}, {}};
    // Each root's name becomes the name of its tree. The first error ends the command before any
    // table is printed.
    for (const auto& [name, ref] : c.roots)
        if (auto r = w.page(ref, name, 0); !r) {
            fmt::print(stderr, "[tsb] lỗi: {} ({})\n", to_text(r.error()), name);
            return 1;
        }
    std::uint64_t segments = 0;
    for (const auto& e : c.manifest.segments) segments += e.frame_len;
    // Trashed records still take up space, so the averages are spread over them too.
    const std::uint64_t games = c.manifest.live_records + c.manifest.trashed_records;
    // The walk does not visit these bytes, so they are added up front to keep them out of the
    // unreached rest.
    std::uint64_t reached = 4224 + segments;
    std::map<std::string_view, Share> groups;
    fmt::print("file: {} bytes, {} games, {:.0f} bytes a game\n\n", file_len, games, per(file_len, games));
    fmt::print("{:<28} {:>7} {:>12} {:>12} {:>9} {:>11} {:>12} {:>8} {:>10}\n", "tree", "pages", "stored", "plain",
               "entries", "key bytes", "value bytes", "chunks", "a game");
    for (const auto& [name, s] : w.trees) {
        fmt::print("{:<28} {:>7} {:>12} {:>12} {:>9} {:>11} {:>12} {:>8} {:>10.1f}\n", name, s.pages, s.stored(),
                   s.plain_bytes, s.entries, s.key_bytes, s.value_bytes, s.chunks, per(s.stored(), games));
        // Entry, key and value counts are not summed here because the group table does not show
        // them.
        Share& g = groups[group_of(name)];
        g.pages += s.pages;
        g.frame_bytes += s.frame_bytes;
        g.plain_bytes += s.plain_bytes;
        g.chunk_bytes += s.chunk_bytes;
        g.level9 += s.level9;
        g.array_form += s.array_form;
        reached += s.stored();
    }
    fmt::print("\n{:<30} {:>12} {:>6} {:>10} {:>12} {:>10} {:>10}\n", "held by", "stored", "share", "a game",
               "inflated", "level 9", "arrays");
    const auto row = [&](std::string_view name, std::uint64_t stored, std::uint64_t plain, std::uint64_t l9,
                         std::uint64_t arrays) {
        fmt::print("{:<30} {:>12} {:>5.1f}% {:>10.1f} {:>12} {:>10.1f} {:>10.1f}\n", name, stored,
                   file_len ? 100.0 * static_cast<double>(stored) / static_cast<double>(file_len) : 0.0,
                   per(stored, games), plain, per(l9, games), per(arrays, games));
    };
    std::uint64_t l9 = 0, arrays = 0;
    for (const auto& [name, g] : groups) {
        // Chunks are not compressed again, so they enter both estimates at their stored size: 800
        // at level 9 plus 200 in chunks gives 1000.
        row(name, g.stored(), g.plain_bytes, g.level9 + g.chunk_bytes, g.array_form + g.chunk_bytes);
        l9 += g.level9 + g.chunk_bytes;
        arrays += g.array_form + g.chunk_bytes;
    }
    // A paged library keeps no dictionaries: its pages are compressed each on its own.
    row("dictionaries", 0, 0, 0, 0);
    row("prologue and manifest frames", 4224 + segments, 0, 4224 + segments, 4224 + segments);
    // With 10000 bytes in the file and 9000 reached, 1000 are left. The test keeps the unsigned
    // subtraction from wrapping when more was counted than the file holds.
    const std::uint64_t rest = file_len > reached ? file_len - reached : 0;
    row("commits and free space", rest, 0, rest, rest);
    // Both estimated totals add the same fixed part and rest, so they differ from the real average
    // only by what the pages would save or cost.
    fmt::print("{:<30} {:>12} {:>6} {:>10.1f} {:>12} {:>10.1f} {:>10.1f}\n", "all", file_len, "", per(file_len, games),
               "", per(l9 + 4224 + segments + rest, games), per(arrays + 4224 + segments + rest, games));
    // Stays empty when no record decoded to an object, and the section is then left out.
    if (!w.record_fields.empty()) {
        fmt::print("\nrecord fields (uncompressed, summed over the records)\n");
        for (const auto& [name, bytes] : w.record_fields)
            fmt::print("  {:<26} {:>12} {:>10.1f}\n", name, bytes, per(bytes, games));
    }
    return 0;
}

}  // namespace velqa::tsb
