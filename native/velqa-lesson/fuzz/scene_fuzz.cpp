// libFuzzer target: scene documents, and the same bytes as ADTS narration. What a decode
// accepts is consistent: it passes the checks again, builds, and every tick evaluates to a
// frame within the script (a position that exists, marks and layers of the presentation,
// audio exactly before the end). Whatever is refused names one of the sections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "velqa-lesson/scene.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::lesson;
    const std::span<const std::uint8_t> bytes(data, size);
    SceneWhy why;
    const auto doc = decode_scene_document(bytes, &why);
    if (!doc) {
        if (why.rule.empty() || doc.error() == SceneError::AacPackets) std::abort();
    } else {
        if (!check_scene_document(*doc)) std::abort();
        const auto scene = build_scene(*doc);
        if (!scene) std::abort();
        const std::uint64_t total = doc->total_ticks;
        for (const std::uint64_t t : {std::uint64_t(0), total / 3, total - 1, total, total + 1}) {
            const SceneFrame f = evaluate_scene_timeline(*scene, t);
            if (f.node >= doc->positions.size() || f.progress < 0 || f.progress > 1) std::abort();
            if (f.audio_segment.has_value() != (f.tick < total)) std::abort();
            for (const ActiveLayer& l : f.layers)
                if (l.alpha < 0 || l.alpha > 1 || l.dx < -1 || l.dx > 1 || l.dy < -1 || l.dy > 1) std::abort();
        }
    }
    const auto packets = decode_scene_aac_packets(bytes);
    if (packets) {
        std::size_t at = 0;
        for (const AacFrame& f : packets->frames) {
            if (f.frame.begin != at || f.payload.begin <= f.frame.begin || f.payload.end != f.frame.end) std::abort();
            at = f.frame.end;
        }
        if (at != size) std::abort();
    }
    return 0;
}
