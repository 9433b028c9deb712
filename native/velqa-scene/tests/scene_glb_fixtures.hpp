// Small hand-made GLB containers and encoded images for the model tests.
#pragma once

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstring>
#include <string>
#include <vector>

namespace scene_fixtures {

// Shifts put the least significant byte first whatever the host's byte order, as GLB requires: 12
// goes out as 0C 00 00 00.
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// GLB container: header, JSON chunk (space padded), optional BIN chunk (zero padded).
inline std::vector<uint8_t> make_glb(std::string json, std::vector<uint8_t> bin = {}) {
    while (json.size() % 4) json.push_back(' ');
    while (bin.size() % 4) bin.push_back(0);
    std::vector<uint8_t> out;
    for (char c : {'g', 'l', 'T', 'F'}) out.push_back(uint8_t(c));
    put32(out, 2);
    // The padding loops have run by now, so the sizes include the padding. A 5-byte JSON string
    // has grown to 8, and without a BIN chunk the total is 12 + 8 + 8 = 28.
    put32(out, uint32_t(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
    put32(out, uint32_t(json.size()));
    put32(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        put32(out, uint32_t(bin.size()));
        put32(out, 0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

// CRC-32 of PNG chunks.
inline uint32_t png_crc(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

inline void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    // Copies the bit pattern, not the value: 1.0f becomes 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&u, &f, 4);
    put32(out, u);
}

inline std::vector<uint8_t> png_bytes(const void* px, uint32_t w, uint32_t h, png_uint_32 format) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = format;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the size; the next one encodes into storage of that
    // size. Row stride 0 tells libpng that the rows are tightly packed.
    png_image_write_to_memory(&img, nullptr, &size, 0, px, 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, px, 0, nullptr);
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> jpeg_bytes(const std::vector<uint8_t>& rgb, int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With mem null, libjpeg allocates the output itself and settles mem and size in
    // jpeg_finish_compress, so the copy has to come after that call. jpeg_destroy_compress does
    // not release this buffer, hence the separate free.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Picks its defaults from in_color_space, which must be set before.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(c.next_scanline) * size_t(w) * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

inline std::vector<uint8_t> webp_rgba_bytes(const std::vector<uint8_t>& rgba, int w, int h) {
    uint8_t* out = nullptr;
    size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
    // Copied because the encoder owns its buffer, which goes back through WebPFree.
    std::vector<uint8_t> v(out, out + n);
    WebPFree(out);
    return v;
}

}  // namespace scene_fixtures
