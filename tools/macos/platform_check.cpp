// Calls every function of the host's and the render tool's macOS and POSIX system files (the CGL context, the
// module loader, the tool's system calls, video through ffmpeg child processes), so that the macOS cross build links
// them all against the system's libraries (cmake/macos-cross-targets.cmake). Built, never run.
#include <cstdio>
#include <string>
#include <vector>

#include "host/gl_context.h"
#include "host/image.h"
#include "host/module_loader.h"
#include "render/platform.h"
#include "render/process.h"
#include "render/video.h"

namespace {

// Reads the video at `path` and writes its first frame into a video beside it.
void Video(const std::string& path) {
  render::VideoInfo info;
  std::string error;
  if (!render::IsVideoPath(path) || !render::ProbeVideo(path, info, &error)) return;
  render::VideoReader reader;
  host::Image frame;
  if (!reader.Open(path, info.width, info.height, &error) || !reader.Read(frame, &error)) return;
  reader.Close();
  render::VideoWriter writer;
  if (writer.Open(path + ".copy.mp4", info.width, info.height, info.fps, &error) && writer.Write(frame, &error)) {
    writer.Finish(&error);
  } else {
    writer.Abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  render::IgnoreBrokenPipes();
  const std::vector<std::string> args = render::Arguments(argc, argv);
  std::printf("tool directory: %s%s\n", render::ToolDirectory().c_str(),
              render::IsWritableDirectory(".") ? "" : " (working directory not writable)");
  std::printf("first variable: %s\n", render::Environment()[0] ? render::Environment()[0] : "none");
  if (args.size() > 1) Video(args[1]);
  host::GlContext context;
  if (!context.Create(4, 1)) {
    std::printf("no context: %s\n", context.error().c_str());
    return 1;
  }
  std::printf("%s\n", context.Describe().c_str());
  context.ReleaseCurrent();
  if (!context.MakeCurrent()) return 1;
  const std::string path = args.empty() ? "QelFxThermal.bundle/Contents/MacOS/QelFxThermal" : args[0];
  std::string why;
  host::ModuleHandle module = host::OpenModule(path, &why);
  if (!module) {
    std::printf("no module: %s\n", why.c_str());
    return 1;
  }
  const bool found = host::ModuleSymbol(module, "plugMain") != nullptr &&
                     host::LoadedModuleSymbol(path, "plugMain") != nullptr && !host::GlobalSymbol("plugMain");
  host::CloseModule(module);
  context.Destroy();
  return found ? 0 : 1;
}
