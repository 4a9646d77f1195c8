// Parent side of qelfx-validate: a group's checks run in child processes made with fork, so that whatever the
// module does (crash, hang, abort, a sanitizer's report) ends that child only. One child runs the checks one after
// the other; when it dies or runs past its time inside a check, that check fails with the call in flight and the
// group goes on from the next check in a fresh child. The child reports line by line through a pipe; its standard
// output and error go to a file the parent reads what the child could not report. The parent never loads the
// module and never makes a GL context.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/validate/clock.h"
#include "host/validate/crumb.h"
#include "host/validate/groups.h"
#include "host/validate/level.h"
#include "host/validate/protocol.h"
#include "host/validate/report.h"
#include "host/validate/session.h"
#include "host/validate/validate.h"

namespace validate {

namespace {

std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGKILL:
      return "SIGKILL";
    default:
      return "signal " + std::to_string(sig);
  }
}

std::string InFlight(const Crumb& crumb, double now) {
  std::string where = crumb.step[0] ? std::string(crumb.step, strnlen(crumb.step, sizeof crumb.step)) : "";
  for (const Crumb::Slot& slot : crumb.slots) {
    if (!slot.inCall) continue;
    std::ostringstream call;
    call.precision(1);
    call << std::fixed << "in " << std::string(slot.call, strnlen(slot.call, sizeof slot.call)) << " (running for "
         << now - slot.since << " s" << (&slot == &crumb.slots[0] ? "" : ", on the second thread") << ")";
    where += (where.empty() ? "" : "; ") + call.str();
  }
  return where.empty() ? "outside any plugMain call" : where;
}

// What the child printed that it did not report itself (it died first), as lines.
std::vector<std::string> Leftover(int captureFd, Crumb& crumb) {
  std::vector<std::string> lines;
  struct stat info {};
  if (fstat(captureFd, &info) != 0 || info.st_size <= crumb.outputReported) return lines;
  std::string text(static_cast<size_t>(info.st_size - crumb.outputReported), '\0');
  const ssize_t n = pread(captureFd, text.data(), text.size(), crumb.outputReported);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  crumb.outputReported = crumb.outputReported + static_cast<long>(text.size());
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One record from the child. `current` is the check in progress (-1 between checks).
void Apply(GroupResult& group, Record kind, const std::string& text, int& current, int& last, bool verbose) {
  if (kind == Record::kBegin) {
    current = std::atoi(text.c_str());
    if (current < 0 || current >= static_cast<int>(group.checks.size())) current = -1;
    if (current >= 0) group.checks[static_cast<size_t>(current)].begun = true;
    return;
  }
  if (current < 0) return;
  CheckResult& check = group.checks[static_cast<size_t>(current)];
  switch (kind) {
    case Record::kBegin:
      break;
    case Record::kFail:
      check.failures.push_back(text);
      break;
    case Record::kNote:
      check.notes.push_back(text);
      break;
    case Record::kSkip:
      if (check.skipped.empty()) check.skipped = text;
      break;
    case Record::kOutput:
      check.output.push_back(text);
      break;
    case Record::kEnd:
      check.finished = true;
      check.seconds = std::atof(text.c_str());
      if (verbose) {
        std::fprintf(stderr, "  %s %-10s %s\n", check.failed() ? "FAIL" : !check.skipped.empty() ? "skip" : "pass",
                     group.name.c_str(), check.name.c_str());
      }
      last = current;
      current = -1;
      break;
  }
}

// Runs checks[first..] in one child. Returns the index of the next check to run in a fresh child (the size of
// the list when the child got to the end).
size_t RunChild(const Group& group, const std::vector<Check>& checks, size_t first, const Options& options,
                uint32_t seed, Crumb& crumb, int captureFd, GroupResult& result) {
  int fds[2] = {-1, -1};
  if (pipe(fds) != 0) {
    CheckResult& check = result.checks[first];
    check.failures.push_back(std::string("cannot start a child process: ") + std::strerror(errno));
    return first + 1;
  }
  for (Crumb::Slot& slot : crumb.slots) slot.inCall = 0;
  crumb.step[0] = '\0';
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(captureFd, STDOUT_FILENO);
    dup2(captureFd, STDERR_FILENO);
    SetCrumb(&crumb);
    {
      Session session(options, LevelFor(options.level), seed, fds[1]);
      session.Run(group.plan(LevelFor(options.level)), first);
      session.Close();
    }
    close(fds[1]);
    std::exit(0);  // through exit, so that a leak checker built in runs at the child's end
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ++result.children;

  std::string pending;
  int status = 0;
  int current = -1, last = static_cast<int>(first) - 1;
  bool timedOut = false;
  double deadline = Now() + options.timeout;
  auto drain = [&]() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<size_t>(n));
      size_t eol;
      while ((eol = pending.find('\n')) != std::string::npos) {
        Record kind;
        std::string text;
        if (DecodeRecord(pending.substr(0, eol), &kind, &text)) {
          Apply(result, kind, text, current, last, options.verbose);
          if (kind == Record::kBegin) deadline = Now() + options.timeout;  // the time limit is per check
        }
        pending.erase(0, eol + 1);
      }
    }
  };
  std::string hung;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    poll(&p, 1, 100);
    drain();
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (Now() > deadline) {
      timedOut = true;
      hung = "hung: killed after " + std::to_string(static_cast<int>(options.timeout)) + " s, " +
             InFlight(crumb, Now());
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  drain();
  close(fds[0]);

  std::string died = hung;
  if (!timedOut) {
    if (WIFSIGNALED(status)) {
      died = "crashed (" + SignalName(WTERMSIG(status)) + ") " + InFlight(crumb, Now());
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      died = "ended with exit status " + std::to_string(WEXITSTATUS(status)) +
             " (a sanitizer's or the module's own report, if any, is in the output) " + InFlight(crumb, Now());
    }
  }
  if (died.empty() && last < static_cast<int>(first)) died = "the child process ended before the check began";
  const std::vector<std::string> leftover = Leftover(captureFd, crumb);
  if (died.empty()) {
    // A clean end; output printed after the last check (at unload) belongs to it.
    if (last >= 0) {
      std::vector<std::string>& out = result.checks[static_cast<size_t>(last)].output;
      out.insert(out.end(), leftover.begin(), leftover.end());
    }
    return last + 1 < static_cast<int>(checks.size()) ? static_cast<size_t>(last + 1) : checks.size();
  }
  // The check in progress gets the blame; a death between checks or after the last (at unload, in a leak
  // checker at exit) goes to the check that ran last, or to the next when none has run in this child.
  int blamed = current >= 0 ? current : last >= static_cast<int>(first) ? last : static_cast<int>(first);
  if (blamed >= static_cast<int>(checks.size())) blamed = static_cast<int>(checks.size()) - 1;
  CheckResult& check = result.checks[static_cast<size_t>(blamed)];
  check.begun = true;
  check.finished = true;
  check.failures.push_back(died);
  check.output.insert(check.output.end(), leftover.begin(), leftover.end());
  return static_cast<size_t>(std::max(blamed, last) + 1);
}

GroupResult RunGroup(const Group& group, const Options& options, uint32_t seed) {
  GroupResult result;
  result.name = group.name;
  result.seed = seed;
  const double start = Now();
  const std::vector<Check> checks = group.plan(LevelFor(options.level));
  for (const Check& c : checks) {
    result.checks.push_back(CheckResult{});
    result.checks.back().name = c.name;
    result.checks.back().severity = c.severity;
  }
  void* shared = mmap(nullptr, sizeof(Crumb), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  FILE* capture = std::tmpfile();
  if (shared == MAP_FAILED || !capture) {
    for (CheckResult& c : result.checks) c.skipped = std::string("cannot start: ") + std::strerror(errno);
    if (capture) std::fclose(capture);
    if (shared != MAP_FAILED) munmap(shared, sizeof(Crumb));
    return result;
  }
  Crumb& crumb = *new (shared) Crumb();
  for (size_t next = 0; next < checks.size();)
    next = RunChild(group, checks, next, options, seed, crumb, fileno(capture), result);
  for (CheckResult& c : result.checks) {
    if (!c.begun && c.skipped.empty()) c.skipped = "not reached";
    if (c.begun && !c.finished && !c.failed()) c.failures.push_back("never finished");
  }
  std::fclose(capture);
  munmap(shared, sizeof(Crumb));
  result.seconds = Now() - start;
  return result;
}

}  // namespace

int Run(const Options& options) {
  std::printf("qelfx-validate: %s, level %d, seed %u%s\n", options.module.c_str(), options.level, options.seed,
              options.strict ? ", strict" : "");
  std::fflush(stdout);
  std::vector<GroupResult> results;
  for (const Group& group : Groups()) {
    bool chosen = options.only.empty();
    for (const std::string& name : options.only) chosen = chosen || name == group.name;
    for (const std::string& name : options.skip) chosen = chosen && name != group.name;
    if (!chosen) continue;
    for (int r = 0; r < options.repeat; ++r) {
      results.push_back(RunGroup(group, options, options.seed + static_cast<uint32_t>(r)));
      PrintGroup(results.back(), options);
    }
  }
  const int status = PrintSummary(results, options);
  if (!options.junit.empty()) {
    std::string error;
    if (!WriteJunit(results, options, &error)) {
      std::fprintf(stderr, "qelfx-validate: error: %s\n", error.c_str());
      return 2;
    }
  }
  return status;
}

}  // namespace validate
