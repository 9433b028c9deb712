/*
 * Turns PNG, JPEG, WebP and TIFF bytes held in memory into pixels, or into an error text. Each
 * decoder reads the picture's size first, compares the bytes it needs with the caller's limit and
 * allocates the output after that. The library's own way of failing, be it a message field, a long
 * jump, a null result or an error callback, is translated into std::expected. Decoders keep a
 * layout close to the source, and to_rgba8 brings the 8-bit ones to four channels. The file loader
 * chains reading, format detection, decoding and that conversion.
 */
#include "velqa-image/image_codecs.hpp"

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "velqa-base/file_io.hpp"

namespace velqa::image {
namespace {

std::string too_large(uint64_t need, uint64_t limit) {
  return fmt::format("decoded image needs {} bytes, above the memory limit of {} bytes", need, limit);
}

std::expected<DecodedImage, std::string> decode_png(std::span<const uint8_t> bytes, uint64_t limit) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    std::string msg = img.message;
    png_image_free(&img);
    return std::unexpected(msg);
  }
  bool color = (img.format & PNG_FORMAT_FLAG_COLOR) != 0;
  bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // In libpng's simplified interface the linear flag stands for 16-bit channels, hence the factor
  // of two in the size below.
  bool wide = (img.format & PNG_FORMAT_FLAG_LINEAR) != 0;
  // Palette images come out as RGB or RGBA; the colour map is not kept.
  png_uint_32 fmt_out = (color ? PNG_FORMAT_FLAG_COLOR : 0) | (alpha ? PNG_FORMAT_FLAG_ALPHA : 0) |
                        (wide ? PNG_FORMAT_FLAG_LINEAR : 0);
  // Writing the format back asks libpng to convert to it. Only the three flags kept above are set,
  // so a palette picture is expanded and channels come in plain R, G, B, A order.
  img.format = fmt_out;
  uint64_t channels = (color ? 3 : 1) + (alpha ? 1 : 0);
  // For example, 100 x 50 RGBA with 16-bit channels needs 100 * 50 * 4 * 2 = 40000 bytes. The
  // product is taken in 64 bits and checked before any pixel memory is reserved.
  uint64_t need = uint64_t(img.width) * img.height * channels * (wide ? 2 : 1);
  if (need > limit) {
    png_image_free(&img);
    return std::unexpected(too_large(need, limit));
  }
  DecodedImage out;
  out.width = img.width;
  out.height = img.height;
  static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
  static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
  // Index into the tables above: 0 grey, 1 grey with alpha, 2 RGB, 3 RGBA. The order of both
  // tables depends on this sum.
  size_t which = (color ? 2 : 0) + (alpha ? 1 : 0);
  out.layout = wide ? k16[which] : k8[which];
  out.data.resize(need);
  // A row stride of 0 means tightly packed rows, which is what the size computed above assumes.
  if (!png_image_finish_read(&img, nullptr, out.data.data(), 0, nullptr)) {
    std::string msg = img.message;
    png_image_free(&img);
    return std::unexpected(msg);
  }
  return out;
}

// mgr must stay the first member: libjpeg holds a pointer to it, and jpeg_fail casts that pointer
// back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's default handler ends the process, and a replacement must not return. The message is
// formatted into the struct before the jump, because the code at the setjmp point reads it from
// there.
void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Drops warnings and trace messages, so nothing is printed and a JPEG with recoverable damage
// still yields a picture.
void jpeg_quiet(j_common_ptr, int) {}

// Kept free of objects with destructors between setjmp and longjmp.
bool decode_jpeg_raw(std::span<const uint8_t> bytes, uint64_t limit, DecodedImage* out, std::string* err,
                     uint32_t fit = 0) {
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  std::memset(jerr.message, 0, sizeof jerr.message);
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = jpeg_fail;
  jerr.mgr.emit_message = jpeg_quiet;
  // Set before the first libjpeg call that can fail, so every later error lands here. On failure
  // the output may already have a size and some rows, so callers have to ignore it when the result
  // is false.
  if (setjmp(jerr.jump)) {
    *err = jerr.message;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    *err = "CMYK JPEG is not supported";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  if (fit != 0) {
    // The largest power-of-two reduction that keeps the longer side at `fit` or more.
    const uint32_t longer = std::max(cinfo.image_width, cinfo.image_height);
    // With fit = 500 and a longer side of 3000, an eighth gives 375, which is too small, and a
    // quarter gives 750, so denom ends at 4. A picture smaller than fit stops at 1 and is never
    // enlarged. The division rounds up, as libjpeg's does.
    unsigned denom = 8;
    while (denom > 1 && (longer + denom - 1) / denom < fit) denom /= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
  }
  // Works out the scaled size without starting the decode. The limit therefore applies to the
  // reduced picture, and a large JPEG can pass when fit shrinks it enough.
  jpeg_calc_output_dimensions(&cinfo);
  uint64_t channels = grey ? 1 : 3;
  uint64_t need = uint64_t(cinfo.output_width) * cinfo.output_height * channels;
  if (need > limit) {
    *err = too_large(need, limit);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  out->layout = grey ? PixelLayout::L8 : PixelLayout::Rgb8;
  out->data.resize(need);
  jpeg_start_decompress(&cinfo);
  size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline advances as rows are delivered, so the target address is worked out anew
    // each time, one row per call.
    JSAMPROW row = out->data.data() + size_t(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The size comes from the bitstream header, and the picture is decoded into a buffer allocated
// here, so the limit is checked before the pixel memory exists.
std::expected<DecodedImage, std::string> decode_webp(std::span<const uint8_t> bytes, uint64_t limit) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK) return std::unexpected("invalid WebP data");
  uint64_t channels = f.has_alpha ? 4 : 3;
  uint64_t need = uint64_t(f.width) * uint64_t(f.height) * channels;
  if (need > limit) return std::unexpected(too_large(need, limit));
  DecodedImage out;
  out.width = static_cast<uint32_t>(f.width);
  out.height = static_cast<uint32_t>(f.height);
  out.layout = f.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  out.data.resize(need);
  int stride = f.width * static_cast<int>(channels);
  uint8_t* ok = f.has_alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.data.data(), out.data.size(), stride)
                            : WebPDecodeRGBInto(bytes.data(), bytes.size(), out.data.data(), out.data.size(), stride);
  if (!ok) return std::unexpected("WebP decoding failed");
  return out;
}

// TIFF from memory: libtiff reads through these callbacks; nothing is written.
struct TiffMemory {
  // Borrowed, not owned: the encoded bytes must outlive the TIFF handle that reads them.
  std::span<const uint8_t> bytes;
  uint64_t at = 0;
  std::string error;
};

// Gives a short count near the end and 0 beyond it. With 10 bytes, a position of 8 and a request
// for 4, it copies 2 and moves to 10.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (n <= 0 || m->at >= m->bytes.size()) return 0;
  const uint64_t take = std::min<uint64_t>(uint64_t(n), m->bytes.size() - m->at);
  std::memcpy(buf, m->bytes.data() + m->at, take);
  m->at += take;
  return tmsize_t(take);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
  const uint64_t to = base + off;
  // A sum that wraps round 64 bits is refused and the position stays as it was. A position past
  // the end is accepted; reads from there return 0.
  if (to < base) return toff_t(-1);
  m->at = to;
  return to;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffMemory*>(h)->bytes.size(); }
// Returning 0 says that no mapping is available, so libtiff goes through the read and seek
// callbacks.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}
int tiff_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* m = static_cast<TiffMemory*>(user);
  // Keeps the first message, which is usually nearest the cause, since later ones tend to follow
  // from it. Returning 1 marks the error as handled, so libtiff does not pass it on to its global
  // handler.
  if (m->error.empty()) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    m->error = buf;
  }
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closes the file before freeing its options, also on early returns. Callers declare TiffMemory
// ahead of it, so the memory the callbacks use is still alive during the close.
struct TiffHandle {
  TIFF* tif = nullptr;
  TIFFOpenOptions* opts = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
    if (opts) TIFFOpenOptionsFree(opts);
  }
};

bool open_tiff(TiffMemory& m, uint64_t limit, TiffHandle& h) {
  h.opts = TIFFOpenOptionsAlloc();
  if (!h.opts) return false;
  // Bounds each single allocation inside libtiff, not their sum. The value is clamped first
  // because the library takes a signed size.
  TIFFOpenOptionsSetMaxSingleMemAlloc(h.opts, tmsize_t(std::min<uint64_t>(limit, uint64_t(INT64_MAX))));
  TIFFOpenOptionsSetErrorHandlerExtR(h.opts, tiff_error, &m);
  TIFFOpenOptionsSetWarningHandlerExtR(h.opts, tiff_warning, &m);
  // In the mode, r opens for reading and m turns memory mapping off. The name is a label for
  // messages; no file of that name is opened.
  h.tif = TIFFClientOpenExt("cover", "rm", &m, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                            tiff_unmap, h.opts);
  return h.tif != nullptr;
}

// Sides of zero are passed on as they are here, whereas decode_tiff refuses them. No caller limit
// reaches this function, so the general image limit bounds libtiff's allocations.
std::expected<ImageHeader, std::string> tiff_header(std::span<const uint8_t> bytes) {
  TiffMemory m{bytes};
  TiffHandle h;
  if (!open_tiff(m, kImageMemoryLimit, h)) return std::unexpected(m.error.empty() ? "invalid TIFF data" : m.error);
  uint32_t w = 0, hgt = 0;
  if (!TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &hgt))
    return std::unexpected("TIFF without a size");
  return ImageHeader{w, hgt};
}

std::expected<DecodedImage, std::string> decode_tiff(std::span<const uint8_t> bytes, uint64_t limit) {
  TiffMemory m{bytes};
  TiffHandle h;
  if (!open_tiff(m, limit, h)) return std::unexpected(m.error.empty() ? "invalid TIFF data" : m.error);
  uint32_t w = 0, hgt = 0;
  if (!TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &hgt) || w == 0 ||
      hgt == 0)
    return std::unexpected("TIFF without a size");
  const uint64_t need = uint64_t(w) * hgt * 4;
  if (need > limit) return std::unexpected(too_large(need, limit));
  std::vector<uint32_t> raster(size_t(w) * hgt);
  // The orientation argument puts the top row first; libtiff's plain call would start at the
  // bottom. The final 0 asks it to carry on after a read error where it can.
  if (!TIFFReadRGBAImageOriented(h.tif, w, hgt, raster.data(), ORIENTATION_TOPLEFT, 0))
    return std::unexpected(m.error.empty() ? "TIFF decoding failed" : m.error);
  DecodedImage out;
  out.width = w;
  out.height = hgt;
  out.layout = PixelLayout::Rgba8;
  out.data.resize(need);
  for (size_t i = 0; i < raster.size(); ++i) {
    // libtiff packs each pixel into one 32-bit value. Taking channels out with its macros gives R,
    // G, B, A bytes whatever the byte order of the machine.
    const uint32_t px = raster[i];
    out.data[i * 4 + 0] = uint8_t(TIFFGetR(px));
    out.data[i * 4 + 1] = uint8_t(TIFFGetG(px));
    out.data[i * 4 + 2] = uint8_t(TIFFGetB(px));
    out.data[i * 4 + 3] = uint8_t(TIFFGetA(px));
  }
  return out;
}

std::expected<ImageHeader, std::string> png_header(std::span<const uint8_t> bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    std::string msg = img.message;
    png_image_free(&img);
    return std::unexpected(msg.empty() ? "invalid PNG data" : msg);
  }
  const ImageHeader h{img.width, img.height};
  // Needed on success too: the read was begun but is never finished, so libpng's state has to be
  // released here, after the size was copied out.
  png_image_free(&img);
  return h;
}

// Kept free of objects with destructors between setjmp and longjmp.
bool jpeg_header_raw(std::span<const uint8_t> bytes, ImageHeader* out, std::string* err) {
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  std::memset(jerr.message, 0, sizeof jerr.message);
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = jpeg_fail;
  jerr.mgr.emit_message = jpeg_quiet;
  if (setjmp(jerr.jump)) {
    *err = jerr.message;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Stops after the header, so the size is the unscaled one. CMYK files are not refused at this
  // stage; decode_jpeg_raw turns them away.
  jpeg_read_header(&cinfo, TRUE);
  out->width = cinfo.image_width;
  out->height = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

std::expected<ImageHeader, std::string> read_image_header(ImageCodec codec, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected("empty image data");
  switch (codec) {
    case ImageCodec::Png: return png_header(bytes);
    case ImageCodec::Jpeg: {
      ImageHeader h;
      std::string err;
      if (!jpeg_header_raw(bytes, &h, &err)) return std::unexpected(err);
      return h;
    }
    case ImageCodec::Webp: {
      WebPBitstreamFeatures f;
      if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK)
        return std::unexpected("invalid WebP data");
      return ImageHeader{uint32_t(f.width), uint32_t(f.height)};
    }
    case ImageCodec::Tiff: return tiff_header(bytes);
  }
  return std::unexpected("unknown codec");
}

// The result is usually not exactly fit: its longer side is at least that, provided the source
// was, and the caller does any final scaling. A fit of 0 decodes at full size.
std::expected<DecodedImage, std::string> decode_jpeg_towards(std::span<const uint8_t> bytes, uint32_t fit,
                                                             uint64_t limit) {
  if (bytes.empty()) return std::unexpected("empty image data");
  DecodedImage out;
  std::string err;
  if (!decode_jpeg_raw(bytes, limit, &out, &err, fit)) return std::unexpected(err);
  return out;
}

const char* layout_name(PixelLayout l) {
  switch (l) {
    case PixelLayout::L8: return "L8";
    case PixelLayout::La8: return "La8";
    case PixelLayout::Rgb8: return "Rgb8";
    case PixelLayout::Rgba8: return "Rgba8";
    case PixelLayout::L16: return "L16";
    case PixelLayout::La16: return "La16";
    case PixelLayout::Rgb16: return "Rgb16";
    case PixelLayout::Rgba16: return "Rgba16";
    case PixelLayout::Rgb32F: return "Rgb32F";
    case PixelLayout::Rgba32F: return "Rgba32F";
  }
  return "?";
}

// Matches the exact lower-case names, so a type with parameters gives no codec. TIFF is not among
// them and is recognised by sniff_codec from its content.
std::optional<ImageCodec> codec_for_mime(std::string_view mime) {
  if (mime == "image/png") return ImageCodec::Png;
  if (mime == "image/jpeg") return ImageCodec::Jpeg;
  if (mime == "image/webp") return ImageCodec::Webp;
  return std::nullopt;
}

std::optional<ImageCodec> sniff_codec(std::span<const uint8_t> b) {
  if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ImageCodec::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageCodec::Jpeg;
  // Bytes 4 to 7 hold the RIFF chunk size, which varies, so the check skips them.
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return ImageCodec::Webp;
  // The two byte orders of classic TIFF. The signatures contain a zero byte, so they are compared
  // by length and not as strings.
  if (b.size() >= 4 && (std::memcmp(b.data(), "II*\0", 4) == 0 || std::memcmp(b.data(), "MM\0*", 4) == 0))
    return ImageCodec::Tiff;
  return std::nullopt;
}

std::expected<DecodedImage, std::string> decode_image(ImageCodec codec, std::span<const uint8_t> bytes,
                                                      uint64_t limit) {
  if (bytes.empty()) return std::unexpected("empty image data");
  switch (codec) {
    case ImageCodec::Png: return decode_png(bytes, limit);
    case ImageCodec::Jpeg: {
      DecodedImage out;
      std::string err;
      if (!decode_jpeg_raw(bytes, limit, &out, &err)) return std::unexpected(err);
      return out;
    }
    case ImageCodec::Webp: return decode_webp(bytes, limit);
    case ImageCodec::Tiff: return decode_tiff(bytes, limit);
  }
  return std::unexpected("unknown codec");
}

// Expects im.data to hold width x height pixels in its layout, as the decoders above leave it.
// Grey 200 becomes (200, 200, 200, 255), or (0, 200, 0, 255) for MetallicRoughness. In that mode a
// two-channel pixel (200, 90) becomes (0, 200, 90, 255): the second channel is data for blue and
// not alpha.
std::expected<RgbaImage, std::string> to_rgba8(const DecodedImage& im, GreyUse grey) {
  RgbaImage out;
  out.width = im.width;
  out.height = im.height;
  size_t n = size_t(im.width) * im.height;
  out.pixels.resize(n * 4);
  const uint8_t* s = im.data.data();
  uint8_t* d = out.pixels.data();
  bool mr = grey == GreyUse::MetallicRoughness;
  switch (im.layout) {
    case PixelLayout::L8:
      for (size_t i = 0; i < n; ++i, d += 4) {
        uint8_t c = s[i];
        d[0] = mr ? 0 : c, d[1] = c, d[2] = mr ? 0 : c, d[3] = 255;
      }
      break;
    case PixelLayout::La8:
      for (size_t i = 0; i < n; ++i, d += 4) {
        uint8_t c0 = s[2 * i], c1 = s[2 * i + 1];
        if (mr)
          d[0] = 0, d[1] = c0, d[2] = c1, d[3] = 255;
        else
          d[0] = c0, d[1] = c0, d[2] = c0, d[3] = c1;
      }
      break;
    case PixelLayout::Rgb8:
      for (size_t i = 0; i < n; ++i, d += 4) d[0] = s[3 * i], d[1] = s[3 * i + 1], d[2] = s[3 * i + 2], d[3] = 255;
      break;
    case PixelLayout::Rgba8: std::memcpy(d, s, n * 4); break;
    // The 16-bit and float layouts end here with an error; nothing is narrowed silently.
    default:
      return std::unexpected(
          fmt::format("{} -> RGBA8 chua ho tro (asset repo chi dung anh 8-bit)", layout_name(im.layout)));
  }
  return out;
}

std::expected<RgbaImage, std::string> load_image_file_rgba8(const std::string& path) {
  const base::FileRead read = base::read_file_if_present(path);
  // An absent file gets the system's text for ENOENT; for other failures the bytes field carries
  // the reason instead of content.
  if (read.kind != base::FileRead::Kind::Read)
    return std::unexpected(fmt::format("{}: {}", path, read.kind == base::FileRead::Kind::Absent ? base::system_error_text(ENOENT) : read.bytes));
  const std::vector<uint8_t> bytes(read.bytes.begin(), read.bytes.end());
  // The format is taken from the content, so a wrong file extension does no harm.
  auto codec = sniff_codec(bytes);
  if (!codec) return std::unexpected(fmt::format("{}: unknown image format", path));
  auto dec = decode_image(*codec, bytes);
  if (!dec) return std::unexpected(fmt::format("{}: {}", path, dec.error()));
  return to_rgba8(*dec);
}

}  // namespace velqa::image
