// The host log queue: direct delivery on the host thread, queueing elsewhere, the caps, and no callback at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ffgl/ffgl_log.h"
#include "log/fx_log.h"
#include "log/log_state.h"

namespace {

struct Delivered {
  std::string text;
  std::thread::id thread;
};

std::mutex g_mx;
std::vector<Delivered> g_lines;
int g_relog = 0;  // lines the callback logs again while being called

void Record(const char* text) {
  {
    std::lock_guard<std::mutex> lock(g_mx);
    g_lines.push_back({text, std::this_thread::get_id()});
  }
  if (g_relog > 0) {
    --g_relog;
    fx::Log("again: %s", text);
  }
}

std::vector<std::string> Texts() {
  std::lock_guard<std::mutex> lock(g_mx);
  std::vector<std::string> texts;
  for (const Delivered& line : g_lines) texts.push_back(line.text);
  return texts;
}

// Logs `count` numbered lines from a thread of its own and waits for it.
void LogFromWorker(int count, const char* prefix = "worker") {
  std::thread worker([&] {
    for (int i = 0; i < count; ++i) fx::Log("%s %d", prefix, i);
  });
  worker.join();
}

std::vector<std::string> Numbered(int count, const char* prefix = "worker") {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(std::string(prefix) + " " + std::to_string(i));
  return lines;
}

class LogQueue : public ::testing::Test {
 protected:
  // Every case starts as a freshly loaded module would: no host thread yet, nothing queued.
  void SetUp() override {
    fx::s_hostThread.store(std::thread::id());
    {
      std::lock_guard<std::mutex> lock(fx::s_mx);
      fx::s_queue.clear();
      fx::s_pending.store(false);
    }
    std::lock_guard<std::mutex> lock(g_mx);
    g_lines.clear();
    g_relog = 0;
    FFGLLog::SetCallback(Record);
  }
  void TearDown() override { FFGLLog::SetCallback(nullptr); }
};

TEST_F(LogQueue, HostThreadLineArrivesBeforeLogReturns) {
  fx::LogFlush();
  fx::Log("shader '%s' (%s) failed: %s", "copy", "fs", "boom");
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].text, "shader 'copy' (fs) failed: boom");
  EXPECT_EQ(g_lines[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(fx::s_queue.empty());
}

TEST_F(LogQueue, WorkerLinesWaitForTheNextFlushInOrder) {
  fx::LogFlush();
  LogFromWorker(10);
  EXPECT_TRUE(Texts().empty());
  fx::LogFlush();
  EXPECT_EQ(Texts(), Numbered(10));
  for (const Delivered& line : g_lines) EXPECT_EQ(line.thread, std::this_thread::get_id());
  fx::LogFlush();
  EXPECT_EQ(Texts().size(), 10u) << "a flush delivers each line once";
}

TEST_F(LogQueue, KeepsTheFirst32LinesBetweenFlushes) {
  fx::LogFlush();
  LogFromWorker(40);
  fx::LogFlush();
  EXPECT_EQ(Texts(), Numbered(32));
  // The queue has room again after the flush.
  LogFromWorker(3, "later");
  fx::LogFlush();
  EXPECT_EQ(Texts().size(), 35u);
  EXPECT_EQ(Texts().back(), "later 2");
}

TEST_F(LogQueue, LinesBeforeTheFirstFlushAreQueuedOnEveryThread) {
  fx::Log("early %d", 1);
  LogFromWorker(1);
  fx::Log("early %d", 2);
  EXPECT_TRUE(Texts().empty());
  fx::LogFlush();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"early 1", "worker 0", "early 2"}));
}

TEST_F(LogQueue, HostThreadFollowsTheLatestFlush) {
  fx::LogFlush();
  std::thread other([] {
    fx::LogFlush();
    fx::Log("from the new render thread");
  });
  other.join();
  ASSERT_EQ(Texts(), (std::vector<std::string>{"from the new render thread"}));
  // The old render thread is now just another thread: its line waits.
  fx::Log("from the old render thread");
  EXPECT_EQ(Texts().size(), 1u);
  fx::LogFlush();
  EXPECT_EQ(Texts().back(), "from the old render thread");
}

TEST_F(LogQueue, CallbackThatLogsAgainDoesNotDeadlock) {
  fx::LogFlush();
  LogFromWorker(2);
  g_relog = 2;
  fx::LogFlush();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"worker 0", "again: worker 0", "again: again: worker 0", "worker 1"}));
}

TEST_F(LogQueue, WithoutCallbackNothingFailsAndLinesAreDropped) {
  FFGLLog::SetCallback(nullptr);
  fx::Log("queued before any flush");
  fx::LogFlush();
  fx::Log("direct");
  LogFromWorker(5);
  fx::LogFlush();
  EXPECT_TRUE(fx::s_queue.empty());
  FFGLLog::SetCallback(Record);
  fx::LogFlush();
  EXPECT_TRUE(Texts().empty());
}

TEST_F(LogQueue, NullFormatLogsAnEmptyLine) {
  fx::LogFlush();
  fx::LogV(nullptr, nullptr);
  EXPECT_EQ(Texts(), (std::vector<std::string>{""}));
}

// Several workers against a flushing render thread: nothing is delivered twice, each worker's lines keep their
// order, and with a flush between every few lines none is lost. Meant for the thread sanitizer as well.
TEST_F(LogQueue, ConcurrentWorkersKeepTheirOrder) {
  constexpr int kWorkers = 4, kLines = 200;
  fx::LogFlush();
  std::vector<std::thread> workers;
  std::atomic<int> done{0};
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([w, &done] {
      for (int i = 0; i < kLines; ++i) {
        fx::Log("%d %d", w, i);
        if (i % 4 == 3) std::this_thread::yield();
      }
      done.fetch_add(1);
    });
  }
  while (done.load() < kWorkers) fx::LogFlush();
  for (std::thread& worker : workers) worker.join();
  fx::LogFlush();

  std::vector<int> next(kWorkers, 0);
  for (const std::string& text : Texts()) {
    int w = -1, i = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %d", &w, &i), 2) << text;
    ASSERT_GE(w, 0);
    ASSERT_LT(w, kWorkers);
    EXPECT_GE(i, next[w]) << "worker " << w << " out of order or repeated";
    next[w] = i + 1;
  }
}

struct CutCase {
  const char* name;
  size_t length;  // characters in the formatted message
  bool direct;    // logged on the host thread after a flush, or queued from a worker
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class LogCut : public LogQueue, public ::testing::WithParamInterface<CutCase> {};

TEST_P(LogCut, LinesAreCutAt2047Characters) {
  const CutCase& c = GetParam();
  std::string message(c.length, 'x');
  for (size_t i = 0; i < message.size(); i += 100) message[i] = static_cast<char>('a' + (i / 100) % 26);
  fx::LogFlush();
  if (c.direct) {
    fx::Log("%s", message.c_str());
  } else {
    std::thread worker([&] { fx::Log("%s", message.c_str()); });
    worker.join();
    fx::LogFlush();
  }
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], message.substr(0, 2047));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LogCut,
                         ::testing::Values(CutCase{"Short", 10, true}, CutCase{"Exactly2047", 2047, true},
                                           CutCase{"Exactly2048", 2048, true}, CutCase{"Long3000", 3000, true},
                                           CutCase{"Long3000Queued", 3000, false},
                                           CutCase{"Exactly2047Queued", 2047, false}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

}  // namespace
