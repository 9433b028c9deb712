/*
 * Turns the JSON text of a fault script into a list of Fault values, or into an error string if
 * any part of it is unacceptable. The text must be one array of objects. Each object has its keys
 * checked against a fixed list and is then copied key by key into a fresh Fault, where an absent
 * key leaves the default in place. Mistakes inside an object are noted in one string and reported
 * once the object has been read, so a caller gets the full list or no list.
 */
#include "dev_service.hpp"

#include "velqa-base/json_reader.hpp"

namespace velqa::devservice {

std::expected<std::vector<Fault>, std::string> parse_fault_script(std::string_view text) {
    base::JsonReader reader(text);
    auto doc = reader.read_value();
    if (!doc) return std::unexpected(doc.error().text());
    if (auto end = reader.finish(); !end) return std::unexpected(end.error().text());
    const auto* list = doc->if_array();
    if (list == nullptr) return std::unexpected("kịch bản lỗi phải là một mảng");
    std::vector<Fault> out;
    for (const auto& item : *list) {
        const auto* o = item.if_object();
        if (o == nullptr) return std::unexpected("mỗi lỗi phải là một đối tượng");
        Fault f;
        // Holds the latest offending key, and a later mistake overwrites an earlier one:
        // {"foo":1,"skip":"x"} is reported as "skip".
        std::string bad;
        auto text_of = [&](std::string_view k, auto set) {
            if (auto it = o->find(k); it != o->end()) {
                if (const auto* s = it->second.if_string()) set(*s); else bad = k;
            }
        };
        auto uint_of = [&](std::string_view k, auto set) {
            if (auto it = o->find(k); it != o->end()) {
                if (const auto* n = it->second.if_uint()) set(*n); else bad = k;
            }
        };
        auto bool_of = [&](std::string_view k, bool& b) {
            if (auto it = o->find(k); it != o->end()) {
                if (const auto* v = it->second.if_bool()) b = *v; else bad = k;
            }
        };
        // The lookups below ignore keys they don't ask for, so without this pass a misspelt
        // "stauts" would silently do nothing. A new key has to be added to this list as well as
        // read below.
        for (const auto& [k, v] : *o) {
            static const char* known[] = {"method", "path", "skip", "count", "status", "headers", "body", "body_bytes",
                                          "delay_ms", "stall", "early_close", "redirect", "content_length",
                                          "clock_offset_ms"};
            if (std::find(std::begin(known), std::end(known), k) == std::end(known)) bad = k;
        }
        text_of("method", [&](const std::string& s) { f.method = s; });
        text_of("path", [&](const std::string& s) { f.path = s; });
        uint_of("skip", [&](std::uint64_t n) { f.skip = std::uint32_t(n); });
        uint_of("count", [&](std::uint64_t n) { f.count = std::uint32_t(n); });
        uint_of("status", [&](std::uint64_t n) { f.status = std::uint16_t(n); });
        text_of("body", [&](const std::string& s) { f.body = s; });
        uint_of("body_bytes", [&](std::uint64_t n) { f.body_bytes = n; });
        uint_of("delay_ms", [&](std::uint64_t n) { f.delay = std::chrono::milliseconds(n); });
        bool_of("stall", f.stall);
        bool_of("early_close", f.early_close);
        text_of("redirect", [&](const std::string& s) { f.redirect = s; });
        text_of("content_length", [&](const std::string& s) { f.content_length = s; });
        // The one number here that may be negative, so the signed form is tried before the
        // unsigned one.
        if (auto it = o->find("clock_offset_ms"); it != o->end()) {
            if (const auto* n = it->second.if_int()) f.clock_offset = std::chrono::milliseconds(*n);
            else if (const auto* u = it->second.if_uint()) f.clock_offset = std::chrono::milliseconds(std::int64_t(*u));
            else bad = "clock_offset_ms";
        }
        if (auto it = o->find("headers"); it != o->end()) {
            const auto* h = it->second.if_object();
            if (h == nullptr) bad = "headers";
            else
                for (const auto& [name, value] : *h) {
                    if (const auto* s = value.if_string()) f.headers.emplace_back(name, *s); else bad = "headers";
                }
        }
        if (!bad.empty()) return std::unexpected("thành phần không hợp lệ: " + bad);
        // An absent path and an empty one are refused alike; a path of the wrong type was already
        // reported above.
        if (f.path.empty()) return std::unexpected("mỗi lỗi cần \"path\"");
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace velqa::devservice
