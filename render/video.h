// Video in and out through ffmpeg child processes, started with an argument vector (never a shell) and fed or
// drained through pipes as raw RGBA frames, top row first. Paths are handed to ffmpeg with the "file:" protocol, so
// a name can never be read as an option, a URL or another protocol. One file per system: video_posix.cpp, and
// video_windows.cpp, where the tool renders pictures only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "host/image.h"

namespace render {

// Size and frame rate of a video's first video stream, from ffprobe.
struct VideoInfo {
  int width = 0, height = 0;
  double fps = 0;
};
bool ProbeVideo(const std::string& path, VideoInfo& info, std::string* error);

// A running child process with one end of a pipe.
struct Child {
  pid_t pid = -1;
  int fd = -1;  // the parent's end: read from its stdout, or write to its stdin
};

// Decodes the first video stream, scaled to width x height, frame after frame.
class VideoReader {
 public:
  ~VideoReader();
  bool Open(const std::string& path, int width, int height, std::string* error);
  // False at the end of the stream or on a failure; `error` is left empty at a clean end.
  bool Read(host::Image& frame, std::string* error);
  // Stops the decoder (when still running) and reaps it.
  void Close();

 private:
  Child child_;
  int width_ = 0, height_ = 0;
};

// Encodes frames into a temporary file beside the output; Finish renames it into place only when ffmpeg succeeded,
// Abort (and the destructor) removes it.
class VideoWriter {
 public:
  ~VideoWriter();
  bool Open(const std::string& path, int width, int height, double fps, std::string* error);
  bool Write(const host::Image& frame, std::string* error);
  bool Finish(std::string* error);
  void Abort();

 private:
  Child child_;
  std::string path_, temp_;
  int width_ = 0, height_ = 0;
};

// True when the output path names a video container this tool writes (by its extension).
bool IsVideoPath(const std::string& path);
// True when the file starts like a PNG or a JPEG.
bool IsPictureFile(const std::string& path);

}  // namespace render
