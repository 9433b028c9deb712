// libFuzzer target: stored record entries as raw bytes, as a TBV blob, and as a known good
// entry text with bytes overwritten where the input says. What decodes must encode and
// decode back to the same entry.
#include "velqa-tsb/stored_record.hpp"

#include "stored_object_fuzz.hpp"

namespace {

constexpr std::string_view kSeed =
    R"({"game_id":"0190f3a2-7b1c-7d2e-8f00-112233445566","ordinal":"0","meta":{"title":"Ván","red":"",)"
    R"("black":"","event":"","date":"","tags":["x"],"round":"1"},"start_fen":"F","node_count":"1",)"
    R"("sources":[],"source_missing_legacy":true,"extra":{"tsb.a":[1,-2,3.5]},"record_extra":{},)"
    R"("$tsb_page":{"seg_id":1,"kind":10,"offset":4224,"frame_len":9,"aux_a":9,"aux_b":0},)"
    R"("diagnostics":[{"code":"c","message":"m","node":"+7","offset":null},["c","m",1,"2"]],"folders":[1],)"
    R"("trashed":false,"purged":false,"aliases":["a"],"modified_at":"1","revision":"1"})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    fuzz_stored_object(
        data, size, kSeed, [](ByteView b) { return decode_stored_record(b); },
        [](const auto& v) { return encode_stored_record(v); });
    return 0;
}
