// The study store's readers on outside bytes: the journal (as a whole and one entry) and the
// journal's rules for the scope the first entry names; each input is read or refused, and what
// is read encodes back to bytes the reader takes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-account-host/study/study_store.hpp"

using namespace velqa;
using namespace velqa::accounthost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto doc = decode_pending_journal(bytes)) {
        StudyContext context;
        context.scope = doc->scope;
        for (const auto& [id, entry] : doc->entries) {
            (void)validate_journal_entry(entry, context);
            (void)pending_token_id(entry);
        }
        if (auto again = encode_pending_journal(*doc)) {
            auto back = decode_pending_journal(*again);
            if (!back || !(*back == *doc)) std::abort();
        }
    }
    if (auto entry = decode_journal(bytes)) {
        auto again = encode_journal(*entry);
        if (again && !(decode_journal(*again) == entry)) std::abort();
    }
    return 0;
}
