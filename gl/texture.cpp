/*
 * Creates and frees 2D textures with a single mipmap level, recording name, size and format in the
 * caller's Tex. CreateTex frees what the record held, picks an upload layout, and reports success
 * from the GL error state.
 */
#include "gl/gl.h"
#include "gl/size.h"

namespace fx {

namespace {

struct Upload {
  GLenum format, type;
};

// The pixel layout that goes with a sized format: GL_RG16F gives GL_RG with GL_HALF_FLOAT. Formats
// not listed are taken as four unsigned bytes.
Upload UploadFor(uint32_t internalFormat) {
  switch (internalFormat) {
    case GL_R8:
      return {GL_RED, GL_UNSIGNED_BYTE};
    case GL_RG8:
      return {GL_RG, GL_UNSIGNED_BYTE};
    case GL_R16F:
      return {GL_RED, GL_HALF_FLOAT};
    case GL_R32F:
      return {GL_RED, GL_FLOAT};
    case GL_RG16F:
      return {GL_RG, GL_HALF_FLOAT};
    case GL_RGBA16F:
      return {GL_RGBA, GL_HALF_FLOAT};
    default:
      return {GL_RGBA, GL_UNSIGNED_BYTE};
  }
}

}  // namespace

bool CreateTex(Tex& tex, const TexDesc& desc) {
  DestroyTex(tex);
  const uint32_t internalFormat = desc.format;
  Upload upload = UploadFor(internalFormat);
  if (desc.uploadFormat != 0) upload.format = desc.uploadFormat;
  if (desc.uploadType != 0) upload.type = desc.uploadType;
  const int width = ClampSize(desc.width);
  const int height = ClampSize(desc.height);
  // Only errors raised by this call decide the result.
  DrainGlErrors();

  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Rows are read without padding: a GL_R8 row 3 texels wide is 3 bytes, where the default
  // alignment of 4 would step 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, upload.format, upload.type,
               desc.pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const GLint filter = desc.linear ? GL_LINEAR : GL_NEAREST;
  const GLint wrap = desc.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  // The default minifying filter expects mipmaps; with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glBindTexture(GL_TEXTURE_2D, 0);

  // On failure the name stays recorded, so the next create or destroy on this record frees it.
  tex.id = id;
  // The clamped size is recorded, which is what EnsureTarget compares against.
  tex.width = width;
  tex.height = height;
  tex.format = internalFormat;
  return glGetError() == GL_NO_ERROR;
}

void DestroyTex(Tex& tex) {
  if (tex.id != 0) glDeleteTextures(1, &tex.id);
  tex = Tex{};
}

}  // namespace fx
