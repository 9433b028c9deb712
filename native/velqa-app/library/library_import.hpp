// Import runs: the walk over dropped, chosen or command-line paths, source parsing under a
// guard, move validation with its marks, and the one `ImportBatch` every step shares.
//
// A run belongs to the thread that makes it (the import worker): the batch and the run
// counter are that thread's until the batch is handed on. Nothing here is shared or
// global except the caller's count of finished paths, an atomic. Nothing ends a run: each
// problem becomes one ImportMessage and the walk goes on.
//
// Games leave source parsing without the byte positions of their source (spans, offsets) but
// linked to its bytes: "source.sha256" names the file, kept whole with the games, and
// "source.record_index" the game's place in it, so a repair can read them again.
#pragma once

#include "velqa-app/library/library_import_pack.hpp"
#include "velqa-formats/artifact.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-record/record.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

using FolderProvenance = std::map<std::string, std::string>;

struct ImportMessage {
    std::string label;         // the walk's label, or the source's name
    std::string text;          // shown to the user
    std::uint64_t number = 0;  // 0 on every import road
    friend bool operator==(const ImportMessage&, const ImportMessage&) = default;
};

struct ImportSource {
    std::string name;
    std::string bytes;  // the whole file
};

struct FoundLibraryFile {
    std::string label;
    std::filesystem::path path;
};

// A record file's bytes as its games' kept source; shared by its games until they are in.
struct KeptRecordFile {
    std::string name;
    std::string family;  // "record:" and the lower-case extension
    std::string key;     // SHA-256 of the bytes, lower-case hex
    std::string bytes;
};
using KeptRecordFilePtr = std::shared_ptr<const KeptRecordFile>;

// A game in tree form and where it goes, relative to the import target. Games stay packed
// until they are imported, one at a time.
struct ImportedRecord {
    PackedRecord record;
    std::vector<std::string> folder_path;
    FolderProvenance provenance;  // empty except for games from CBL files
    bool from_cbl = false;        // the final folder becomes a collection
    KeptRecordFilePtr source;     // kept before the game is added
};

// A game kept flat: illegal or non-coordinate moves, a bad start position, or too large
// for the tree form.
struct ImportedFlatRecord {
    PackedFlatRecord record;
    std::string source_digest;  // the kept source's key (empty without one: a content-derived id)
    std::uint64_t index = 0;    // in its source, from 0
    bool from_cbl = false;
    std::vector<std::string> folder_path;
    FolderProvenance provenance;
    KeptRecordFilePtr source;
};

struct ImportBatch {
    std::vector<ImportedRecord> records;
    std::vector<ImportSource> library_sources;  // ".tsb" sources given by content
    std::vector<FoundLibraryFile> library_files;
    std::vector<ImportMessage> failures;
    std::vector<ImportMessage> notices;                    // games kept for repair
    std::vector<std::array<std::string, 3>> text_triples;  // never filled; dropped unread
    std::vector<ImportedFlatRecord> flat_records;
    std::vector<formats::ImportDiagnostic> diagnostics;  // never filled; dropped unread
};

// --- limits and texts --------------------------------------------------------------------

inline constexpr std::size_t kImportMaxLabelSlashes = 63;
inline constexpr std::uint64_t kImportMaxEntries = 10'000;
inline constexpr std::uint64_t kImportMaxRecordFileBytes = 67'108'864;
inline constexpr std::uint64_t kDirectCbrBytes = 8'388'608;
inline constexpr std::size_t kMaxTreeFormNodes = 100'001;

inline constexpr std::string_view kTooDeepText = "Thư mục nguồn sâu quá 64 cấp";
inline constexpr std::string_view kTooManyEntriesText =
    "Một lượt nhập tối đa 10.000 mục; chia thư mục thành nhiều lượt";
inline constexpr std::string_view kTooManyFilesText = "Một lượt nhập tối đa 10.000 file; chia thư mục thành nhiều lượt";
inline constexpr std::string_view kTooLargeText =
    "File nguồn vượt 64 MiB; chia nguồn thành nhiều file. Kho .tsb không có giới hạn này.";

// --- the walk ----------------------------------------------------------------------------

// Where an accepted file goes: listed as a library, or read and parsed.
enum class ImportRoute : std::uint8_t { Skip, Library, Record };
// By the extension of the final name component, ASCII letters folded.
ImportRoute import_route(std::string_view file_name);

// A given path's label: its final component with invalid UTF-8 replaced ("" for "/").
std::string import_label(const std::filesystem::path& path);

struct SourceParsers;

// Visits one entry and, for a folder, everything below it (entries in byte order of their
// names), appending to `batch`; `counter` counts the run's entries.
void collect_import_sources(const std::filesystem::path& path, const std::string& label, ImportBatch& batch,
                            const formats::ParseOptions& options, std::uint64_t& counter, const SourceParsers& parsers);
void collect_import_sources(const std::filesystem::path& path, const std::string& label, ImportBatch& batch,
                            const formats::ParseOptions& options, std::uint64_t& counter);

// One run over the given paths in order, one counter for all; `finished` (may be null)
// grows by one after each path.
ImportBatch run_import_walk(std::span<const std::filesystem::path> paths, const formats::ParseOptions& options,
                            std::atomic<std::uint64_t>* finished = nullptr);
// The same walk handing each file's tree games to `take` as soon as they are read, in walk
// order; the batch returned holds everything else. A stop requested ends the walk before
// its next entry (what was read stays in the batch).
ImportBatch run_import_walk_streamed(std::span<const std::filesystem::path> paths,
                                     const formats::ParseOptions& options,
                                     const std::function<void(std::vector<ImportedRecord>)>& take,
                                     std::atomic<std::uint64_t>* finished = nullptr, std::stop_token stop = {});

// --- source parsing ----------------------------------------------------------------------

// The record readers, replaceable so tests can make one throw. Empty members: the real ones.
struct SourceParsers {
    std::function<formats::ImportArtifact(std::string_view name, std::string_view bytes,
                                          const formats::ParseOptions& options)>
        import_artifact;
    std::function<formats::RecordResult(std::string_view bytes)> parse_cbr_record;
    // Called once a file's games are in the batch (a streamed walk takes them from there).
    std::function<void(ImportBatch&)> after_file;
    // Asked before each entry: true ends the walk there.
    std::function<bool()> stop_requested;
};

// Parses each source in order; fills only records, library_sources, failures, notices and
// flat_records. A parser that throws costs only its own source.
ImportBatch import_sources(std::vector<ImportSource> sources, const formats::ParseOptions& options,
                           const SourceParsers& parsers = {});

// Checks every move against the rules in table order: "validation.errors" on an illegal
// move (with an "illegal-move" diagnostic), "validation.blocked" below it, "source.notation"
// where another notation was rewritten to coordinates; a bad start position gives extra
// "validation.root_error" and leaves the nodes untouched.
void mark_invalid_moves(record::FlatRecord& record);

// The node and root diagnostics of a validated record in the artifact's form; the place
// kind ("move" or "fen") goes in `field`.
std::vector<formats::ImportDiagnostic> import_record_from_source(std::uint64_t index, const record::FlatRecord& record);

// What an imported game keeps of its source: the byte positions of the metadata, the record
// and its nodes go ("cbl.library_fields" and "source.fields" lose their spans), diagnostics
// lose their offsets.
void strip_record_positions(record::FlatRecord& record);

// Removes the six position keys; "source.fields" moves to "import.fields" without the
// "span" and "raw_hex" members of its objects.
void strip_source_positions(record::JsonMap& map);

// The part after the last "/" or "\", then before its last ".".
std::string file_stem_of(std::string_view name);

// Exactly a letter a-i, a digit, a letter a-i, a digit.
bool is_coordinate_move_text(std::string_view text);

}  // namespace velqa::app
