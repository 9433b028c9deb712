/*
 * Times GPU frames through reusable slots without blocking on a result. One slot goes through
 * pick, recording the copies, submission, starting the readback and, in a later frame, collection.
 * It counts as free until start_gpu_timing_readback sets `waiting`, so it must not be picked again
 * before that.
 */
#include "velqa-ui/gpu_timing.hpp"

#include <cmath>

namespace velqa::ui {

std::vector<GpuTimingSlot> create_gpu_timing_slots(gpu::Device& device) {
    std::vector<GpuTimingSlot> slots;
    if (!device.has_timestamp_queries()) return slots;
    for (int i = 0; i < 3; ++i) {
        GpuTimingSlot s;
        s.query_set = device.create_query_set("frame-timestamps", 2);
        s.resolve_buffer = device.create_buffer({"frame-timestamp-resolve", 16, gpu::BufferUsage::CopySrc});
        s.readback_buffer = device.create_buffer(
            {"frame-timestamp-readback", 16, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        slots.push_back(std::move(s));
    }
    return slots;
}

std::optional<std::size_t> pick_gpu_timing_slot(std::span<const GpuTimingSlot> slots) {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].free()) return i;
    return std::nullopt;
}

void record_gpu_timing_copies(gpu::Device& device, GpuTimingSlot& slot) {
    device.resolve_query_set(slot.query_set, 0, 2, slot.resolve_buffer, 0);
    device.copy_buffer_to_buffer(slot.resolve_buffer, 0, slot.readback_buffer, 0, 16);
}

void start_gpu_timing_readback(gpu::Device& device, GpuTimingSlot& slot) {
    // The callback shares ownership of the result, so a mapping that finishes after the slot is
    // gone still writes to live memory.
    auto result = std::make_shared<std::optional<bool>>();
    slot.waiting = result;
    device.map_read_async(slot.readback_buffer, [result](bool ok) { *result = ok; });
}

std::optional<float> gpu_timestamp_ms(std::uint64_t t0, std::uint64_t t1, float period) {
    // A reversed pair would wrap in the unsigned subtraction below. With period 1, t0 = 1000 and
    // t1 = 2001000 give 2 ms.
    if (t1 < t0) return std::nullopt;
    const double ms = double(t1 - t0) * double(period) / 1'000'000.0;
    if (!std::isfinite(ms) || !(ms > 0)) return std::nullopt;
    return float(ms);
}

GpuTimingSample collect_gpu_timings(gpu::Device& device, std::span<GpuTimingSlot> slots, float timestamp_period) {
    GpuTimingSample out;
    for (GpuTimingSlot& s : slots) {
        if (s.free() || !s.waiting->has_value()) continue;
        const bool mapped = **s.waiting;
        // Freed before the checks below, so a failed mapping or a short read cannot leave the slot
        // waiting.
        s.waiting.reset();
        if (!mapped) continue;
        auto bytes = device.read_mapped(s.readback_buffer, 0, 16);
        device.unmap(s.readback_buffer);
        if (!bytes || bytes->size() < 16) continue;
        auto u64 = [&](std::size_t at) {
            std::uint64_t v = 0;
            // Little-endian: starting from the highest byte, the bytes 1, 2 and six zeros give
            // 0x0201 = 513.
            for (int b = 7; b >= 0; --b) v = (v << 8) | (*bytes)[at + std::size_t(b)];
            return v;
        };
        if (auto ms = gpu_timestamp_ms(u64(0), u64(8), timestamp_period)) {
            out.samples = 1;
            out.ms = *ms;
        }
    }
    return out;
}

}  // namespace velqa::ui
