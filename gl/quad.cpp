#include "gl/gl.h"

namespace fx {

bool Quad::Init() {
  if (vao != 0) return true;
  glGenVertexArrays(1, &vao);
  return vao != 0;
}

void Quad::Release() {
  if (vao != 0) glDeleteVertexArrays(1, &vao);
  vao = 0;
}

void Quad::Draw() {
  // The core profile draws only with a vertex array bound; this one is empty, the corners come from gl_VertexID.
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
}

}  // namespace fx
