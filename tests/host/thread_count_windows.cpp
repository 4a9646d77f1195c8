// The end-to-end tests' thread count on Windows: this process's threads in a system snapshot.
#include <windows.h>
// windows.h first: the tool help header needs its types.
#include <tlhelp32.h>

#include "tests/host/thread_count.h"

namespace fxtest {

int Threads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == self;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace fxtest
