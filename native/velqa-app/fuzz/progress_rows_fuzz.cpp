// libFuzzer target: lesson progress reports. A report reads whole or not at all; the rows it
// gives, written back as arrays, read to the same rows.
#include "velqa-app/learn/progress_rows.hpp"
#include "velqa-base/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto report = app::parse_progress_report(in);
    if (!report) {
        if (report.error().message.empty()) std::abort();
        return 0;
    }
    std::string again = "{\"items\":[";
    for (std::size_t i = 0; i < report->items.size(); ++i) {
        const app::ProgressRow& row = report->items[i];
        if (i) again += ',';
        again += base::write_json(base::Json(base::JsonArray{row.item_id, row.position_ms, row.completed, row.updated_ms}));
    }
    again += "]}";
    const auto reread = app::parse_progress_report(again);
    if (!reread || reread->items != report->items) std::abort();
    return 0;
}
