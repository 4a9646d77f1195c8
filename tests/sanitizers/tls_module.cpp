// A library with thread-local storage of its own, as Mesa's driver has: loaded with dlopen, so glibc gives each thread
// that touches it a block of its own from malloc, the first time the thread asks __tls_get_addr for it.
namespace {
thread_local void* t_held = nullptr;
}  // namespace

// Where this thread's block is (it holds only t_held, so the block starts there).
extern "C" __attribute__((visibility("default"))) void* TlsBlock() { return &t_held; }

// Keeps `p` in this thread's block and nowhere else.
extern "C" __attribute__((visibility("default"))) void HoldInTls(void* p) { t_held = p; }
