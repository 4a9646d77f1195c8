// qelfx-render: renders a picture or a video through the plugin module as an FFGL host would, and writes a PNG or a
// video. See Usage() in options.cpp for the command line.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/gl_context.h"
#include "host/instance.h"
#include "host/loaded_plugin.h"
#include "render/jobs.h"
#include "render/options.h"
#include "render/platform.h"
#include "render/process.h"
#include "render/video.h"

namespace {

// Written by the signal handler and read through Job::stop before each frame, hence atomic.
std::atomic<bool> s_stop{false};

// Sets the flag and does nothing else, since little more is allowed in a signal handler. The job
// then fails in the normal way and main still runs its teardown.
void OnSignal(int) { s_stop = true; }

// Returns the exit status 1, so that main can print and leave in one statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "qelfx-render: error: %s\n", text.c_str());
  return 1;
}

// Paths are UTF-8 (render::Arguments); std::filesystem::u8path hands them to the system as it takes them.
bool DirectoryWritable(const std::string& file) {
  // A bare file name has an empty parent path, which stands for the current directory.
  const std::string dir = std::filesystem::u8path(file).parent_path().u8string();
  return render::IsWritableDirectory(dir.empty() ? "." : dir);
}

bool ReadableFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::u8path(path);
  // The type check comes first because on some systems a directory can be opened as a stream. The
  // error_code overload reports a missing path as false instead of throwing.
  return std::filesystem::is_regular_file(file, error) && std::ifstream(file, std::ios::binary).is_open();
}

bool EndsWithPng(const std::string& path) {
  // The length must exceed 4, so ".png" with nothing before it does not count as a file name.
  return path.size() > 4 && host::SameName(path.substr(path.size() - 4), ".png");
}

// Bilinear resampling of straight RGBA, for pictures whose size differs from the output's.
host::Image Scale(const host::Image& in, int width, int height) {
  if (in.width == width && in.height == height) return in;
  host::Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Maps the centre of an output pixel to input coordinates. From 4 rows to 2, row 0 lands at
    // 0.5, an even mix of rows 0 and 1. When enlarging, the first rows would fall below 0 and are
    // clamped to the edge.
    const float sy = std::max(0.0f, (y + 0.5f) * in.height / height - 0.5f);
    // At the far edge y1 falls back to y0, so the blend repeats the last row instead of reading
    // past the image.
    const int y0 = std::min(static_cast<int>(sy), in.height - 1), y1 = std::min(y0 + 1, in.height - 1);
    const float fy = sy - y0;
    for (int x = 0; x < width; ++x) {
      const float sx = std::max(0.0f, (x + 0.5f) * in.width / width - 0.5f);
      const int x0 = std::min(static_cast<int>(sx), in.width - 1), x1 = std::min(x0 + 1, in.width - 1);
      const float fx = sx - x0;
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int px, int py) { return in.rgba[(static_cast<size_t>(py) * in.width + px) * 4 + c]; };
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        // The 0.5 rounds to nearest, as the cast alone would cut off the fraction.
        out.rgba[(static_cast<size_t>(y) * width + x) * 4 + c] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5f);
      }
    }
  }
  return out;
}

// Tells a picture from a video by the file and fills in the size. A picture leaves fps at 0, and
// main then uses its own default.
bool OpenSource(const std::string& path, render::Source& source, std::string* error) {
  source.path = path;
  if (!ReadableFile(path)) {
    if (error) *error = path + ": no readable file";
    return false;
  }
  if (render::IsPictureFile(path)) {
    if (!host::ReadImage(path, source.picture, error)) return false;
    source.width = source.picture.width;
    source.height = source.picture.height;
    return true;
  }
  render::VideoInfo video;
  if (!render::ProbeVideo(path, video, error)) return false;
  source.video = true;
  source.width = video.width;
  source.height = video.height;
  source.fps = video.fps;
  return true;
}

}  // namespace

// Everything that can be rejected cheaply is checked first: arguments, output type and directory,
// input, plugin and --set values. Only then are the GL context and the instance created, the
// parameters set and a single job run. The exit status is 0 on success, 1 when something fails and
// 2 for a bad command line.
int main(int argc, char** argv) {
  render::IgnoreBrokenPipes();  // a dead ffmpeg shows as a failed write, not as a dead tool
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  render::Options options;
  std::string error;
  if (!render::ParseArgs(render::Arguments(argc, argv), options, &error)) {
    std::fprintf(stderr, "qelfx-render: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(render::Usage(FX_MODULE_FILE_NAME).c_str(), stdout);
    return 0;
  }
  if (options.in.empty()) options.in = FX_SAMPLE_PATH;
  if (options.out.empty()) options.out = options.palettes ? "palettes.png" : "thermal.png";
  if (options.plugin.empty()) options.plugin = render::ToolDirectory() + "/" + FX_MODULE_FILE_NAME;
  // Listing and timing write no file, so they skip the checks of the output path.
  const bool writes = !options.list && !options.bench;
  if (writes) {
    if (!EndsWithPng(options.out) && (options.palettes || !render::IsVideoPath(options.out))) {
      return Fail(options.out + ": unknown output type (use .png" +
                  std::string(options.palettes ? "" : ", .mp4, .mov, .mkv, .webm or .gif") + ")");
    }
    if (!DirectoryWritable(options.out)) return Fail(options.out + ": its directory does not exist or is not writable");
  }

  render::Source source;
  if (!OpenSource(options.in, source, &error)) return Fail(error);
  // --size sets both sides together, so the two are either both given or both taken from the
  // source.
  const int width = options.width ? options.width : source.width;
  const int height = options.height ? options.height : source.height;
  // A picture is scaled once here, while a video's frames are brought to the output size by the
  // reader in FrameLoop.
  if (!source.video) source.picture = Scale(source.picture, width, height);
  // A video reporting less than 1 fps is treated as having no usable rate and plays at 30.
  const double fps = options.fps > 0 ? options.fps : (source.video && source.fps >= 1 ? source.fps : 30);
  const int frames = options.frames ? options.frames : (source.video ? 0 : 30);

  host::LoadedPlugin plugin;
  if (!plugin.Open(options.plugin, &error)) return Fail(error);
  std::vector<render::Assignment> assignments;
  // Names and values are resolved against the plugin's parameter list before any GL work, so a
  // typo fails early.
  for (const std::string& set : options.sets) {
    render::Assignment a;
    if (!render::ResolveSet(plugin.params(), set, a, &error)) return Fail(error);
    assignments.push_back(a);
  }

  host::GlContext context;
  if (!context.Create(4, 1)) return Fail("no OpenGL 4.1 core context: " + context.error());
  if (!options.quiet) {
    // Clears a progress bar that may be on the line first.
    const char* clear = render::ErrorIsTerminal() ? "\r\033[K" : "";
    host::SetLogEcho([clear](const std::string& line) { std::fprintf(stderr, "%splugin: %s\n", clear, line.c_str()); });
  }
  host::Instance instance;
  if (!instance.Create(plugin.module(), width, height, &error)) return Fail(error);
  int status = 0;
  // A refusal sets the status and breaks instead of returning, so the teardown below still runs.
  for (const render::Assignment& a : assignments) {
    if (instance.SetParam(a.index, a.value) != ffgl::FF_SUCCESS) {
      status = Fail("the plugin refused the value of \"" + plugin.params()[a.index].name + "\"");
      break;
    }
  }
  if (status == 0) {
    // Job holds references to these locals, so it must not outlive this block.
    const render::Job job{options, plugin, instance, source, width, height, fps, frames, s_stop};
    bool ok;
    if (options.list) {
      ok = render::ListParams(job, &error);
    } else if (options.bench) {
      ok = render::Bench(job, &error);
    } else if (options.palettes) {
      ok = render::RenderPalettes(job, &error);
    } else {
      ok = render::RenderToFile(job, &error);
    }
    if (!ok) status = Fail(error);
    if (ok && writes && !options.quiet) {
      std::fprintf(stderr, "qelfx-render: wrote %s\n", options.out.c_str());
      if (options.debug) std::fprintf(stderr, "qelfx-render: wrote %s\n", render::MaskPath(options.out).c_str());
    }
  }
  // The teardown runs in reverse order of creation: the instance goes while its module and the GL
  // context still exist, and the context goes last.
  instance.Destroy();
  host::SetLogEcho(nullptr);
  plugin.Close();
  context.Destroy();
  return status;
}
