#include "velqa-tsb/folders.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/folders_format.hpp"

#include <set>
#include <utility>

namespace velqa::tsb {
namespace {

namespace ff = folders_format;

#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

#define TRY_STATUS(expr)                      \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

TsbError bad(const char* m) { return TsbError::bad_schema(m); }

TsbStatus read_collection(ByteReader& r, Collection& c) {
    TRY_ASSIGN(author, r.read_string());
    c.author = std::move(author);
    TRY_ASSIGN(tags, r.read_count(1));
    for (std::uint64_t i = 0; i < tags; ++i) {
        TRY_ASSIGN(tag, r.read_string());
        c.tags.push_back(std::move(tag));
    }
    TRY_ASSIGN(cover, r.read_u8());
    if (cover > ff::kMaxCover) return std::unexpected(bad("bìa tập"));
    c.cover = cover;
    TRY_ASSIGN(items, r.read_count(16));
    if (items > ff::kMaxItems) return std::unexpected(TsbError::limit("quá nhiều bài trong tập"));
    std::set<Uuid> seen;
    c.items.reserve(static_cast<std::size_t>(items));
    for (std::uint64_t i = 0; i < items; ++i) {
        TRY_ASSIGN(raw, r.read_bytes_exact(16));
        Uuid id{};
        std::copy(raw.begin(), raw.end(), id.begin());
        if (!seen.insert(id).second) return std::unexpected(bad("bài trùng trong tập"));
        c.items.push_back(id);
    }
    TRY_ASSIGN(sections, r.read_count(2));
    if (sections > ff::kMaxSections) return std::unexpected(TsbError::limit("quá nhiều chương"));
    for (std::uint64_t i = 0; i < sections; ++i) {
        TRY_ASSIGN(title, r.read_string());
        TRY_ASSIGN(start, r.read_varint_u64());
        if (start > ff::kAllocatorEnd) return std::unexpected(bad("mốc chương"));
        if (start >= items || (!c.sections.empty() && start <= c.sections.back().start))
            return std::unexpected(bad("mốc chương không tăng / vượt số bài"));
        c.sections.push_back(Section{std::move(title), static_cast<std::uint32_t>(start)});
    }
    return {};
}

TsbResult<Folder> read_folder(ByteReader& r) {
    Folder f;
    TRY_ASSIGN(id, r.read_varint_u64());
    if (id == 0 || id > ff::kAllocatorEnd) return std::unexpected(bad("folder_id"));
    f.id = static_cast<std::uint32_t>(id);
    TRY_ASSIGN(parent, r.read_varint_u64());
    if (parent > ff::kAllocatorEnd) return std::unexpected(bad("parent_id"));
    f.parent = static_cast<std::uint32_t>(parent);
    TRY_ASSIGN(flags, r.read_u8());
    if (flags > ff::kFlagCollection) return std::unexpected(bad("cờ thư mục dự trữ"));
    f.smart = (flags & ff::kFlagSmart) != 0;
    TRY_ASSIGN(order, r.read_zigzag_i64());
    f.order = order;
    for (std::string* text : {&f.name, &f.icon}) {
        TRY_ASSIGN(s, r.read_string());
        *text = std::move(s);
    }
    TRY_ASSIGN(color, r.read_u32_le());
    f.color = color;
    for (std::string* text : {&f.note, &f.query}) {
        TRY_ASSIGN(s, r.read_string());
        *text = std::move(s);
    }
    TRY_ASSIGN(pairs, r.read_count(2));
    for (std::uint64_t i = 0; i < pairs; ++i) {
        TRY_ASSIGN(key, r.read_string());
        TRY_ASSIGN(value, r.read_string());
        f.provenance.insert_or_assign(std::move(key), std::move(value));
    }
    if (flags == ff::kFlagCollection) {
        f.collection.emplace();
        TRY_STATUS(read_collection(r, *f.collection));
    }
    if (f.name.empty()) return std::unexpected(bad("thư mục trùng id hoặc tên rỗng"));
    return f;
}

TsbStatus check_tree(const std::map<std::uint32_t, Folder>& folders) {
    std::set<std::pair<std::uint32_t, std::string>> names;
    for (const auto& [id, f] : folders) {
        if (f.parent != 0) {
            const auto p = folders.find(f.parent);
            if (p == folders.end() || p->second.smart || p->second.collection)
                return std::unexpected(bad("thư mục cha không hợp lệ"));
        }
        // Bounded walk: a cycle stops at the cap like a chain that is too deep.
        int depth = 1;
        for (auto up = folders.find(f.parent); up != folders.end() && depth < ff::kMaxDepth + 2;
             up = folders.find(up->second.parent))
            ++depth;
        if (depth > ff::kMaxDepth) return std::unexpected(bad("cây thư mục có chu trình hoặc quá sâu"));
        if (!names.emplace(f.parent, f.name).second) return std::unexpected(bad("trùng tên thư mục cùng cấp"));
    }
    return {};
}

}  // namespace

TsbResult<FolderSet> decode_v1_folders_frame(ByteView bytes) {
    ByteReader r(bytes);
    TRY_ASSIGN(n, r.read_count(ff::kFolderMinBytes));
    if (n > ff::kMaxFolders) return std::unexpected(TsbError::limit("quá nhiều thư mục"));
    FolderSet set;
    std::uint64_t next = 1;
    for (std::uint64_t i = 0; i < n; ++i) {
        TRY_ASSIGN(f, read_folder(r));
        const std::uint32_t id = f.id;
        if (!set.folders.emplace(id, std::move(f)).second)
            return std::unexpected(bad("thư mục trùng id hoặc tên rỗng"));
        if (id == ff::kAllocatorEnd) return std::unexpected(TsbError::limit("folder allocator exhausted"));
        next = std::max<std::uint64_t>(next, std::uint64_t{id} + 1);
    }
    TRY_STATUS(r.expect_end());
    TRY_STATUS(check_tree(set.folders));
    set.next_id = static_cast<std::uint32_t>(next);
    return set;
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
