// Video for builds of qelfx-render that cannot run ffmpeg (the Windows build): pictures only. Asking for a video,
// in or out, fails at once with a message that says so, before any frame is rendered.
#include <cstdio>
#include <cstring>

#include "host/metadata.h"
#include "render/video.h"

namespace render {

namespace {

const char kNoVideo[] =
    "video needs ffmpeg, which this build of qelfx-render does not use: pictures only (PNG or "
    "JPEG in, PNG out)";

void NoVideo(const std::string& path, std::string* error) {
  if (error) *error = path + ": " + kNoVideo;
}

}  // namespace

// The containers the ffmpeg build writes, so that asking for one gets the answer above, not "unknown output type".
bool IsVideoPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return false;
  const std::string extension = path.substr(dot);
  for (const char* video : {".mp4", ".mov", ".mkv", ".webm", ".gif"}) {
    if (host::SameName(extension, video)) return true;
  }
  return false;
}

bool ProbeVideo(const std::string& path, VideoInfo&, std::string* error) {
  NoVideo(path, error);
  return false;
}

VideoReader::~VideoReader() { Close(); }

bool VideoReader::Open(const std::string& path, int, int, std::string* error) {
  NoVideo(path, error);
  return false;
}

bool VideoReader::Read(host::Image&, std::string* error) {
  if (error) error->clear();
  return false;
}

void VideoReader::Close() {}

VideoWriter::~VideoWriter() { Abort(); }

bool VideoWriter::Open(const std::string& path, int, int, double, std::string* error) {
  NoVideo(path, error);
  return false;
}

bool VideoWriter::Write(const host::Image&, std::string* error) {
  if (error) *error = kNoVideo;
  return false;
}

bool VideoWriter::Finish(std::string* error) {
  if (error) *error = kNoVideo;
  return false;
}

void VideoWriter::Abort() {}

}  // namespace render
