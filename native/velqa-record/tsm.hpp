// TSM record files: one CanonicalRecord as a UTF-8 JSON document, indented by two spaces,
// members "tsm_version", "meta", "start_fen", "root", "game_id", then `extra` by key.
//
// Reading checks, in order: UTF-8, 64 MiB, a bracket pre-scan to nesting 1040, the JSON
// step, version <= 2, the tree. Documents nesting 194 levels or more are parsed, and trees
// 97 levels deep or more written, on a 64 MiB worker thread; the call waits for it. The
// functions keep no state; any thread may call them.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/record.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::record {

struct TsmError {
    enum class Kind : std::uint8_t { InvalidJson, UnsupportedVersion, InvalidStructure };
    Kind kind = Kind::InvalidJson;
    std::string message;
    friend bool operator==(const TsmError&, const TsmError&) = default;
};

// "file không phải JSON hợp lệ: ", "phiên bản .tsm không hỗ trợ: " or
// "cấu trúc kỳ phổ không hợp lệ: " followed by the message.
std::string tsm_error_message(const TsmError& error);

inline constexpr std::size_t kTsmMaxBytes = 64u * 1024u * 1024u;
inline constexpr std::size_t kTsmMaxNesting = 1040;
inline constexpr std::size_t kTsmReadOnCallerMaxNesting = 193;
inline constexpr std::size_t kTsmWriteOnCallerMaxDepth = 96;

std::expected<CanonicalRecord, TsmError> read_tsm_bytes(std::string_view bytes);

// The JSON step alone (always InvalidJson on failure). `max_depth` is the reader's nesting
// limit; only a caller on a large stack that has bounded the nesting may pass nullopt.
std::expected<CanonicalRecord, TsmError> deserialize_canonical_record(
    std::string_view text, std::optional<std::size_t> max_depth = base::kJsonDefaultMaxDepth);

// The record object at a reader's position (documents that embed a record).
std::expected<CanonicalRecord, base::JsonError> read_canonical_record(base::JsonReader& reader);
// Writes the record object where the writer expects a value, members in TSM order.
void write_canonical_record(base::JsonWriter& writer, const CanonicalRecord& record);

// Checks the tree, then writes the document.
std::expected<std::string, TsmError> encode_tsm_record(const CanonicalRecord& record);
// Writes the document without checks, on the calling thread.
std::expected<std::string, TsmError> write_tsm_json(const CanonicalRecord& record);

}  // namespace velqa::record
