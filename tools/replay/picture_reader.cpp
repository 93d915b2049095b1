#include "picture_reader.h"

// libjpeg's header needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>

#include <csetjmp>
#include <string>
#include <utility>

#include "picture_check.h"

namespace gestly::replay {
namespace {

// Both libraries report a fatal error through a callback that must not return: it jumps back to the
// decoding function. The jump skips destructors, so the functions that set the jump point keep nothing but
// plain values of their own; the pixels and row pointers belong to their callers.
struct Failure {
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

std::string damaged(const char* message) {
  return std::string("the picture is damaged: ") + message;
}

void pngFail(png_structp png, png_const_charp message) noexcept {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message != nullptr ? message : "");
  std::longjmp(failure->jump, 1);
}

// libpng warns about what it decodes all the same (a profile it does not trust, more data than rows);
// the structure was checked before decoding.
void pngWarn(png_structp, png_const_charp) noexcept {}

struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngHandles(const PngHandles&) = delete;
  PngHandles& operator=(const PngHandles&) = delete;
  explicit PngHandles(Failure& failure)
      : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, pngFail, pngWarn)),
        info(png != nullptr ? png_create_info_struct(png) : nullptr) {}
  ~PngHandles() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// pngdec's output, as videoconvert turns it into RGB: palettes and grey levels below 8 bits expanded, grey
// repeated in all three channels, 16-bit samples cut to their high byte and any alpha dropped (never
// blended), with the transparent colour of a tRNS chunk left as the colour it is.
bool decodePng(PngHandles& h, Failure& failure, std::FILE* stream, int maxSide, std::vector<png_bytep>& rows,
               Picture& picture) {
  if (setjmp(failure.jump) != 0) return false;
  png_init_io(h.png, stream);
  png_read_info(h.png, h.info);
  const png_uint_32 width = png_get_image_width(h.png, h.info);
  const png_uint_32 height = png_get_image_height(h.png, h.info);
  if (auto fault = sizeFault(width, height, maxSide)) {
    picture.fault = std::move(fault);
    return true;
  }
  const int type = png_get_color_type(h.png, h.info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(h.png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_expand_gray_1_2_4_to_8(h.png);
    png_set_gray_to_rgb(h.png);
  }
  png_set_strip_16(h.png);
  png_set_strip_alpha(h.png);
  png_set_interlace_handling(h.png);
  png_read_update_info(h.png, h.info);
  const std::size_t rowBytes = std::size_t{width} * 3;
  if (png_get_rowbytes(h.png, h.info) != rowBytes) {
    std::snprintf(failure.message, sizeof failure.message, "an unexpected pixel layout");
    return false;
  }
  picture.rgb.resize(rowBytes * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = picture.rgb.data() + rowBytes * y;
  png_read_image(h.png, rows.data());
  png_read_end(h.png, nullptr);
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  return true;
}

struct JpegErrors {
  jpeg_error_mgr manager{};  // first, so that libjpeg's pointer to it is a pointer to the whole
  Failure failure;
  bool corrupt = false;
};

void jpegFail(j_common_ptr info) noexcept {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->failure.message);
  std::longjmp(errors->failure.jump, 1);
}

// libjpeg decodes damaged or missing entropy-coded data to grey and only warns; that is a damaged file here.
// Other warnings (a JFIF version it does not know, an odd Adobe marker) leave the pixels as meant.
void jpegMessage(j_common_ptr info, int level) noexcept {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level >= 0 || errors->corrupt) return;
  switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
      errors->corrupt = true;
      (*info->err->format_message)(info, errors->failure.message);
      break;
    default:
      break;
  }
}

struct JpegHandle {
  jpeg_decompress_struct info{};
  JpegHandle(const JpegHandle&) = delete;
  JpegHandle& operator=(const JpegHandle&) = delete;
  explicit JpegHandle(JpegErrors& errors) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
  }
  ~JpegHandle() { jpeg_destroy_decompress(&info); }
};

bool decodeJpeg(JpegHandle& h, JpegErrors& errors, std::FILE* stream, int maxSide, Picture& picture) {
  if (setjmp(errors.failure.jump) != 0) return false;
  jpeg_create_decompress(&h.info);
  jpeg_stdio_src(&h.info, stream);
  jpeg_read_header(&h.info, TRUE);
  if (auto fault = sizeFault(h.info.image_width, h.info.image_height, maxSide)) {
    picture.fault = std::move(fault);
    return true;
  }
  if (h.info.jpeg_color_space == JCS_CMYK || h.info.jpeg_color_space == JCS_YCCK) {
    picture.unsupported = true;
    return true;
  }
  h.info.out_color_space = JCS_RGB;
  // The accurate integer IDCT, as camera::kJpegIdctMethod sets jpegdec to; smooth chroma upsampling, as
  // libjpeg does by default.
  h.info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&h.info);
  const std::size_t rowBytes = std::size_t{h.info.output_width} * 3;
  picture.rgb.resize(rowBytes * h.info.output_height);
  while (h.info.output_scanline < h.info.output_height) {
    JSAMPROW row = picture.rgb.data() + rowBytes * h.info.output_scanline;
    jpeg_read_scanlines(&h.info, &row, 1);
  }
  jpeg_finish_decompress(&h.info);
  picture.width = static_cast<int>(h.info.output_width);
  picture.height = static_cast<int>(h.info.output_height);
  return true;
}

}  // namespace

Picture readPng(std::FILE* stream, int maxSide) {
  Failure failure;
  PngHandles handles(failure);
  Picture picture;
  if (handles.png == nullptr || handles.info == nullptr) {
    picture.fault = "out of memory";
    return picture;
  }
  std::vector<png_bytep> rows;
  if (!decodePng(handles, failure, stream, maxSide, rows, picture)) {
    picture = Picture{};
    picture.fault = damaged(failure.message);
  }
  return picture;
}

Picture readJpeg(std::FILE* stream, int maxSide) {
  JpegErrors errors;
  JpegHandle handle(errors);
  Picture picture;
  if (!decodeJpeg(handle, errors, stream, maxSide, picture) || errors.corrupt) {
    picture = Picture{};
    picture.fault = damaged(errors.failure.message);
  }
  return picture;
}

}  // namespace gestly::replay
