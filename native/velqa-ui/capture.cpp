/*
 * Brings a rendered frame back to CPU memory and, for a capture, on into a PNG file. Both entry
 * points go through read_back_frame, which blocks until the copy is mapped and strips the row
 * padding. Captures ask for converted RGBA, which write_image_file then encodes; grabs keep the
 * surface's own byte order. Errors travel up as text and end in a printed line, so a failed
 * capture or grab does not stop the caller.
 */
#include "velqa-ui/capture.hpp"
#include "velqa-base/file_io.hpp"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace velqa::ui {

// Integer rounding up: a width of 100 needs 400 bytes and gets 512, while a width of 64 needs
// exactly 256 and stays there.
std::uint32_t padded_row_bytes(std::uint32_t width) { return (4 * width + 255) / 256 * 256; }

std::expected<GrabbedFrame, std::string> read_back_frame(gpu::Device& device, const gpu::Texture& frame,
                                                         gpu::TextureFormat format, std::uint32_t width,
                                                         std::uint32_t height, bool convert) {
    // A zero size is raised to 1, so neither the buffer nor the copy is empty; the returned frame
    // then reports the raised size.
    width = std::max(width, 1u), height = std::max(height, 1u);
    const std::uint32_t row = padded_row_bytes(width);
    gpu::Buffer buffer = device.create_buffer(
        {"qa-capture", std::uint64_t(row) * height, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    device.copy_texture_to_buffer(frame, buffer, row, width, height);
    // Shared with the callback, so the result outlives this function should the callback run late.
    // The optional tells "not called yet" from "failed"; both count as a failure below.
    auto result = std::make_shared<std::optional<bool>>();
    device.map_read_async(buffer, [result](bool ok) { *result = ok; });
    device.poll(true);
    if (!result->has_value() || !**result) return std::unexpected(std::string("đọc bộ đệm khung thất bại"));
    auto bytes = device.read_mapped(buffer, 0, std::uint64_t(row) * height);
    // Unmapping comes before the error test so that a failed read leaves the buffer unmapped too.
    device.unmap(buffer);
    if (!bytes) return std::unexpected(bytes.error().message);
    GrabbedFrame out;
    out.width = width, out.height = height;
    out.pixels.resize(std::size_t(width) * height * 4);
    const bool bgra = format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Source rows advance by the padded size and target rows by the tight one: at a width of
        // 100 row 1 starts at byte 512 in the buffer and at 400 in the output.
        const std::uint8_t* src = bytes->data() + std::size_t(y) * row;
        std::uint8_t* dst = out.pixels.data() + std::size_t(y) * width * 4;
        if (!convert) {
            std::copy(src, src + std::size_t(width) * 4, dst);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            dst[0] = bgra ? src[2] : src[0];
            dst[1] = src[1];
            dst[2] = bgra ? src[0] : src[2];
            // Alpha is overwritten, so the saved picture is opaque whatever the surface held
            // there.
            dst[3] = 255;
        }
    }
    return out;
}

namespace {

std::expected<void, std::string> write_png(std::FILE* f, std::uint32_t w, std::uint32_t h,
                                           const std::vector<std::uint8_t>& rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // survives libpng's longjmp
    // No error handlers were given, so libpng's default one jumps back here on an error. The block
    // is then skipped with ok still false, and the structs are freed below on either path.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < h; ++y)
            png_write_row(png, const_cast<png_bytep>(rgba.data() + std::size_t(y) * w * 4));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!ok) return std::unexpected(std::string("mã hóa PNG thất bại"));
    return {};
}

}  // namespace

std::expected<void, std::string> write_image_file(const std::string& path, std::uint32_t width, std::uint32_t height,
                                                  const std::vector<std::uint8_t>& rgba) {
    std::string ext = std::filesystem::path(path).extension().string();
    // Lower-casing lets "shot.PNG" pass the test for ".png".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext.empty())
        return std::unexpected(std::string("không xác định được định dạng ảnh từ tên tệp (thiếu phần mở rộng)"));
    if (ext != ".png") return std::unexpected("định dạng ảnh không hỗ trợ: " + ext);
    // Guards the row pointers in write_png, which step through width * height * 4 bytes without
    // checking; a longer buffer is accepted and its tail ignored.
    if (width == 0 || height == 0 || rgba.size() < std::size_t(width) * height * 4)
        return std::unexpected(std::string("khung ảnh rỗng"));
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return std::unexpected(fmt::format("không mở được {}: {}", tmp, base::system_error_text(errno)));
    auto r = write_png(f, width, height, rgba);
    bool closed = std::fflush(f) == 0;
    // fclose stands on the left of && so that it runs even after a failed flush; the other way
    // round the file would stay open.
    closed = std::fclose(f) == 0 && closed;
    // A full disk may show only at the flush or close, so success needs both. An earlier encoding
    // error is kept, being the more precise one.
    if (r && !closed) r = std::unexpected(fmt::format("không ghi được {}", tmp));
    if (r && std::rename(tmp.c_str(), path.c_str()) != 0)
        r = std::unexpected(fmt::format("không đổi tên được thành {}: {}", path, base::system_error_text(errno)));
    // After any failure the temporary file is removed, and whatever was at the target path has not
    // been written to.
    if (!r) std::remove(tmp.c_str());
    return r;
}

void capture_frame(std::optional<std::string>& capture_path, gpu::Device& device, const gpu::Texture& frame,
                   gpu::TextureFormat format, std::uint32_t width, std::uint32_t height) {
    if (!capture_path) return;
    const std::string path = std::move(*capture_path);
    // A moved-from optional still holds a value, so without the reset the next frame would capture
    // again. It is cleared before the work, so a failed capture is not retried.
    capture_path.reset();
    auto px = read_back_frame(device, frame, format, width, height, true);
    std::expected<void, std::string> written = px ? write_image_file(path, px->width, px->height, px->pixels)
                                                  : std::unexpected(px.error());
    if (written)
        std::printf("[capture] %s\n", path.c_str());
    else
        std::printf("[capture] lỗi %s: %s\n", path.c_str(), written.error().c_str());
    std::fflush(stdout);
}

void grab_frame(std::optional<GrabbedFrame>& last_frame, gpu::Device& device, const gpu::Texture& frame,
                gpu::TextureFormat format, std::uint32_t width, std::uint32_t height) {
    auto px = read_back_frame(device, frame, format, width, height, false);
    if (!px) {
        std::printf("[demo] đọc khung lỗi: %s\n", px.error().c_str());
        return;
    }
    last_frame = std::move(*px);
}

}  // namespace velqa::ui
