/*
 * Serves a content folder over GET routes: a paged catalog, plain files, the description of a
 * store asset, and the scene, media and object routes, which other functions answer.
 * ContentStore::load reads the JSON files once and checks them, and the later code relies on those
 * checks when it dereferences members. ContentStore::answer then picks the route from the path.
 * The catalog revision and items can change while serving, through bump(), so they are read under
 * the mutex; the folder path is fixed after loading and needs no lock.
 */
#include "content_routes.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "object_routes.hpp"
#include "scene_routes.hpp"
#include "media_routes.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::devservice {

namespace fs = std::filesystem;
using base::Json;

namespace {

// Nullopt means the file could not be opened; an empty file gives an empty string. Binary mode
// keeps the bytes unchanged.
std::optional<std::string> content_read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int content_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A cut or malformed escape makes the whole text invalid rather than being passed through. "%2F"
// becomes 2 * 16 + 15 = 47, a slash. A plus sign stays a plus sign.
std::optional<std::string> percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must exist: with "%4" at i = 0 the test is 2 >= 2, and it is refused.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = content_hex(s[i + 1]), lo = content_hex(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
        // Steps over the two digits; the loop itself steps over the percent sign.
        i += 2;
    }
    return out;
}

// "since=5&after" gives since = "5" and after = "". Only values are decoded, not keys. A pair
// whose value cannot be decoded is left out, as if it had not been sent, and of two equal keys the
// first wins, because emplace does not replace.
std::map<std::string, std::string, std::less<>> query_of(std::string_view query) {
    std::map<std::string, std::string, std::less<>> out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (auto v = percent_decoded(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1)))
            out.emplace(std::string(pair.substr(0, eq)), std::move(*v));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

std::optional<std::uint64_t> decimal_of(std::string_view s) {
    // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum below
    // cannot overflow.
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    return v;
}

// Also used by file() for raw bytes, which then sets its own content type.
RouteAnswer json_answer(std::uint16_t status, std::string body) {
    RouteAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// Compares the extension exactly, so ".PNG" is sent as plain bytes.
std::string_view content_type_of(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".png") return "image/png";
    if (ext == ".json") return "application/json";
    if (ext == ".m3u8") return "application/vnd.apple.mpegurl";
    if (ext == ".ts") return "video/mp2t";
    return "application/octet-stream";
}

// A relative name of plain characters that cannot climb out.
bool content_name_ok(std::string_view name) {
    // Two dots are refused anywhere, even inside a name such as "a..b". A leading slash must be
    // refused as well, because joining an absolute path to a folder would replace the folder.
    if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
    // The percent sign is not in the list and file() does not decode names, so an escaped name is
    // refused rather than interpreted.
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
               c == '-' || c == '_';
    });
}

const Json* member_of(const Json& o, std::string_view key) {
    const auto* obj = o.if_object();
    if (obj == nullptr) return nullptr;
    const auto it = obj->find(key);
    return it == obj->end() ? nullptr : &it->second;
}

// Null for a missing key, a non-object or a value of another type. load() uses it to check each
// item_id, after which other code dereferences the result directly.
const std::string* string_member(const Json& o, std::string_view key) {
    const Json* v = member_of(o, key);
    return v == nullptr ? nullptr : v->if_string();
}

}  // namespace

struct ContentStore::Impl {
    fs::path dir;
    mutable std::mutex mutex;
    std::uint64_t rev = 1;
    bool store_enabled = true;
    std::uint64_t refresh_minutes = 15;
    std::vector<Json> items;  // by item_id
    std::vector<Json> retired;
    std::map<std::string, std::string, std::less<>> asset_folders;  // item id -> folder under the content

    Json item_for(const Json& item, std::string_view self) const {
        Json out = item;
        if (auto* o = out.if_object()) {
            auto it = o->find("cover_url");
            if (it != o->end())
                if (const auto* s = it->second.if_string(); s && s->starts_with("/")) it->second = std::string(self) + *s;
        }
        return out;
    }

    // Chooses the items after the client's position, sorts them and writes one page. `since` must
    // be a decimal number, or the answer is 400; `after` is any text and is only compared with the
    // ids.
    RouteAnswer catalog(const RouteRequest& r, std::string_view query) {
        const auto q = query_of(query);
        std::optional<std::uint64_t> since;
        if (const auto it = q.find("since"); it != q.end()) {
            since = decimal_of(it->second);
            if (!since) return json_answer(400, R"({"error":"bad_since"})");
        }
        const auto after_it = q.find("after");
        const std::optional<std::string> after =
            after_it == q.end() ? std::nullopt : std::optional<std::string>(after_it->second);
        // Held to the end, because `chosen` points into `items`, which bump() changes.
        std::lock_guard lock(mutex);
        // Revision and both query values make up the tag, so every page has its own: revision 7
        // with since=5 and after=b gives "c7-5-b". The "n" keeps a request without `since` apart
        // from since=0.
        const std::string etag = "\"c" + std::to_string(rev) + "-" + (since ? std::to_string(*since) : "n") + "-" +
                                 after.value_or("") + "\"";
        // An exact comparison with the one tag; any other header value gets the full answer.
        if (!r.if_none_match.empty() && r.if_none_match == etag) {
            RouteAnswer a = json_answer(304, "");
            a.headers.emplace_back("ETag", etag);
            return a;
        }
        // Items in (rev, item_id) order; a cursor names the last one a page held, so a page
        // continues after it and since = N with the greatest id asks for revisions above N.
        const auto item_rev = [](const Json& it) -> std::uint64_t {
            // load() has already refused items that are not objects, so this cannot be null. An
            // item without a revision counts as 0.
            const auto& o = *it.if_object();
            const auto rv = o.find("rev");
            return rv != o.end() && rv->second.if_uint() ? *rv->second.if_uint() : 0;
        };
        std::vector<const Json*> chosen;
        for (const Json& it : items) {
            const std::uint64_t rv = item_rev(it);
            const std::uint64_t from = since.value_or(0);
            if (since && rv < from) continue;
            // With since=5 and after=b, item c at revision 5 is taken, b is not, and every item at
            // revision 6 is. With since=5 alone, all of revision 5 is left out. With neither,
            // everything is taken.
            if ((since || after) && rv == from && !(after && *string_member(it, "item_id") > *after)) continue;
            chosen.push_back(&it);
        }
        // Must be stable: `items` is sorted by item_id, and keeping that order among equal
        // revisions is what makes the (rev, item_id) order the cursor depends on.
        std::stable_sort(chosen.begin(), chosen.end(),
                         [&](const Json* a, const Json* b) { return item_rev(*a) < item_rev(*b); });
        base::JsonWriter w;
        w.begin_object();
        w.key("rev"), w.uint64(rev);
        w.key("store_enabled"), w.boolean(store_enabled);
        w.key("refresh_minutes"), w.uint64(refresh_minutes);
        w.key("items");
        w.begin_array();
        const std::size_t n = std::min(chosen.size(), kCatalogPageItems);
        for (std::size_t i = 0; i < n; ++i) w.value(item_for(*chosen[i], r.self_address));
        w.end_array();
        w.key("retired_ids");
        w.begin_array();
        // Every page names them: an incremental fetch must learn of them too, and naming a
        // retired id again changes nothing for the client.
        for (const Json& id : retired) w.value(id);
        w.end_array();
        w.key("next");
        // Null marks the last page. Otherwise the client sends both values back: a page ending
        // with item c of revision 5 gives since 5 and after c. At least one item must fit on a
        // page, or n - 1 would wrap.
        if (chosen.size() > n) {
            w.begin_object();
            w.key("since"), w.uint64(item_rev(*chosen[n - 1]));
            w.key("after"), w.string(*string_member(*chosen[n - 1], "item_id"));
            w.end_object();
        } else {
            w.null();
        }
        w.end_object();
        RouteAnswer a = json_answer(200, w.take());
        a.headers.emplace_back("ETag", etag);
        return a;
    }

    // Uses only the fixed folder path and so takes no lock. The file is read anew for each
    // request, so edits show at once.
    RouteAnswer file(std::string_view name) const {
        if (!content_name_ok(name)) return json_answer(404, R"({"error":"not_found"})");
        const fs::path p = dir / std::string(name);
        std::error_code ec;
        // symlink_status looks at the entry itself, so a name that ends in a link gets 404, as do
        // a folder and a missing file.
        if (!fs::is_regular_file(fs::symlink_status(p, ec))) return json_answer(404, R"({"error":"not_found"})");
        auto bytes = content_read_file(p);
        if (!bytes) return json_answer(500, R"({"error":"unreadable"})");
        RouteAnswer a = json_answer(200, std::move(*bytes));
        a.content_type = std::string(content_type_of(p));
        return a;
    }

    // Describes the asset in one of two ways: a single file if store_asset_facts finds one,
    // otherwise a list of chunks with their total length and hash. If neither is found, the answer
    // is still 200 but has only the id, folder and mirror.
    RouteAnswer open_asset(std::string_view id, std::string_view self) {
        std::lock_guard lock(mutex);
        const auto it = asset_folders.find(id);
        if (it == asset_folders.end()) return json_answer(404, R"({"error":"unknown_item"})");
        base::JsonWriter w;
        w.begin_object();
        w.key("item_id"), w.string(id);
        w.key("folder"), w.string(it->second);
        w.key("mirrors");
        w.begin_array();
        // Points back to this service's own /files/ route. The closing slash lets the client
        // append a file name.
        w.string(std::string(self) + "/files/" + it->second + "/");
        w.end_array();
        if (const auto facts = store_asset_facts(dir, it->second)) {
            w.key("revision"), w.uint64(facts->revision);
            w.key("file"), w.string(facts->file);
        } else if (const auto object = store_asset_chunks(dir, it->second)) {
            w.key("revision"), w.uint64(object->revision);
            w.key("chunks");
            w.begin_array();
            for (const auto& [name, length] : object->chunks) {
                w.begin_object();
                w.key("name"), w.string(name);
                w.key("length"), w.uint64(length);
                w.end_object();
            }
            w.end_array();
            w.key("total"), w.uint64(object->total);
            w.key("sha256"), w.string(object->sha256);
        }
        w.end_object();
        return json_answer(200, w.take());
    }
};

ContentStore::ContentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as unique_ptr needs in order to destroy it.
ContentStore::~ContentStore() = default;

// Reads catalog.json, which must exist and have an items array, and assets.json, which may be
// missing. An error returns no store at all, never a half-filled one.
std::expected<std::unique_ptr<ContentStore>, std::string> ContentStore::load(const fs::path& dir) {
    auto impl = std::make_unique<Impl>();
    impl->dir = dir;
    // Without a folder the store is valid but empty, and answer() declines every request.
    if (dir.empty()) return std::unique_ptr<ContentStore>(new ContentStore(std::move(impl)));
    const auto text = content_read_file(dir / "catalog.json");
    if (!text) return std::unexpected("không đọc được " + (dir / "catalog.json").string());
    const auto doc = base::parse_json(*text);
    const auto* o = doc ? doc->if_object() : nullptr;
    if (o == nullptr) return std::unexpected("catalog.json không phải đối tượng JSON");
    const auto member = [&](std::string_view k) -> const Json* {
        const auto it = o->find(k);
        return it == o->end() ? nullptr : &it->second;
    };
    // Absent or wrongly typed settings keep the defaults in Impl, so only `items` is required.
    if (const Json* v = member("rev"); v && v->if_uint()) impl->rev = *v->if_uint();
    if (const Json* v = member("store_enabled"); v && v->if_bool()) impl->store_enabled = *v->if_bool();
    if (const Json* v = member("refresh_minutes"); v && v->if_uint()) impl->refresh_minutes = *v->if_uint();
    if (const Json* v = member("retired_ids"); v && v->if_array()) impl->retired = *v->if_array();
    const Json* items = member("items");
    if (items == nullptr || !items->if_array()) return std::unexpected("catalog.json thiếu items");
    for (const Json& it : *items->if_array()) {
        // This also refuses an item that is not an object. The sort below, the catalog and its
        // cursor all dereference item_id without another check.
        if (!string_member(it, "item_id")) return std::unexpected("catalog.json có mục không có item_id");
        impl->items.push_back(it);
    }
    // The order the catalog's stable sort builds on.
    std::sort(impl->items.begin(), impl->items.end(),
              [](const Json& a, const Json& b) { return *string_member(a, "item_id") < *string_member(b, "item_id"); });
    // A missing file only means there are no assets to open, but one that is not a JSON object is
    // an error. An entry with an unsuitable folder name is dropped, and opening it later gives
    // "unknown_item".
    if (const auto assets = content_read_file(dir / "assets.json")) {
        const auto a = base::parse_json(*assets);
        if (!a || !a->if_object()) return std::unexpected("assets.json không phải đối tượng JSON");
        for (const auto& [id, folder] : *a->if_object())
            if (const auto* s = folder.if_string(); s && content_name_ok(*s)) impl->asset_folders.emplace(id, *s);
    }
    return std::unique_ptr<ContentStore>(new ContentStore(std::move(impl)));
}

std::uint64_t ContentStore::revision() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rev;
}

// Imitates a content change in memory: the revision rises and one item takes the new number, so a
// client asking with the previous revision gets that item. The files on disk are not touched.
std::uint64_t ContentStore::bump() {
    std::lock_guard lock(impl_->mutex);
    const std::uint64_t rev = ++impl_->rev;
    if (!impl_->items.empty()) {
        // Moves through the items in turn: with three of them, revision 2 marks index 2, revision
        // 3 index 0 and revision 4 index 1.
        Json& item = impl_->items[rev % impl_->items.size()];
        if (auto* o = item.if_object()) o->insert_or_assign("rev", Json(rev));
    }
    return rev;
}

// Nullopt means the request is not for this store, which is also the result of any method but GET
// on these paths. The query is split off first, so the routes compare the bare path; only the
// catalog reads the query.
std::optional<RouteAnswer> ContentStore::answer(const RouteRequest& r) {
    const std::size_t qpos = r.target.find('?');
    const std::string_view path = r.target.substr(0, qpos);
    const std::string_view query = qpos == std::string_view::npos ? std::string_view() : r.target.substr(qpos + 1);
    if (impl_->dir.empty()) return std::nullopt;
    if (path == "/v1/catalog" && r.method == "GET") return impl_->catalog(r, query);
    if (path.starts_with("/files/") && r.method == "GET") return impl_->file(path.substr(7));
    if (path.starts_with(kSceneReleaseRoute) && r.method == "GET") return answer_scene_release(impl_->dir, path);
    if (path.starts_with("/v1/media/") && r.method == "GET") return answer_media(impl_->dir, path);
    if (path.starts_with(kStoreObjectRoute) && r.method == "GET") return answer_store_object(impl_->dir, path);
    constexpr std::string_view kAssets = "/v1/store/assets/";
    if (path.starts_with(kAssets) && path.ends_with("/open") && r.method == "GET") {
        // The 5 is the length of "/open". For "/v1/store/assets/abc/open" the length is 25 - 17 -
        // 5 = 3, giving "abc".
        const std::string_view id = path.substr(kAssets.size(), path.size() - kAssets.size() - 5);
        // An empty id or one with a slash inside is not an asset and falls through to nullopt.
        if (!id.empty() && id.find('/') == std::string_view::npos) return impl_->open_asset(id, r.self_address);
    }
    return std::nullopt;
}

}  // namespace velqa::devservice
