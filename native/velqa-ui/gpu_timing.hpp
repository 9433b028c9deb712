// GPU time of a frame, measured without ever waiting: a ring of three timestamp slots.
// A timed frame writes timestamp 0 where its first pass begins and 1 where the interface
// pass ends, resolves both into the slot's buffer, copies them to its readback buffer and
// asks for a mapping; the slot waits until a later frame finds the mapping done. With all
// three slots waiting a frame simply goes untimed. Main thread only: the GPU layer reports
// a finished mapping from its `poll`, into the slot's one-shot result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velqa-gpu/gpu.hpp"

namespace velqa::ui {

struct GpuTimingSlot {
    // Waiting: the result of the mapping, empty until it arrives (true when mapped).
    std::shared_ptr<std::optional<bool>> waiting;
    gpu::QuerySet query_set;  // 0 frame begin, 1 frame end
    gpu::Buffer resolve_buffer;
    gpu::Buffer readback_buffer;
    bool free() const { return !waiting; }
};

// Three slots, or none when the device has no timestamp queries.
std::vector<GpuTimingSlot> create_gpu_timing_slots(gpu::Device& device);
// Index of the first free slot.
std::optional<std::size_t> pick_gpu_timing_slot(std::span<const GpuTimingSlot> slots);
// After the interface pass: resolve both timestamps and copy them to the readback buffer.
void record_gpu_timing_copies(gpu::Device& device, GpuTimingSlot& slot);
// After submission: ask for the mapping; the slot waits.
void start_gpu_timing_readback(gpu::Device& device, GpuTimingSlot& slot);

struct GpuTimingSample {
    std::uint32_t samples = 0;  // 1 when a new time was accepted
    float ms = 0;
};
// Picks up every finished mapping without waiting (the caller polls the device first); a
// failed mapping or a duration that is not above 0 frees its slot without a sample. The
// newest accepted time wins.
GpuTimingSample collect_gpu_timings(gpu::Device& device, std::span<GpuTimingSlot> slots, float timestamp_period);
// (t1 - t0) * period / 1e6 in milliseconds when t1 >= t0 and the result is finite and > 0.
std::optional<float> gpu_timestamp_ms(std::uint64_t t0, std::uint64_t t1, float period);

}  // namespace velqa::ui
