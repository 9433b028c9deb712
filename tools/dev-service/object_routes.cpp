/*
 * Serves single stored files over HTTP and describes store folders for asset openings. Path text
 * is checked by the small text tests before it is joined to the content folder, so a request names
 * a file by three plain segments. The two folder functions share the revision parser and split the
 * work by file count: one file gives facts, two or more give chunks. No state is kept between
 * calls.
 */
#include "object_routes.hpp"

#include "velqa-base/sha256.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace velqa::devservice {
namespace {

bool object_item_text(std::string_view s) {
    return s.size() == 26 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

// Accepts one spelling per number: "0" and "12" pass, "012" and "" do not. Ten digits can still
// overflow 32 bits, so "4294967296" is refused by from_chars.
std::optional<std::uint32_t> object_revision(std::string_view s) {
    std::uint32_t v = 0;
    if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

bool object_name_text(std::string_view s) {
    return !s.empty() && s.size() <= 80 && s.find("..") == std::string_view::npos &&
           std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                      c == '-' || c == '_';
           });
}

// The revision of a folder "store/ITEM/REV"; none for another folder.
std::optional<std::uint32_t> store_folder_revision(std::string_view folder) {
    if (!folder.starts_with("store/")) return std::nullopt;
    const std::string_view rest = folder.substr(6);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !object_item_text(rest.substr(0, slash))) return std::nullopt;
    // A deeper folder such as "store/ITEM/7/x" fails here, because "7/x" is not wholly a number.
    return object_revision(rest.substr(slash + 1));
}

}  // namespace

std::optional<RouteAnswer> answer_store_object(const std::filesystem::path& content_dir, std::string_view path) {
    if (!path.starts_with(kStoreObjectRoute)) return std::nullopt;
    std::string_view rest = path.substr(kStoreObjectRoute.size());
    std::vector<std::string_view> parts;
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
        parts.push_back(rest.substr(0, slash));
    // The text after the last slash is a part too, so a trailing slash gives a fourth, empty part
    // and the path is refused.
    parts.push_back(rest);
    if (parts.size() != 3 || !object_item_text(parts[0]) || !object_revision(parts[1]) || !object_name_text(parts[2]))
        return RouteAnswer{};
    const auto file =
        content_dir / "store" / std::string(parts[0]) / std::string(parts[1]) / std::string(parts[2]);
    std::error_code ec;
    // symlink_status does not follow a link in the last position, so a linked file is answered
    // like an absent one.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return RouteAnswer{};
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) return RouteAnswer{500, R"({"error":"unreadable"})"};
    return RouteAnswer{200, std::move(bytes), "application/octet-stream"};
}

std::optional<StoreAssetFacts> store_asset_facts(const std::filesystem::path& content_dir, std::string_view folder) {
    const auto revision = store_folder_revision(folder);
    if (!revision) return std::nullopt;
    std::optional<std::string> only;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives an empty loop, which ends as none below. A
    // second entry or a subfolder also ends as none.
    for (const auto& e : std::filesystem::directory_iterator(content_dir / std::string(folder), ec)) {
        if (!e.is_regular_file(ec) || only) return std::nullopt;
        only = e.path().filename().string();
    }
    if (!only || !object_name_text(*only)) return std::nullopt;
    return StoreAssetFacts{*revision, std::move(*only)};
}

std::optional<StoreAssetChunks> store_asset_chunks(const std::filesystem::path& content_dir, std::string_view folder) {
    const auto revision = store_folder_revision(folder);
    if (!revision) return std::nullopt;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(content_dir / std::string(folder), ec)) {
        if (!e.is_regular_file(ec) || !object_name_text(e.path().filename().string())) return std::nullopt;
        files.push_back(e.path());
    }
    if (files.size() < 2) return std::nullopt;
    // Directory order is unspecified, and the chunks must join in name order. The order is
    // textual: "p10" sorts before "p2", so numbered names need leading zeros.
    std::sort(files.begin(), files.end());
    StoreAssetChunks out;
    out.revision = *revision;
    std::string whole;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Lengths come from the bytes read, so they add up to total: chunks of 5 and 3 bytes give
        // 8.
        out.chunks.emplace_back(f.filename().string(), bytes.size());
        whole += bytes;
    }
    out.total = whole.size();
    out.sha256 = base::sha256_hex(whole);
    return out;
}

}  // namespace velqa::devservice
