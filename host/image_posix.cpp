// Pictures on disk through libpng and libjpeg, where the system has them (Linux; macOS with the libraries installed).
#include "host/image.h"

#include <png.h>
#include <stdio.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace host {

namespace {

// Pictures larger than this on a side are refused rather than allocated.
constexpr int kMaxSide = 16384;

// Callers may pass null when they do not want the text.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors by longjmp; the message is kept here for the caller.
struct PngErrorState {
  // A fixed array, so that filling it allocates nothing just before the jump; a longer message is
  // cut to 199 characters.
  char message[200] = "";
};

// libpng requires that an error handler does not return. This one stores the text in the
// PngErrorState given at creation, then jumps to the setjmp of ReadPng or WritePngFile.
void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints to stderr; a picture with mere warnings still
// loads.
void PngWarning(png_structp, png_const_charp) {}

// Decodes into a local picture and moves it to `image` at the very end, so a failed read leaves
// the caller's picture as it was. `file` must stand at the PNG signature.
bool ReadPng(FILE* file, const std::string& path, Image& image, std::string* error) {
  PngErrorState state;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Covers both failures at once: `info` is also null when `png` could not be made, and the
  // destroy call accepts a null `png`.
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    SetError(error, path + ": out of memory");
    return false;
  }
  // Everything that must survive a longjmp lives outside this frame or is volatile-free POD set before setjmp.
  std::vector<png_bytep> rows;
  Image out;
  // Any libpng error from here on returns to this point with a nonzero value, so this branch is
  // the single cleanup path for the calls below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    SetError(error, path + ": not a readable PNG (" + state.message + ")");
    return false;
  }
  png_init_io(png, file);
  // Makes libpng reject an oversized header while reading it, before the pixel buffer is sized
  // from it.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  png_set_expand(png);  // palette and low-bit grey to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Adds an opaque alpha to pictures without one; alpha from the file or from tRNS is kept. With
  // the steps above, a grey pixel of 100 ends as 100, 100, 100, 255.
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the transformations: from here on the info describes the converted rows, which the
  // size check below relies on.
  png_read_update_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  // The row pointers below leave exactly 4 bytes a pixel, 7680 for a width of 1920, so any other
  // layout would write out of step with them. png_error ends in the setjmp branch above.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(out.width) * 4) png_error(png, "unexpected row layout");
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  rows.resize(out.height);
  for (int y = 0; y < out.height; ++y) rows[y] = out.rgba.data() + static_cast<size_t>(y) * out.width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  image = std::move(out);
  return true;
}

// `mgr` must stay the first member: libjpeg hands back a pointer to it, which JpegError casts to
// the whole struct.
struct JpegErrorState {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

// Takes the place of libjpeg's default error_exit, which ends the process. It formats the message
// first, while the error details are still in `cinfo`.
void JpegError(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

void JpegMessage(j_common_ptr) {}

bool ReadJpeg(FILE* file, const std::string& path, Image& image, std::string* error) {
  jpeg_decompress_struct cinfo;
  JpegErrorState state;
  cinfo.err = jpeg_std_error(&state.mgr);
  // Set after jpeg_std_error, which fills in the default handlers and would overwrite these.
  state.mgr.error_exit = JpegError;
  state.mgr.output_message = JpegMessage;
  Image out;
  if (setjmp(state.jump)) {
    jpeg_destroy_decompress(&cinfo);
    SetError(error, path + ": not a readable JPEG (" + state.message + ")");
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // Has to sit between reading the header, which picks a default colour space, and starting the
  // decompression, which fixes it. Grey pictures thus also arrive as three components.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The output size is known once decompression has started, and is checked before the picture is
  // allocated. A side of exactly 16384 passes.
  if (cinfo.output_width > kMaxSide || cinfo.output_height > kMaxSide || cinfo.output_components != 3) {
    std::snprintf(state.message, sizeof state.message, "unsupported size or layout");
    std::longjmp(state.jump, 1);
  }
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  std::vector<uint8_t> row(static_cast<size_t>(out.width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rowPointer = row.data();
    jpeg_read_scanlines(&cinfo, &rowPointer, 1);
    uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * out.width * 4;
    for (int x = 0; x < out.width; ++x) {
      dst[4 * x + 0] = row[3 * x + 0];
      dst[4 * x + 1] = row[3 * x + 1];
      dst[4 * x + 2] = row[3 * x + 2];
      // JPEG has no alpha, so each 3-byte pixel widens to an opaque 4-byte one: pixel 2 goes from
      // bytes 6-8 to bytes 8-11.
      dst[4 * x + 3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  image = std::move(out);
  return true;
}

// Expects dimensions and buffer size already checked by WritePng, and leaves the path out of its
// message because WritePng puts it in front.
bool WritePngFile(FILE* file, const Image& image, std::string* error) {
  PngErrorState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    SetError(error, "out of memory");
    return false;
  }
  std::vector<png_bytep> rows(image.height);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    SetError(error, std::string("PNG encoding failed: ") + state.message);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // libpng's row type is not const, but writing without transformations leaves the pixels
    // unchanged.
    rows[y] = const_cast<png_bytep>(image.rgba.data() + static_cast<size_t>(y) * image.width * 4);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool ReadImage(const std::string& path, Image& image, std::string* error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    SetError(error, path + ": " + std::strerror(errno));
    return false;
  }
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file.get());
  // Both decoders expect the file from its first byte, including the signature just read.
  std::rewind(file.get());
  if (got == sizeof magic && png_sig_cmp(magic, 0, sizeof magic) == 0) return ReadPng(file.get(), path, image, error);
  if (got >= 3 && magic[0] == 0xff && magic[1] == 0xd8 && magic[2] == 0xff) {
    return ReadJpeg(file.get(), path, image, error);
  }
  SetError(error, path + ": neither a PNG nor a JPEG picture");
  return false;
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    SetError(error, path + ": nothing to write (empty or inconsistent picture)");
    return false;
  }
  std::string temp = path + ".XXXXXX";
  // Replaces the XXXXXX in `temp` with the name it picked. Being in the same directory keeps the
  // later rename within one file system.
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    SetError(error, path + ": cannot create a temporary file beside it: " + std::strerror(errno));
    return false;
  }
  // mkstemp creates the file readable by its owner alone; this gives the finished picture ordinary
  // permissions.
  fchmod(fd, 0644);
  File file(fdopen(fd, "wb"));
  if (!file) {
    close(fd);
    unlink(temp.c_str());
    SetError(error, path + ": " + std::strerror(errno));
    return false;
  }
  std::string why;
  bool ok = WritePngFile(file.get(), image, &why);
  // The flush hands stdio's buffer to the system and fsync pushes it to the disk, both before the
  // rename, so that `path` does not come to name a half-written file.
  if (ok && (std::fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0)) {
    ok = false;
    why = std::strerror(errno);
  }
  // Closed by hand because FileCloser would drop the result, and a late write error can show up
  // here. Testing `ok` last closes the file in any case but keeps the first failure's reason.
  if (std::fclose(file.release()) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  // Replaces an existing file in one step; until then the old picture stays in place.
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) {
    unlink(temp.c_str());
    SetError(error, path + ": " + why);
  }
  return ok;
}

}  // namespace host
