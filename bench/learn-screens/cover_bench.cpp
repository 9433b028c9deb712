// A cover the service sends at the decoder's largest size, 4096 x 4096 JPEG, decoded (scaled
// towards 384 while decoding) and fitted into the 384 x 384 texture the learning home keeps.
#include "velqa-screens/learn/learn_covers.hpp"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Encodes a generated picture to JPEG in memory once, then times decode_cover on those same bytes.
// The picture mixes smooth red and green gradients with blue steps, and the encoding stays outside
// the timed loop.
std::vector<unsigned char> jpeg_of(int w, int h) {
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / w);
            p[1] = static_cast<unsigned char>(y * 255 / h);
            // Blue is constant within a 64-pixel block and rises by 16 per block along x or y.
            // Block sums 0 to 15 give 0 to 240, and a sum of 16 gives 256, which the mask wraps to
            // 0.
            p[2] = static_cast<unsigned char>(((x / 64 + y / 64) * 16) & 0xff);
        }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer of size 0 makes libjpeg allocate the output itself, and the caller must free
    // it.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[std::size_t(c.next_scanline) * w * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // mem and size are final only after jpeg_finish_compress, so the copy comes after it and
    // before the free.
    std::vector<unsigned char> out(mem, mem + size);
    std::free(mem);
    return out;
}

void BM_CoverDecode4096Jpeg(benchmark::State& state) {
    const std::vector<unsigned char> bytes = jpeg_of(4096, 4096);
    state.counters["bytes"] = double(bytes.size());
    for (auto _ : state) {
        auto image = velqa::screens::decode_cover(bytes);
        if (!image || image->width != 384) state.SkipWithError("cover not decoded");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_CoverDecode4096Jpeg)->Unit(benchmark::kMillisecond);

}  // namespace
