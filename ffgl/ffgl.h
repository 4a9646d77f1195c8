// The FFGL 2.x binary interface: function codes, records and constants, as a host and a plugin both see them.
// Plain C-compatible declarations only; the plugin side of the SDK lives in plugin_manager.h and friends,
// the host side in host/. Nothing here touches GL.
#pragma once

#include <cstdint>
#include <cstring>

namespace ffgl {

using FFUInt32 = uint32_t;
using FFResult = uint32_t;
using FFInstanceID = void*;

// One register wide on every 64-bit ABI; integer results use the low 32 bits only.
union FFMixed {
  uint32_t UIntValue;
  void* PointerValue;
};
static_assert(sizeof(FFMixed) == sizeof(void*), "FFMixed is pointer sized");

constexpr FFResult FF_SUCCESS = 0;
constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
constexpr uint32_t FF_TRUE = 1;
constexpr uint32_t FF_FALSE = 0;
constexpr uint32_t FF_SUPPORTED = 1;
constexpr uint32_t FF_UNSUPPORTED = 0;

// Function codes.
enum : uint32_t {
  FF_GET_INFO = 0,
  FF_INITIALISE = 1,  // retired: always fails, so FFGL 1 hosts refuse the plugin
  FF_DEINITIALISE = 2,
  FF_PROCESS_FRAME = 3,  // retired with FFGL 1, as are 11, 12 and 14
  FF_GET_NUM_PARAMETERS = 4,
  FF_GET_PARAMETER_NAME = 5,
  FF_GET_PARAMETER_DEFAULT = 6,
  FF_GET_PARAMETER_DISPLAY = 7,
  FF_SET_PARAMETER = 8,
  FF_GET_PARAMETER = 9,
  FF_GET_PLUGIN_CAPS = 10,
  FF_INSTANTIATE = 11,
  FF_DEINSTANTIATE = 12,
  FF_GET_EXTENDED_INFO = 13,
  FF_PROCESS_FRAME_COPY = 14,
  FF_GET_PARAMETER_TYPE = 15,
  FF_GET_INPUT_STATUS = 16,
  FF_PROCESS_OPENGL = 17,
  FF_INSTANTIATE_GL = 18,
  FF_DEINSTANTIATE_GL = 19,
  FF_SET_TIME = 20,
  FF_CONNECT = 21,
  FF_DISCONNECT = 22,
  FF_RESIZE = 23,
  FF_GET_NUM_PARAMETER_ELEMENTS = 31,
  FF_GET_PARAMETER_USAGE = 32,
  FF_GET_PLUGIN_SHORT_NAME = 33,
  FF_INITIALISE_V2 = 34,
  FF_GET_PARAMETER_ELEMENT_NAME = 35,
  FF_GET_PARAMETER_ELEMENT_VALUE = 36,
  FF_SET_PARAMETER_ELEMENT_VALUE = 37,
  FF_SET_BEATINFO = 38,
  FF_SET_HOSTINFO = 39,
  FF_SET_SAMPLERATE = 40,
  FF_GET_RANGE = 41,
  FF_GET_THUMBNAIL = 42,
  FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
  FF_GET_FILE_PARAMETER_EXTENSION = 44,
  FF_GET_PARAMETER_VISIBILITY = 45,
  FF_GET_PARAMETER_EVENTS = 46,
  FF_GET_NUM_ELEMENT_SEPARATORS = 47,
  FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
  FF_ENABLE_PLUGIN_CAP = 49,
  FF_GET_PARAM_GROUP = 50,
  FF_GET_PARAM_DISPLAY_NAME = 51,
};

// Each function code with its name as hosts and logs print it, in code order.
struct FunctionCode {
  uint32_t code;
  const char* name;
};
constexpr FunctionCode kFunctionCodes[] = {
    {FF_GET_INFO, "GET_INFO"},
    {FF_INITIALISE, "INITIALISE"},
    {FF_DEINITIALISE, "DEINITIALISE"},
    {FF_PROCESS_FRAME, "PROCESS_FRAME"},
    {FF_GET_NUM_PARAMETERS, "GET_NUM_PARAMETERS"},
    {FF_GET_PARAMETER_NAME, "GET_PARAMETER_NAME"},
    {FF_GET_PARAMETER_DEFAULT, "GET_PARAMETER_DEFAULT"},
    {FF_GET_PARAMETER_DISPLAY, "GET_PARAMETER_DISPLAY"},
    {FF_SET_PARAMETER, "SET_PARAMETER"},
    {FF_GET_PARAMETER, "GET_PARAMETER"},
    {FF_GET_PLUGIN_CAPS, "GET_PLUGIN_CAPS"},
    {FF_INSTANTIATE, "INSTANTIATE"},
    {FF_DEINSTANTIATE, "DEINSTANTIATE"},
    {FF_GET_EXTENDED_INFO, "GET_EXTENDED_INFO"},
    {FF_PROCESS_FRAME_COPY, "PROCESS_FRAME_COPY"},
    {FF_GET_PARAMETER_TYPE, "GET_PARAMETER_TYPE"},
    {FF_GET_INPUT_STATUS, "GET_INPUT_STATUS"},
    {FF_PROCESS_OPENGL, "PROCESS_OPENGL"},
    {FF_INSTANTIATE_GL, "INSTANTIATE_GL"},
    {FF_DEINSTANTIATE_GL, "DEINSTANTIATE_GL"},
    {FF_SET_TIME, "SET_TIME"},
    {FF_CONNECT, "CONNECT"},
    {FF_DISCONNECT, "DISCONNECT"},
    {FF_RESIZE, "RESIZE"},
    {FF_GET_NUM_PARAMETER_ELEMENTS, "GET_NUM_PARAMETER_ELEMENTS"},
    {FF_GET_PARAMETER_USAGE, "GET_PARAMETER_USAGE"},
    {FF_GET_PLUGIN_SHORT_NAME, "GET_PLUGIN_SHORT_NAME"},
    {FF_INITIALISE_V2, "INITIALISE_V2"},
    {FF_GET_PARAMETER_ELEMENT_NAME, "GET_PARAMETER_ELEMENT_NAME"},
    {FF_GET_PARAMETER_ELEMENT_VALUE, "GET_PARAMETER_ELEMENT_VALUE"},
    {FF_SET_PARAMETER_ELEMENT_VALUE, "SET_PARAMETER_ELEMENT_VALUE"},
    {FF_SET_BEATINFO, "SET_BEATINFO"},
    {FF_SET_HOSTINFO, "SET_HOSTINFO"},
    {FF_SET_SAMPLERATE, "SET_SAMPLERATE"},
    {FF_GET_RANGE, "GET_RANGE"},
    {FF_GET_THUMBNAIL, "GET_THUMBNAIL"},
    {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, "GET_NUM_FILE_PARAMETER_EXTENSIONS"},
    {FF_GET_FILE_PARAMETER_EXTENSION, "GET_FILE_PARAMETER_EXTENSION"},
    {FF_GET_PARAMETER_VISIBILITY, "GET_PARAMETER_VISIBILITY"},
    {FF_GET_PARAMETER_EVENTS, "GET_PARAMETER_EVENTS"},
    {FF_GET_NUM_ELEMENT_SEPARATORS, "GET_NUM_ELEMENT_SEPARATORS"},
    {FF_GET_SEPARATOR_ELEMENT_INDEX, "GET_SEPARATOR_ELEMENT_INDEX"},
    {FF_ENABLE_PLUGIN_CAP, "ENABLE_PLUGIN_CAP"},
    {FF_GET_PARAM_GROUP, "GET_PARAM_GROUP"},
    {FF_GET_PARAM_DISPLAY_NAME, "GET_PARAM_DISPLAY_NAME"},
};

// The name of a function code ("PROCESS_OPENGL"), or null for a code with none.
inline const char* FunctionCodeName(uint32_t code) {
  for (const FunctionCode& entry : kFunctionCodes)
    if (entry.code == code) return entry.name;
  return nullptr;
}


// Plugin types.
enum : uint32_t { FF_EFFECT = 0, FF_SOURCE = 1, FF_MIXER = 2 };

// Parameter types.
enum : uint32_t {
  FF_TYPE_BOOLEAN = 0,
  FF_TYPE_EVENT = 1,
  FF_TYPE_RED = 2,
  FF_TYPE_GREEN = 3,
  FF_TYPE_BLUE = 4,
  FF_TYPE_XPOS = 5,
  FF_TYPE_YPOS = 6,
  FF_TYPE_STANDARD = 10,
  FF_TYPE_OPTION = 11,
  FF_TYPE_BUFFER = 12,
  FF_TYPE_INTEGER = 13,
  FF_TYPE_FILE = 14,
  FF_TYPE_TEXT = 100,
  FF_TYPE_HUE = 200,
  FF_TYPE_SATURATION = 201,
  FF_TYPE_BRIGHTNESS = 202,
  FF_TYPE_ALPHA = 203,
};

// Parameter kinds, told apart in this one place. A text parameter (text or file) is set and read as a string; a
// buffer parameter carries no single value; every other type is a float the host sends and reads.
constexpr bool IsTextType(uint32_t type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
constexpr bool HasFloatValue(uint32_t type) { return !IsTextType(type) && type != FF_TYPE_BUFFER; }

// Capabilities asked with FF_GET_PLUGIN_CAPS.
enum : uint32_t {
  FF_CAP_SET_TIME = 5,
  FF_CAP_MINIMUM_INPUT_FRAMES = 10,
  FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
  FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

struct PluginInfoStruct {
  uint32_t APIMajorVersion;
  uint32_t APIMinorVersion;
  char PluginUniqueID[4];  // no terminator
  char PluginName[16];     // zero padded, no terminator when 16 long
  uint32_t PluginType;
};

struct PluginExtendedInfoStruct {
  uint32_t PluginMajorVersion;
  uint32_t PluginMinorVersion;
  const char* Description;
  const char* About;
  uint32_t FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct SetParameterStruct {
  uint32_t ParameterNumber;
  FFMixed NewParameterValue;  // float bits in UIntValue, or a text pointer
};

struct SetBeatinfoStruct {
  float bpm;
  float barPhase;
};

struct SetHostinfoStruct {
  const char* name;
  const char* version;
};

struct RangeStruct {
  float min;
  float max;
};

struct GetRangeStruct {
  uint32_t parameterNumber;
  RangeStruct range;
};

struct StringBufferStruct {
  char* address;
  uint32_t maxToWrite;  // characters, excluding any terminator
};

struct GetStringStruct {
  uint32_t parameterNumber;
  StringBufferStruct stringBuffer;
};

struct GetThumbnailStruct {
  uint32_t width;
  uint32_t height;
  void* rgbaPixelBuffer;
};

struct FFGLViewportStruct {
  uint32_t x, y, width, height;
};

// The image fills the lower-left width x height of a hardwareWidth x hardwareHeight texture.
struct FFGLTextureStruct {
  uint32_t Width, Height;
  uint32_t HardwareWidth, HardwareHeight;
  uint32_t Handle;  // GL texture name, GL_TEXTURE_2D, premultiplied colour
};

struct ProcessOpenGLStruct {
  uint32_t numInputTextures;
  FFGLTextureStruct** inputTextures;
  uint32_t HostFBO;
};

struct GetParameterElementNameStruct {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
};
using GetParameterElementValueStruct = GetParameterElementNameStruct;

struct SetParameterElementValueStruct {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
  FFMixed NewParameterValue;
};

struct GetFileParameterExtensionStruct {
  uint32_t ParameterNumber;
  uint32_t ExtensionNumber;
};

struct GetSeparatorElementIndexStruct {
  uint32_t ParameterNumber;
  uint32_t SeparatorIndex;
};

struct ParamEventStruct {
  uint32_t ParameterNumber;
  uint64_t eventFlags;
};

struct GetParamEventsStruct {
  uint32_t numEvents;  // in: capacity, out: count written
  ParamEventStruct* events;
};

// FFMixed with a 32-bit value: the whole union is defined before the low half is written.
inline FFMixed UInt(uint32_t value) {
  FFMixed result;
  result.PointerValue = nullptr;
  result.UIntValue = value;
  return result;
}

inline FFMixed Pointer(const void* pointer) {
  FFMixed result;
  result.PointerValue = const_cast<void*>(pointer);
  return result;
}

// Non-text parameter values travel as the raw bits of a float in FFMixed::UIntValue (a bit copy, not a conversion).
inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float BitsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

using LogCallback = void (*)(const char* message);

// The two exports of a plugin module.
using PlugMainFn = FFMixed (*)(uint32_t code, FFMixed input, FFInstanceID instance);
using SetLogCallbackFn = void (*)(LogCallback callback);

}  // namespace ffgl
