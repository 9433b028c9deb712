// JSON forms of frame references: the SegEntry object (inside stored values, version-2
// roots and pages) and the version-2 roots record {"version": 2, "trees": {name: SegEntry}}.
#pragma once

#include "velqa-tsb/manifest.hpp"
#include "velqa-tsb/segentry.hpp"

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::tsb {

// {"seg_id":..,"kind":..,"offset":..,"frame_len":..,"aux_a":..,"aux_b":..}
void write_seg_entry_json(velqa::base::JsonWriter& w, const SegEntry& e);
std::string seg_entry_json_text(const SegEntry& e);
// The same object as a value (members in key order: aux_a, aux_b, frame_len, kind, offset,
// seg_id), and the BlobRef member "$tsb_blob" holding it added to an object being built.
velqa::base::Json seg_entry_to_json_value(const SegEntry& e);
void blob_ref_to_json_value(velqa::base::Json::Object& object, const SegEntry& e);

// Members in any order, each exactly once; unknown members are skipped.
std::expected<SegEntry, velqa::base::JsonError> read_seg_entry_json(velqa::base::JsonReader& r);
// From a parsed value; errors are BadSchema with the JSON reader's message.
TsbResult<SegEntry> decode_seg_entry_json(const velqa::base::Json& value);
TsbResult<SegEntry> decode_seg_entry_json_text(std::string_view text);

// The version-2 roots record, as an object or as the array [version, trees]; a JSON error
// is BadSchema with the reader's message and its line and column, a version other than 2
// "roots version".
TsbResult<RootsList> decode_roots_v2_json(std::string_view text);

}  // namespace velqa::tsb
