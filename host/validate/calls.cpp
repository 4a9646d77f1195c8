// plugMain calls in words, for the report: the function code's name and its argument read the way the code
// defines it.
#include <cstdio>

#include "host/validate/calls.h"

namespace validate {

namespace {

// The pointer is printed as a value and not followed, so an instance that is already gone can
// still be named.
std::string Hex(const void* p) {
  char text[24];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Six significant digits at most; NaN and infinities come out as words, without their bit
// patterns.
std::string Float(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// The code alone decides how the union is read: as a pointer to a record or as a plain number. A
// code put under the wrong case would have a number followed as an address.
std::string Argument(uint32_t code, ffgl::FFMixed input) {
  using namespace ffgl;
  const void* p = input.PointerValue;
  switch (code) {
    case FF_SET_PARAMETER: {
      if (!p) return "null";
      auto* s = static_cast<const SetParameterStruct*>(p);
      // The value travels as the float's bits in an unsigned field: 0x3f000000 reads as 0.5, not
      // 1056964608.
      return "parameter " + std::to_string(s->ParameterNumber) + " = " +
             Float(BitsFloat(s->NewParameterValue.UIntValue));
    }
    case FF_INSTANTIATE_GL:
    case FF_RESIZE: {
      if (!p) return "null";
      auto* v = static_cast<const FFGLViewportStruct*>(p);
      return "viewport " + std::to_string(v->width) + " x " + std::to_string(v->height);
    }
    case FF_PROCESS_OPENGL: {
      if (!p) return "null";
      auto* r = static_cast<const ProcessOpenGLStruct*>(p);
      std::string what =
          std::to_string(r->numInputTextures) + " input(s), host framebuffer " + std::to_string(r->HostFBO);
      // The order of the tests matters: the bad-input checks send a zero count, a null array and a
      // null first entry, and each must stop here before the texture is read. Only the first input
      // is described.
      if (r->numInputTextures && r->inputTextures && r->inputTextures[0]) {
        const FFGLTextureStruct* t = r->inputTextures[0];
        what += ", texture " + std::to_string(t->Handle) + " " + std::to_string(t->Width) + " x " +
                std::to_string(t->Height) + " in " + std::to_string(t->HardwareWidth) + " x " +
                std::to_string(t->HardwareHeight);
      }
      return what;
    }
    case FF_SET_TIME:
    case FF_SET_BEATINFO:
    case FF_SET_HOSTINFO:
    case FF_GET_RANGE:
    case FF_GET_THUMBNAIL:
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE:
    case FF_SET_PARAMETER_ELEMENT_VALUE:
    case FF_GET_FILE_PARAMETER_EXTENSION:
    case FF_GET_PARAMETER_EVENTS:
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
    case FF_GET_PARAM_GROUP:
    case FF_GET_PARAM_DISPLAY_NAME:
      return p ? "record" : "null";
    // Codes not listed above show their argument as an unsigned number, even if the caller passed
    // a null pointer.
    default:
      return std::to_string(input.UIntValue);
  }
}

}  // namespace

std::string CodeName(uint32_t code) {
  const char* name = ffgl::FunctionCodeName(code);
  return name ? name : "code " + std::to_string(code);
}

// A null frame record sent without an instance reads "PROCESS_OPENGL(null) with no instance".
std::string DescribeCall(uint32_t code, ffgl::FFMixed input, const void* instance) {
  return CodeName(code) + "(" + Argument(code, input) + ")" +
         (instance ? " on instance " + Hex(instance) : " with no instance");
}

}  // namespace validate
