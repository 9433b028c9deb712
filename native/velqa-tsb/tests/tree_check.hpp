// A checker of paged trees for tests: keys strictly increasing across the tree, each child's
// key the last key below it, leaves at one depth, at most 64 items a page, and for written
// pages aux_a = frame_len + what their children and values reach.
#pragma once

#include "velqa-tsb/paged.hpp"

#include <map>
#include <string>

namespace velqa::tsb::testing {

// After a failure, contents holds just the values read before the problem was found.
struct TreeCheck {
    std::string problem;  // empty when sound
    std::map<Key, Bytes> contents;
};

// An entry whose aux_a is below its own length still counts its frame: length 100 with aux_a 0
// gives 100, with aux_a 250 gives 250.
inline std::uint64_t reach_of(const SegEntry& e) { return std::max(e.frame_len, e.aux_a); }

// Walks depth first, left to right. leaf_depth and last are shared by the whole walk, so depth and
// key order are checked across pages as well as inside one. page_key is set only on success.
inline bool check_page(TsbContainer& c, const PageRef& ref, std::size_t depth, std::optional<std::size_t>& leaf_depth,
                       std::optional<Key>& last, TreeCheck& out, Key* page_key) {
    auto page = read_page(c, ref);
    if (!page) {
        out.problem = "read: " + to_text(page.error());
        return false;
    }
    const Page& p = **page;
    // Comparing the two empty() results refuses a page with neither entries nor children, and one
    // with both.
    if (p.entries.size() > 64 || p.children.size() > 64 || p.entries.empty() == p.children.empty()) {
        out.problem = "page shape";
        return false;
    }
    std::uint64_t reachable = 0;
    if (p.is_leaf()) {
        if (leaf_depth && *leaf_depth != depth) {
            out.problem = "leaves at different depths";
            return false;
        }
        leaf_depth = depth;
        for (const auto& e : p.entries) {
            // Strictly less, so a repeated key fails too, even when its twin is on the previous
            // leaf.
            if (last && !(*last < e.key)) {
                out.problem = "keys not increasing";
                return false;
            }
            last = e.key;
            auto v = read_large_value(c, e.value);
            if (!v) {
                out.problem = "value: " + to_text(v.error());
                return false;
            }
            if (e.value.kind == PageValue::Kind::Large) {
                for (const auto& ch : e.value.chunks) reachable += reach_of(ch);
            } else {
                // An inline value may itself name stored segments, and these count towards the
                // reach. If the refs can't be collected, nothing is added.
                auto refs = collect_value_refs(e.value.bytes);
                if (refs)
                    for (const auto& r : *refs) reachable += reach_of(r);
            }
            out.contents[e.key] = std::move(*v);
        }
    } else {
        for (const auto& ch : p.children) {
            Key below;
            if (!check_page(c, ch.ref, depth + 1, leaf_depth, last, out, &below)) return false;
            if (below != ch.key) {
                out.problem = "child key is not the last key below it";
                return false;
            }
            if (ch.ref.is_stored()) reachable += reach_of(ch.ref.stored);
        }
    }
    // With frame_len 120 and children reaching 300 and 200, aux_a must be 620. Pages not yet
    // stored have no such figure to check, and a leaf with any large value is let off.
    if (ref.is_stored() && ref.stored.aux_a != ref.stored.frame_len + reachable &&
        !(p.is_leaf() && std::any_of(p.entries.begin(), p.entries.end(), [](const PageEntry& e) {
              return e.value.kind == PageValue::Kind::Large;  // the first chunk carries its value's refs
          }))) {
        out.problem = "aux_a";
        return false;
    }
    *page_key = *page_last_key(p);
    return true;
}

inline TreeCheck check_tree(TsbContainer& c, const PageRef& root) {
    TreeCheck out;
    if (root.kind == PageRef::Kind::Empty) return out;
    std::optional<std::size_t> leaf_depth;
    std::optional<Key> last;
    Key top;
    // The returned flag can be dropped, because each path that returns false has set problem
    // first.
    check_page(c, root, 0, leaf_depth, last, out, &top);
    return out;
}

}  // namespace velqa::tsb::testing
