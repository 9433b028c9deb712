// Stored notes records from outside: whatever the JSON reader takes goes through the notes
// checks, and a list they accept must come back whole from its own written form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-base/json.hpp"
#include "velqa-player/notes.hpp"

using namespace velqa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = base::parse_json(text);
    if (!parsed) return 0;
    const base::Json* list = parsed.operator->();
    if (const auto* o = parsed->if_object(); o && o->contains("notes")) list = &o->at("notes");
    const auto notes = player::validate_lesson_notes(*list);
    if (!notes) return 0;
    const auto again = player::validate_lesson_notes(player::notes_list_json(*notes));
    if (!again || *again != *notes) std::abort();
    (void)player::notes_history_text(*notes);
    (void)player::merge_notes(*notes, *notes);
    return 0;
}
