// Video through ffmpeg child processes, started with posix_spawn and fed or drained through pipes.
#include "render/video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/metadata.h"
#include "render/process.h"

namespace render {

namespace {

// One output type, chosen by extension. An empty encoder list, as for .gif, leaves the codec to
// ffmpeg and also turns off the even-size padding in VideoWriter::Open.
struct Container {
  const char* extension;
  const char* format;                // ffmpeg muxer
  std::vector<const char*> encoder;  // codec arguments
};

const std::vector<Container>& Containers() {
  static const std::vector<Container> table = {
      {".mp4", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18"}},
      {".mov", "mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18"}},
      {".mkv", "matroska", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18"}},
      {".webm", "webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-b:v", "0", "-crf", "30"}},
      {".gif", "gif", {}},
  };
  return table;
}

// The extension runs from the last dot: "show/out.mp4" gives ".mp4". A slash after that dot means
// it belongs to a directory, as in "v1.2/out", and the path has no extension. The result points
// into the static table, so it stays valid after the return.
const Container* FindContainer(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return nullptr;
  const std::string extension = path.substr(dot);
  for (const Container& c : Containers()) {
    if (host::SameName(extension, c.extension)) return &c;
  }
  return nullptr;
}

// A pipe whose ends no child inherits: ffmpeg gets only the end dup2 gives it, and a second child never holds the
// first one's pipe open. pipe then fcntl, as macOS has no pipe2; the tool starts its children from one thread only,
// so no other thread can start a child between the two calls.
bool CloseOnExecPipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  if (fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0) return true;
  // close may change errno, from which Spawn words its message.
  const int saved = errno;
  close(fds[0]);
  close(fds[1]);
  errno = saved;
  return false;
}

// Starts `args` (args[0] looked up on PATH) with one pipe: the child's stdout when `childWrites`, else its stdin.
// The child's other standard streams are inherited, except stdin of a reader, which is /dev/null.
bool Spawn(const std::vector<std::string>& args, bool childWrites, Child& child, std::string* error) {
  int fds[2];
  if (!CloseOnExecPipe(fds)) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const int parentEnd = childWrites ? fds[0] : fds[1];
  const int childEnd = childWrites ? fds[1] : fds[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 is not close-on-exec, so the child keeps its standard stream while both
  // original pipe ends vanish at exec.
  posix_spawn_file_actions_adddup2(&actions, childEnd, childWrites ? STDOUT_FILENO : STDIN_FILENO);
  if (childWrites) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), Environment());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must let go of the child's end: while it held a write end itself, reading from the
  // pipe would never reach end of file.
  close(childEnd);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (rc != 0) {
    close(parentEnd);
    if (error) *error = "cannot start " + args[0] + ": " + std::strerror(rc);
    return false;
  }
  child.pid = pid;
  child.fd = parentEnd;
  return true;
}

// Closes the pipe and waits; true when the child exited with status 0.
bool Reap(Child& child, std::string* why) {
  // Closed before the wait, or both sides could wait forever: an encoder finishes only at the end
  // of its input, and a decoder may be blocked on a full pipe.
  if (child.fd >= 0) close(child.fd);
  child.fd = -1;
  // Never started or already reaped: nothing to wait for, so a repeated Close or Abort does no
  // harm.
  if (child.pid < 0) return true;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(child.pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  // Forgotten even when waitpid failed, since the system may give the number to another process,
  // which Kill must not signal.
  child.pid = -1;
  if (done < 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (why) {
    *why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                             : "killed by signal " + std::to_string(WTERMSIG(status));
  }
  return false;
}

void Kill(Child& child) {
  // The pid must be positive: kill with -1 would signal every process this user may signal.
  if (child.pid > 0) kill(child.pid, SIGTERM);
  Reap(child, nullptr);
}

// A pipe delivers in pieces, and a 1920x1080 RGBA frame is 8294400 bytes, so reads are repeated.
// False means a read error; end of file returns true with got below size, which the caller has to
// compare.
bool ReadAll(int fd, uint8_t* data, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    got += static_cast<size_t>(n);
  }
  return true;
}

// write may take only part of the data, so the pointer and the size move on by what was taken.
// With SIGPIPE ignored, a reader that is gone shows up here as a failed write.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FileUrl(const std::string& path) { return "file:" + path; }

}  // namespace

bool IsVideoPath(const std::string& path) { return FindContainer(path) != nullptr; }

bool ProbeVideo(const std::string& path, VideoInfo& info, std::string* error) {
  Child child;
  if (!Spawn({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height,r_frame_rate",
              "-of", "default=noprint_wrappers=1", FileUrl(path)},
             true, child, error)) {
    return false;
  }
  std::string text;
  char buffer[512];
  ssize_t n;
  // Reads to end of file even once about 64 KiB are kept and the rest is dropped, so that ffprobe
  // is not stopped by a full or closed pipe.
  while ((n = read(child.fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && text.size() < 65536) text.append(buffer, static_cast<size_t>(n));
  }
  std::string why;
  const bool exited = Reap(child, &why);
  info = VideoInfo{};
  int num = 0, den = 1;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Each line is tried against all three patterns; one that starts differently leaves its
    // variable alone, so the order of ffprobe's lines does not matter.
    std::sscanf(line.c_str(), "width=%d", &info.width);
    std::sscanf(line.c_str(), "height=%d", &info.height);
    std::sscanf(line.c_str(), "r_frame_rate=%d/%d", &num, &den);
    start = end + 1;
  }
  // 30000/1001 gives about 29.97. A rate of 0/0 leaves fps at 0, which does not make the probe
  // fail.
  if (den > 0 && num > 0) info.fps = static_cast<double>(num) / den;
  if (!exited || info.width <= 0 || info.height <= 0 || info.width > 16384 || info.height > 16384) {
    if (error)
      *error = path + ": not a picture, and ffprobe finds no video stream in it" + (exited ? "" : " (" + why + ")");
    return false;
  }
  return true;
}

VideoReader::~VideoReader() { Close(); }

bool VideoReader::Open(const std::string& path, int width, int height, std::string* error) {
  // Ends a decoder left from an earlier Open, before child_ is overwritten.
  Close();
  width_ = width;
  height_ = height;
  const std::string scale = "scale=" + std::to_string(width) + ":" + std::to_string(height);
  return Spawn({"ffmpeg", "-v", "error", "-nostdin", "-i", FileUrl(path), "-map", "0:v:0", "-vf", scale, "-f",
                "rawvideo", "-pix_fmt", "rgba", "pipe:1"},
               true, child_, error);
}

bool VideoReader::Read(host::Image& frame, std::string* error) {
  if (error) error->clear();
  if (child_.fd < 0) return false;
  frame.width = width_;
  frame.height = height_;
  frame.rgba.resize(static_cast<size_t>(width_) * height_ * 4);
  size_t got = 0;
  const bool clean = ReadAll(child_.fd, frame.rgba.data(), frame.rgba.size(), got);
  if (clean && got == frame.rgba.size()) return true;
  // No whole frame arrived. Zero bytes and exit status 0 are the clean end; a partial frame, a
  // read error or another status is a failure. Either way the child is reaped, and a further Read
  // returns false at once.
  std::string why;
  const bool exited = Reap(child_, &why);
  if (!clean || !exited || got != 0) {
    if (error) *error = "ffmpeg failed while decoding" + (exited ? std::string() : " (" + why + ")");
  }
  return false;
}

void VideoReader::Close() { Kill(child_); }

VideoWriter::~VideoWriter() { Abort(); }

bool VideoWriter::Open(const std::string& path, int width, int height, double fps, std::string* error) {
  Abort();
  const Container* container = FindContainer(path);
  if (!container) {
    if (error) *error = path + ": unknown output type (use .png, .mp4, .mov, .mkv, .webm or .gif)";
    return false;
  }
  // A hidden temporary file in the same directory, so that the final rename cannot cross file systems.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string extension = container->extension;
  // "show/out.mp4" becomes "show/.out.mp4.XXXXXX.mp4"; mkstemps replaces the six X and needs the
  // length of the suffix behind them.
  std::string temp = dir + "." + base + ".XXXXXX" + extension;
  const int fd = mkstemps(temp.data(), static_cast<int>(extension.size()));
  if (fd < 0) {
    if (error) *error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  // mkstemps creates the file for its owner alone, and the rename would carry that mode over to
  // the output.
  fchmod(fd, 0644);
  close(fd);
  // Stored before Spawn, so that Abort can remove the file when ffmpeg does not start.
  temp_ = temp;
  path_ = path;
  width_ = width;
  height_ = height;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%g", fps);
  std::vector<std::string> args = {
      "ffmpeg",   "-v",       "error", "-y",    "-f",
      "rawvideo", "-pix_fmt", "rgba",  "-s",    std::to_string(width) + "x" + std::to_string(height),
      "-r",       rate,       "-i",    "pipe:0"};
  // yuv420p needs even sides; the last row or column is repeated when a side is odd.
  if (container->encoder.size() && ((width | height) & 1)) {
    args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
  }
  // ffmpeg applies options to the next file named, so the codec and muxer follow the input and
  // precede the output.
  for (const char* a : container->encoder) args.push_back(a);
  args.insert(args.end(), {"-f", container->format, FileUrl(temp_)});
  if (!Spawn(args, false, child_, error)) {
    Abort();
    return false;
  }
  return true;
}

bool VideoWriter::Write(const host::Image& frame, std::string* error) {
  // The raw stream has no frame headers: a frame of another size would shift all those after it.
  if (child_.fd < 0 || frame.width != width_ || frame.height != height_) {
    if (error) *error = "video frame of the wrong size";
    return false;
  }
  if (!WriteAll(child_.fd, frame.rgba.data(), frame.rgba.size())) {
    std::string why;
    Reap(child_, &why);
    if (error) *error = "ffmpeg stopped taking frames" + (why.empty() ? std::string() : " (" + why + ")");
    return false;
  }
  return true;
}

bool VideoWriter::Finish(std::string* error) {
  if (temp_.empty()) return false;
  std::string why;
  // Reap closes ffmpeg's input and waits while it writes the rest of the file, so the rename has
  // to come afterwards.
  if (!Reap(child_, &why)) {
    if (error) *error = path_ + ": ffmpeg failed to encode (" + why + ")";
    Abort();
    return false;
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    // Worded before Abort, whose unlink may change errno.
    if (error) *error = path_ + ": " + std::strerror(errno);
    Abort();
    return false;
  }
  // Emptied so that the destructor's Abort does not unlink anything, and a second Finish returns
  // false.
  temp_.clear();
  return true;
}

void VideoWriter::Abort() {
  // Stopped and reaped before the unlink, as an ffmpeg still starting up could otherwise create
  // the file again.
  Kill(child_);
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace render
