// Loads a plugin bundle as bundle-loading hosts do, through CoreFoundation, and prints what its info record says:
//   qelfx-cf-load PATH/QelFxThermal.bundle
//   name: Qel FX Thermal
//   id: QX01
//   ...
// CFBundleCreate on the bundle folder (the executable is the one Info.plist names), CFBundleLoadExecutable, plugMain
// through CFBundleGetFunctionPointerForName, then plugMain's info call (code 0, no instance) and nothing else: no
// initialisation and no GL. Exit status 0 when the bundle loads and answers with an FFGL 2 info record, 1 otherwise,
// with one line saying which step failed. macOS only (tools/macos/check_on_mac.sh runs it).
#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ffgl/ffgl.h"

namespace {

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "qelfx-cf-load: %s: %s\n", path, what);
  return 1;
}

// A fixed-size field of the info record, which has no terminator when full.
std::string Field(const char* chars, size_t size) { return std::string(chars, strnlen(chars, size)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qelfx-cf-load PATH.bundle\n");
    return 2;
  }
  const char* path = argv[1];
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path),
                                                         static_cast<CFIndex>(std::strlen(path)), true);
  if (!url) return Fail("not a path CoreFoundation takes", path);
  CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
  CFRelease(url);
  if (!bundle) return Fail("CFBundleCreate found no bundle there", path);
  char identifier[256] = "(none)";
  if (CFStringRef id = CFBundleGetIdentifier(bundle)) {
    CFStringGetCString(id, identifier, sizeof identifier, kCFStringEncodingUTF8);
  }
  std::printf("bundle identifier: %s\n", identifier);
  if (!CFBundleLoadExecutable(bundle)) {
    CFRelease(bundle);
    return Fail(
        "CFBundleLoadExecutable failed (the executable Info.plist names is missing, has no slice for this "
        "architecture, or macOS refused its code signature)",
        path);
  }
  auto plugMain = reinterpret_cast<ffgl::PlugMainFn>(CFBundleGetFunctionPointerForName(bundle, CFSTR("plugMain")));
  int status = 0;
  if (!plugMain) {
    status = Fail("the executable exports no plugMain", path);
  } else {
    ffgl::FFMixed none;
    std::memset(&none, 0, sizeof none);
    const auto* info =
        static_cast<const ffgl::PluginInfoStruct*>(plugMain(ffgl::FF_GET_INFO, none, nullptr).PointerValue);
    if (!info || reinterpret_cast<uintptr_t>(info) == ffgl::FF_FAIL) {
      status = Fail("plugMain gave no info record", path);
    } else {
      std::printf("name: %s\n", Field(info->PluginName, sizeof info->PluginName).c_str());
      std::printf("id: %s\n", Field(info->PluginUniqueID, sizeof info->PluginUniqueID).c_str());
      std::printf("api: %u.%u\n", info->APIMajorVersion, info->APIMinorVersion);
      std::printf("type: %u\n", info->PluginType);
      if (info->APIMajorVersion != 2) status = Fail("the info record is not FFGL 2's", path);
    }
  }
  CFBundleUnloadExecutable(bundle);
  CFRelease(bundle);
  return status;
}
