// A one-line progress bar on standard error, shown only on a terminal and only once a render has taken more than
// half a second. Lines printed through Print (the plugin's log, warnings) do not tear it.
#pragma once

#include <chrono>
#include <string>

namespace render {

class Progress {
 public:
  Progress(const std::string& what, int total, bool enabled);
  ~Progress();
  void Update(int done);
  // Prints a whole line above the bar.
  void Print(const std::string& line);
  // Removes the bar.
  void Finish();

 private:
  void Draw();

  std::string what_;
  int total_, done_ = 0;
  bool enabled_, shown_ = false;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace render
