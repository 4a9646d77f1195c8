// Preloaded into qelfx-validate by its own test, in the place of a GL driver that starts threads of its own late:
// in every child process, shortly after it starts, two threads appear that sleep for good. They are not the
// module's, and no check may count them as the module's.
#include <pthread.h>
#include <unistd.h>

namespace {

void* Sleep(void*) {
  for (;;) pause();
  return nullptr;
}

void StartDetached(void* (*routine)(void*)) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  pthread_create(&thread, &attr, routine, nullptr);
  pthread_attr_destroy(&attr);
}

// Waits until the child has taken its first measures, then starts the sleepers and ends.
void* Later(void*) {
  usleep(300 * 1000);
  StartDetached(Sleep);
  StartDetached(Sleep);
  return nullptr;
}

void InChild() { StartDetached(Later); }

__attribute__((constructor)) void Install() { pthread_atfork(nullptr, nullptr, InChild); }

}  // namespace
