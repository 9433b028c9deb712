#include "velqa-books/sqlite_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <limits>

#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

namespace velqa::books {
namespace {

using base::Json;

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Words split at Unicode White_Space.
std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t at = i;
        const char32_t c = base::next_char(s, i);
        if (base::is_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

}  // namespace

std::optional<std::int64_t> parse_decimal_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(ch - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (v > limit) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(ch - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

namespace {

double text_as_double(std::string_view s) {
    const std::string copy(s);
    char* end = nullptr;
    const double d = std::strtod(copy.c_str(), &end);
    return (end == copy.c_str() || *end != '\0') ? 0.0 : d;
}

int cell_class(const Cell& c) {
    switch (c.index()) {
        case 0: return 0;
        case 1:
        case 2: return 1;
        case 3: return 2;
        default: return 3;
    }
}

double cell_double(const Cell& c) {
    if (const auto* r = std::get_if<CellReal>(&c)) return r->value;
    return text_as_double(std::get<CellInteger>(c).text);
}

template <class T>
std::strong_ordering compare_bytes(const T& a, const T& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x <=> y;
    }
    return a.size() <=> b.size();
}

}  // namespace

SqlName take_sql_name(std::string_view text) {
    SqlName out;
    if (text.empty()) return out;
    const char first = text[0];
    if (first == '"' || first == '\'' || first == '`') {
        out.quoted = true;
        std::size_t i = 1;
        while (i < text.size()) {
            if (text[i] == first) {
                if (i + 1 < text.size() && text[i + 1] == first) {
                    out.name += first;
                    i += 2;
                    continue;
                }
                out.rest = text.substr(i + 1);
                return out;
            }
            out.name += text[i++];
        }
        return out;  // unclosed: the name runs to the end
    }
    if (first == '[') {
        out.quoted = true;
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            out.name = std::string(text.substr(1, text.size() > 1 ? text.size() - 2 : 0));
            return out;
        }
        out.name = std::string(text.substr(1, close - 1));
        out.rest = text.substr(close + 1);
        return out;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t c = base::next_char(text, i);
        if (base::is_white_space(c) || c == '(' || c == ',') {
            out.name = std::string(text.substr(0, at));
            out.rest = text.substr(at);
            return out;
        }
    }
    out.name = std::string(text);
    return out;
}

SqlResult<std::vector<SqliteColumn>> parse_create_table(std::string_view sql) {
    // 1. The column list: quotes tracked throughout, parentheses once the list is open.
    char quote = 0;
    int depth = 0;
    bool open = false, closed = false;
    std::string current;
    std::vector<std::string> definitions;
    std::size_t after = sql.size();
    for (std::size_t i = 0; i < sql.size() && !closed; ++i) {
        const char c = sql[i];
        if (quote) {
            if (open) current += c;
            if ((quote == '[' && c == ']') || (quote != '[' && c == quote)) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'' || c == '`' || c == '[') {
            quote = c;
            if (open) current += c;
        } else if (!open) {
            if (c == '(') {
                open = true;
                depth = 1;
            } else if (c == ')') {
                return std::unexpected(std::string("SQLite schema parentheses"));
            }
        } else if (c == '(') {
            ++depth;
            current += c;
        } else if (c == ')') {
            if (--depth == 0) {
                definitions.push_back(std::move(current));
                closed = true;
                after = i + 1;
            } else {
                current += c;
            }
        } else if (c == ',' && depth == 1) {
            definitions.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!closed) return std::unexpected(std::string("SQLite schema without column list"));
    // 2.
    if (ascii_upper(sql.substr(after)).find("WITHOUT ROWID") != std::string::npos)
        return std::unexpected(std::string("WITHOUT ROWID tables are unsupported"));

    std::vector<SqliteColumn> columns;
    std::vector<std::string> types;
    std::optional<std::string> table_key;
    static constexpr std::string_view kConstraints[] = {"UNIQUE", "CONSTRAINT", "CHECK", "PRIMARY", "FOREIGN"};
    static constexpr std::string_view kTypeEnd[] = {"AS",        "NOT",        "NULL",      "CHECK",
                                                    "UNIQUE",    "PRIMARY",    "DEFAULT",   "COLLATE",
                                                    "GENERATED", "REFERENCES", "CONSTRAINT"};
    for (const std::string& raw : definitions) {
        const std::string_view def = base::trim_white_space(raw);
        if (def.empty()) continue;
        const SqlName head = take_sql_name(def);
        const std::string upper_name = ascii_upper(head.name);
        if (!head.quoted &&
            std::find(std::begin(kConstraints), std::end(kConstraints), upper_name) != std::end(kConstraints)) {
            // 4. A table constraint: only a single-column PRIMARY KEY matters.
            const std::string upper = ascii_upper(def);
            const auto pk = upper.find("PRIMARY KEY");
            if (pk == std::string::npos) continue;
            const auto lp = def.find('(', pk);
            if (lp == std::string_view::npos) continue;
            const auto rp = def.find(')', lp);
            if (rp == std::string_view::npos) continue;
            const std::string_view inner = def.substr(lp + 1, rp - lp - 1);
            if (inner.find(',') != std::string_view::npos) continue;
            table_key = take_sql_name(base::trim_white_space(inner)).name;
            continue;
        }
        // 5. A column: its declared type ends at the first constraint keyword.
        std::vector<std::string> words;
        for (auto w : split_words(head.rest)) words.push_back(ascii_upper(w));
        std::size_t end = 0;
        while (end < words.size() &&
               std::find(std::begin(kTypeEnd), std::end(kTypeEnd), words[end]) == std::end(kTypeEnd))
            ++end;
        std::string type;
        for (std::size_t i = 0; i < end; ++i) type += (i ? " " : "") + words[i];
        bool pk = false, desc = false;
        for (std::size_t i = end; i < words.size(); ++i) {
            if (words[i] == "PRIMARY" && i + 1 < words.size() && words[i + 1] == "KEY") pk = true;
            if (words[i] == "DESC") desc = true;
        }
        columns.push_back({head.name, type == "INTEGER" && pk && !desc});
        types.push_back(std::move(type));
    }
    // 6.
    if (table_key)
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (ascii_iequal(columns[i].name, *table_key) && types[i] == "INTEGER")
                columns[i].integer_primary_key = true;
    if (columns.empty()) return std::unexpected(std::string("SQLite schema without columns"));
    return columns;
}

SqlResult<std::vector<SqliteTable>> read_sqlite_schema(const SqliteFile& file) {
    std::vector<SqliteTable> tables;
    auto walked = walk_table_rows(file, 1, [&](std::int64_t, std::vector<Cell> v) -> SqlResult<void> {
        if (v.empty()) return {};
        const auto* type = std::get_if<CellText>(&v[0]);
        if (!type || type->text != "table") return {};
        if (v.size() < 5) return {};
        const auto* name = std::get_if<CellText>(&v[1]);
        const auto* root = std::get_if<CellInteger>(&v[3]);
        const auto* sql = std::get_if<CellText>(&v[4]);
        if (!name || !root || !sql) return {};
        const auto page = parse_decimal_u64(root->text);
        if (!page || *page > UINT32_MAX) return std::unexpected(std::string("SQLite root page"));
        auto columns = parse_create_table(sql->text);
        tables.push_back({name->text, columns ? std::move(*columns) : std::vector<SqliteColumn>{},
                          static_cast<std::uint32_t>(*page)});
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    return tables;
}

std::string column_names_json(const std::vector<SqliteColumn>& columns) {
    std::string out = "[";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ',';
        base::append_json_string(out, columns[i].name);
    }
    return out + "]";
}

std::strong_ordering compare_cells(const Cell& a, const Cell& b) {
    const int ca = cell_class(a), cb = cell_class(b);
    if (ca != cb) return ca <=> cb;
    switch (ca) {
        case 0: return std::strong_ordering::equal;
        case 2: return compare_bytes(std::get<CellText>(a).text, std::get<CellText>(b).text);
        case 3: return compare_bytes(std::get<CellBlob>(a).bytes, std::get<CellBlob>(b).bytes);
        default: break;
    }
    if (a.index() == 1 && b.index() == 1) {
        const auto x = parse_decimal_i64(std::get<CellInteger>(a).text),
                   y = parse_decimal_i64(std::get<CellInteger>(b).text);
        if (x && y) return *x <=> *y;
    }
    return std::strong_order(cell_double(a), cell_double(b));
}

void sort_rows_by_column(std::vector<std::pair<std::int64_t, BookRow>>& rows, std::string_view column) {
    const std::string key(column);
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& x, const auto& y) {
        const Cell& a = x.second.at(key);
        const Cell& b = y.second.at(key);
        const auto c = compare_cells(a, b);
        if (c != 0) return c < 0;
        return x.first < y.first;
    });
}

BookRow build_book_row(const std::vector<SqliteColumn>& columns, std::int64_t row_id, std::vector<Cell> values,
                       const Cell& source_columns) {
    values.resize(columns.size(), CellNull{});
    BookRow row;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Cell v = columns[i].integer_primary_key ? Cell(CellInteger{std::to_string(row_id)}) : std::move(values[i]);
        row.insert_or_assign(columns[i].name, std::move(v));
    }
    row.insert_or_assign("_source_columns", source_columns);
    return row;
}

base::Json cell_to_json(const Cell& cell) {
    Json::Object o;
    switch (cell.index()) {
        case 0: o.emplace("type", "null"); break;
        case 1:
            o.emplace("type", "integer");
            o.emplace("value", std::get<CellInteger>(cell).text);
            break;
        case 2: {
            const double d = std::get<CellReal>(cell).value;
            o.emplace("type", "real");
            o.emplace("value", std::isfinite(d) ? Json(d) : Json(nullptr));
            break;
        }
        case 3:
            o.emplace("type", "text");
            o.emplace("value", std::get<CellText>(cell).text);
            break;
        default: {
            Json::Array bytes;
            for (std::uint8_t b : std::get<CellBlob>(cell).bytes) bytes.emplace_back(static_cast<std::uint64_t>(b));
            o.emplace("type", "blob");
            o.emplace("value", Json(std::move(bytes)));
        }
    }
    return Json(std::move(o));
}

base::Json book_row_to_json(const BookRow& row) {
    Json::Object o;
    for (const auto& [name, cell] : row) o.emplace(name, cell_to_json(cell));
    return Json(std::move(o));
}

std::string book_row_text(const BookRow& row) {
    // "type" before "value" in each cell, which a sorted Json object would not give.
    base::JsonWriter w;
    w.begin_object();
    for (const auto& [name, cell] : row) {
        w.key(name);
        const Json j = cell_to_json(cell);
        const auto& o = *j.if_object();
        w.begin_object();
        w.key("type");
        w.value(o.at("type"));
        if (auto it = o.find("value"); it != o.end()) {
            w.key("value");
            w.value(it->second);
        }
        w.end_object();
    }
    w.end_object();
    return w.take();
}

SqlResult<BookRow> deserialize_book_row(std::string_view text) {
    base::JsonReader r(text);
    auto fail = [](const base::JsonError& e) { return std::unexpected(e.text()); };
    if (auto ok = r.begin_object("a map"); !ok) return fail(ok.error());
    BookRow row;
    static constexpr std::string_view kTags[] = {"null", "integer", "real", "text", "blob"};
    for (;;) {
        auto column = r.next_key();
        if (!column) return fail(column.error());
        if (!*column) break;
        if (auto ok = r.begin_object("struct Cell"); !ok) return fail(ok.error());
        std::optional<std::size_t> tag;
        std::optional<Json> value;
        for (;;) {
            auto key = r.next_key();
            if (!key) return fail(key.error());
            if (!*key) break;
            if (**key == "type") {
                if (tag) return fail(r.error("duplicate field `type`"));
                auto s = r.read_string();
                if (!s) return fail(s.error());
                auto it = std::find(std::begin(kTags), std::end(kTags), *s);
                if (it == std::end(kTags))
                    return fail(r.error("unknown variant `" + *s +
                                        "`, expected one of `null`, `integer`, `real`, `text`, `blob`"));
                tag = static_cast<std::size_t>(it - std::begin(kTags));
            } else if (**key == "value") {
                if (value) return fail(r.error("duplicate field `value`"));
                auto v = r.read_value();
                if (!v) return fail(v.error());
                value = std::move(*v);
            } else if (auto ok = r.skip_value(); !ok) {
                return fail(ok.error());
            }
        }
        if (!tag) return fail(r.error("missing field `type`"));
        Cell cell;
        if (*tag == 0) {
            if (value && !value->is_null()) return fail(base::json_invalid_type(*value, "unit"));
            cell = CellNull{};
        } else {
            if (!value) return fail(r.error("missing field `value`"));
            switch (*tag) {
                case 1:
                    if (!value->if_string()) return fail(base::json_invalid_type(*value, "a string"));
                    cell = CellInteger{*value->if_string()};
                    break;
                case 2:
                    // Not finite when written, so stored as null: read back as NaN.
                    if (value->is_null())
                        cell = CellReal{std::numeric_limits<double>::quiet_NaN()};
                    else if (const double* d = value->if_float())
                        cell = CellReal{*d};
                    else if (const auto* u = value->if_uint())
                        cell = CellReal{static_cast<double>(*u)};
                    else if (const auto* i = value->if_int())
                        cell = CellReal{static_cast<double>(*i)};
                    else
                        return fail(base::json_invalid_type(*value, "f64"));
                    break;
                case 3:
                    if (!value->if_string()) return fail(base::json_invalid_type(*value, "a string"));
                    cell = CellText{*value->if_string()};
                    break;
                default: {
                    const auto* arr = value->if_array();
                    if (!arr) return fail(base::json_invalid_type(*value, "a sequence"));
                    CellBlob blob;
                    for (const Json& b : *arr) {
                        const auto* u = b.if_uint();
                        if (!u || *u > 255) return fail(base::json_invalid_type(b, "u8"));
                        blob.bytes.push_back(static_cast<std::uint8_t>(*u));
                    }
                    cell = std::move(blob);
                }
            }
        }
        row.insert_or_assign(std::move(**column), std::move(cell));  // a repeated column keeps the last
    }
    if (auto ok = r.finish(); !ok) return fail(ok.error());
    return row;
}

SqlResult<Cell> book_row_column(const BookRow& row, std::string_view name) {
    for (const auto& [column, cell] : row)
        if (ascii_iequal(column, name)) return cell;
    return std::unexpected("Missing SQL column " + std::string(name));
}

SqlResult<std::int64_t> sql_integer_column(const BookRow& row, std::string_view name) {
    auto cell = book_row_column(row, name);
    if (!cell) return std::unexpected(cell.error());
    if (std::holds_alternative<CellNull>(*cell)) return 0;
    const std::string* text = nullptr;
    if (const auto* i = std::get_if<CellInteger>(&*cell))
        text = &i->text;
    else if (const auto* t = std::get_if<CellText>(&*cell))
        text = &t->text;
    else
        return std::unexpected("Noninteger " + std::string(name));
    auto v = parse_decimal_i64(*text);
    if (!v) return std::unexpected("Invalid integer " + std::string(name));
    return *v;
}

std::optional<std::uint64_t> book_row_integer(const base::Json& raw, std::string_view name) {
    const auto* o = raw.if_object();
    if (!o || o->empty()) return std::nullopt;
    for (const auto& [column, value] : *o) {
        if (!ascii_iequal(column, name)) continue;
        const auto* cell = value.if_object();
        if (!cell) return std::nullopt;
        auto type = cell->find("type");
        if (type == cell->end() || !type->second.if_string()) return std::nullopt;
        const std::string& t = *type->second.if_string();
        if (t == "null") return 0;
        if (t != "integer" && t != "text") return std::nullopt;
        auto v = cell->find("value");
        if (v == cell->end() || !v->second.if_string()) return std::nullopt;
        return parse_decimal_u64(base::trim_white_space(*v->second.if_string()));
    }
    return std::nullopt;
}

}  // namespace velqa::books
