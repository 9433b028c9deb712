// PNG, JPEG, WebP and TIFF decoding to the codec's own 8- or 16-bit layout, and conversion to
// RGBA8. The decoded size is checked against a memory limit from the header, before any
// pixel is decoded, so a crafted header cannot make us allocate gigabytes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::image {

// RGBA8 image: rows top to bottom, 4 bytes per pixel (red, green, blue, alpha).
struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

enum class PixelLayout : uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };
const char* layout_name(PixelLayout l);

struct DecodedImage {
  uint32_t width = 0, height = 0;
  PixelLayout layout = PixelLayout::Rgba8;
  std::vector<uint8_t> data;  // tightly packed rows in the layout
};

enum class ImageCodec : uint8_t { Png, Jpeg, Webp, Tiff };

constexpr uint64_t kImageMemoryLimit = 512ull * 1024 * 1024;

// "image/png", "image/jpeg", "image/webp" exactly (case matters).
std::optional<ImageCodec> codec_for_mime(std::string_view mime);
// The codec by the file's signature bytes.
std::optional<ImageCodec> sniff_codec(std::span<const uint8_t> bytes);

std::expected<DecodedImage, std::string> decode_image(ImageCodec codec, std::span<const uint8_t> bytes,
                                                      uint64_t memory_limit = kImageMemoryLimit);

// How one- and two-channel images spread over RGBA.
enum class GreyUse : uint8_t {
  Colour,             // L → (c, c, c, 255), LA → (c, c, c, a)
  MetallicRoughness,  // L → (0, c, 0, 255), LA → (0, c0, c1, 255): roughness in green, metal in blue
};

// The picture's size as its header states it, read without decoding a pixel.
struct ImageHeader {
  uint32_t width = 0, height = 0;
};
std::expected<ImageHeader, std::string> read_image_header(ImageCodec codec, std::span<const uint8_t> bytes);

// A JPEG decoded at the largest power-of-two reduction (up to 1/8) that keeps its longer
// side at `fit` pixels or more, so a large picture bound for a small texture costs less.
std::expected<DecodedImage, std::string> decode_jpeg_towards(std::span<const uint8_t> bytes, uint32_t fit,
                                                             uint64_t memory_limit = kImageMemoryLimit);

// Fails for layouts other than the four 8-bit ones, naming the layout.
std::expected<RgbaImage, std::string> to_rgba8(const DecodedImage& image, GreyUse grey = GreyUse::Colour);

// Reads and decodes a PNG, JPEG or WebP file (format from its bytes) into RGBA8.
std::expected<RgbaImage, std::string> load_image_file_rgba8(const std::string& path);

}  // namespace velqa::image
