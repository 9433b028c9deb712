// Migration of a personal store in container version 1 or 2: the old file is never written.
// A version-3 copy is made beside it under a new name, proved to hold the same library
// while neither file changed (fingerprint of the old bytes, identities of both files), and
// only then named by the catalog's personal-store entry. Any doubt ends with a text; a copy
// already written stays on disk beside the old file for comparison, and the catalog stays
// as it was. Runs on the interface thread, inside the store's selection.
#pragma once

#include "velqa-app/library/library.hpp"
#include "velqa-base/json.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/v1_library.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velqa::app {

inline constexpr std::string_view kLegacyBusyText = "Kho đang được cửa sổ khác sử dụng; chưa chuyển tiếp.";
inline constexpr std::string_view kLegacyFallbackText =
    "Kho cũ cần phục hồi về thế hệ trước. Giữ nguyên nguồn; chưa tự chọn bản chuyển tiếp.";
inline constexpr std::string_view kLegacyCatalogMismatchText = "Catalog không khớp kho cũ; giữ nguyên nguồn.";
inline constexpr std::string_view kLegacyHeaderFieldText = "Header cũ có trường chưa hỗ trợ; giữ nguyên nguồn.";
inline constexpr std::string_view kLegacyMetadataText = "Metadata cũ có trường chưa bảo toàn được; giữ nguyên nguồn.";
inline constexpr std::string_view kLegacyLargeTreeText = "Cây lớn vượt ngân sách đối chiếu đầy đủ; giữ nguyên nguồn.";
inline constexpr std::string_view kLegacyBudgetText = "Dữ liệu vượt ngân sách đối chiếu; giữ nguyên nguồn.";
inline constexpr std::string_view kLegacyRefusalText =
    "Chưa xác minh được bản chuyển tiếp; giữ nguyên tệp gốc và bản sao để đối chiếu.";
inline constexpr std::string_view kLegacyNotice = "Đã chuyển kho cũ sang bản v3. Tệp gốc được giữ tại {}";

inline constexpr std::uint64_t kFingerprintChunk = 1'048'576;
inline constexpr std::size_t kCompareRecordsPage = 64;
inline constexpr std::size_t kCompareNodesPage = 128;
inline constexpr std::uint64_t kCompareMaxNodes = 100'001;
inline constexpr std::size_t kCompareMaxDepth = 64;
inline constexpr std::uint64_t kCompareMaxValueBytes = 16'777'216;

struct SourceFingerprint {
    std::uint64_t length = 0;
    std::array<std::uint8_t, 32> digest{};
    friend bool operator==(const SourceFingerprint&, const SourceFingerprint&) = default;
};

// A chained SHA-256 over the store's bytes in 1 MiB chunks, read through the storage; a
// length that changed while reading refuses.
std::expected<SourceFingerprint, std::string> source_fingerprint(tsb::ContainerStorage& storage);

// "kho cần mật khẩu" for a missing or wrong password, else the error's own text.
std::string open_error_text(const tsb::TsbError& error);

// The comparison form of a stored value read at `depth` from the store's trees: byte
// positions replaced by digests of what they name, so values of the old file and of its
// copy compare equal when they hold the same.
std::expected<base::Json, std::string> stored_value_comparison_form(tsb::TsbContainer& c, tsb::ByteView bytes,
                                                                    std::size_t depth);

// The version-2 store `old` against its version-3 copy, read page by page.
std::expected<void, std::string> verify_store_copy(tsb::TsbLibrary& old, tsb::TsbLibrary& copy);

// The library database's copies, replaceable in tests. Empty members: the library's own.
struct LegacyCopyOps {
    std::function<tsb::TsbResult<tsb::TsbLibrary>(tsb::TsbLibrary&, std::unique_ptr<tsb::ContainerStorage>)> migrate_v2;
    std::function<tsb::TsbResult<tsb::TsbLibrary>(tsb::V1Library&, std::unique_ptr<tsb::ContainerStorage>)> copy_v1;
    std::function<tsb::TsbStatus(tsb::V1Library&, tsb::TsbLibrary&)> verify_v1;
    // Called before the numbered step runs (14: the second fingerprint, 19: the catalog save).
    std::function<void(int step)> before_step;
};

// `storage` is the old file as the selection opened it, read-write with its lock when it
// could be taken; `version` is the container version of its header.
std::expected<LibrarySelection, std::string> library_legacy_copy(const std::filesystem::path& libraries_dir,
                                                                 const std::filesystem::path& path,
                                                                 std::unique_ptr<tsb::ContainerStorage> storage,
                                                                 std::uint16_t version,
                                                                 const std::optional<std::string>& password,
                                                                 const LegacyCopyOps& ops = {});

}  // namespace velqa::app
