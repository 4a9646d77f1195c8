// The end-to-end tests' thread count on Linux: the entries of /proc/self/task.
#include <dirent.h>

#include "tests/host/thread_count.h"

namespace fxtest {

int Threads() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

}  // namespace fxtest
