// Key matchers of the record readers: which declared field a JSON key names.
// Exact, case-sensitive byte comparison; every other key is "other" with its own copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velqa::record {

// The 48 RecordMeta fields in declaration order (also the writing order), then Other.
enum class MetaField : std::uint8_t {
    Title,
    Red,
    Black,
    Event,
    Result,
    Date,
    SourceFormat,
    Tags,
    SourceMetadata,
    RecordType,
    Property,
    EventClass,
    Round,
    Group,
    Table,
    Site,
    TimeRule,
    SourceUrl,
    SourcePath,
    ResultText,
    FinishType,
    Ecco,
    Opening,
    Variation,
    Judge,
    Recorder,
    Annotator,
    AnnotatorContact,
    Author,
    AuthorContact,
    SourceCreated,
    SourceModified,
    SourceVersion,
    SourceGuid,
    ImportAt,
    UserNote,
    UserStars,
    GameComment,
    RedAlt,
    RedTeam,
    RedRating,
    RedLevel,
    RedTime,
    BlackAlt,
    BlackTeam,
    BlackRating,
    BlackLevel,
    BlackTime,
    Other
};
inline constexpr std::size_t kMetaFieldCount = 48;

enum class NodeField : std::uint8_t {
    Id,
    MoveSan,
    MoveUci,
    CommentExternal,
    CommentMine,
    EvalCache,
    EvalEngine,
    Nags,
    Marks,
    ClockMs,
    Ext,
    Children,
    Other
};
inline constexpr std::size_t kNodeFieldCount = 12;

struct MetaFieldMatch {
    MetaField field = MetaField::Other;
    std::string other;  // the key, when field is Other
};
struct NodeFieldMatch {
    NodeField field = NodeField::Other;
    std::string other;
};

MetaFieldMatch meta_field_from_str(std::string_view key);
NodeFieldMatch node_field_from_str(std::string_view key);

std::span<const std::string_view> meta_field_names();  // the 48 keys in declaration order
std::span<const std::string_view> node_field_names();  // the 12 keys in declaration order

}  // namespace velqa::record
