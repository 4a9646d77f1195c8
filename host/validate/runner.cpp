// Parent side of qelfx-validate: every group runs in a child process made with fork, so that whatever the module
// does (crash, hang, abort, a sanitizer's report) ends that child only. The child reports its checks line by line
// through a pipe; the call in flight sits in a page shared with the parent, which names it when the child dies or
// runs past its time. The parent never loads the module and never makes a GL context.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/validate/crumb.h"
#include "host/validate/validate.h"

namespace validate {

namespace {

struct CheckResult {
  std::string name;
  bool passed = true;
  bool finished = false;
  double seconds = 0;
  std::vector<std::string> failures;
  std::vector<std::string> notes;
};

struct GroupResult {
  std::string name;
  uint32_t seed = 0;
  double seconds = 0;
  std::vector<CheckResult> checks;
  bool failed() const {
    for (const CheckResult& c : checks)
      if (!c.passed) return true;
    return false;
  }
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One line from the child: kind, tab, text.
void Apply(GroupResult& group, const std::string& line, bool verbose) {
  if (line.size() < 2) return;
  const char kind = line[0];
  const std::string text = Unescape(line.substr(2));
  if (kind == 'B') {
    group.checks.push_back(CheckResult{});
    group.checks.back().name = text;
    return;
  }
  if (group.checks.empty()) return;
  CheckResult& check = group.checks.back();
  if (kind == 'F') {
    check.passed = false;
    check.failures.push_back(text);
  } else if (kind == 'N') {
    check.notes.push_back(text);
  } else if (kind == 'E') {
    check.finished = true;
    check.seconds = std::atof(text.c_str());
    if (verbose) {
      std::fprintf(stderr, "  %s %-9s %s\n", check.passed ? "pass" : "FAIL", group.name.c_str(), check.name.c_str());
    }
  }
}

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

GroupResult RunOne(const Group& group, const Options& options, uint32_t seed) {
  GroupResult result;
  result.name = group.name;
  result.seed = seed;
  const double start = Now();

  void* shared = mmap(nullptr, sizeof(Crumb), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int fds[2] = {-1, -1};
  if (shared == MAP_FAILED || pipe(fds) != 0) {
    result.checks.push_back(
        CheckResult{"start", false, true, 0, {std::string("cannot start: ") + strerror(errno)}, {}});
    return result;
  }
  Crumb& crumb = *new (shared) Crumb();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    SetCrumb(&crumb);
    int status = 0;
    {
      Session session(options, LevelFor(options.level), seed, fds[1]);
      group.run(session);
      session.Close();
    }
    close(fds[1]);
    std::exit(status);  // through exit, so that a leak checker built in runs at the child's end
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);

  std::string pending;
  int status = 0;
  bool exited = false, timedOut = false;
  const double deadline = start + options.timeout;
  auto drain = [&]() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<size_t>(n));
      size_t eol;
      while ((eol = pending.find('\n')) != std::string::npos) {
        Apply(result, pending.substr(0, eol), options.verbose);
        pending.erase(0, eol + 1);
      }
    }
  };
  while (!exited) {
    pollfd p{fds[0], POLLIN, 0};
    poll(&p, 1, 100);
    drain();
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
    } else if (Now() > deadline) {
      timedOut = true;
      const std::string where = InFlight(crumb, Now());
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      exited = true;
      result.checks.push_back(CheckResult{});
      CheckResult& hung = result.checks.back();
      hung.name = "finishes within " + std::to_string(static_cast<int>(options.timeout)) + " s";
      hung.passed = false;
      hung.failures.push_back("hung: killed after " + std::to_string(static_cast<int>(options.timeout)) + " s, " +
                              where);
    }
  }
  drain();
  close(fds[0]);

  if (!timedOut) {
    std::string died;
    if (WIFSIGNALED(status)) {
      died = "crashed (" + SignalName(WTERMSIG(status)) + ") " + InFlight(crumb, Now());
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      died = "ended with exit status " + std::to_string(WEXITSTATUS(status)) +
             " (a sanitizer's or the module's own report, if any, is on standard error) " + InFlight(crumb, Now());
    }
    if (!died.empty()) {
      // The check in progress gets the blame; when none was, the group's run as a whole fails.
      if (!result.checks.empty() && !result.checks.back().finished) {
        result.checks.back().passed = false;
        result.checks.back().failures.push_back(died);
      } else {
        result.checks.push_back(CheckResult{"runs to the end", false, true, 0, {died}, {}});
      }
    }
  }
  for (CheckResult& check : result.checks) {
    if (!check.finished && check.passed) {
      check.passed = false;
      check.failures.push_back("never finished");
    }
  }
  munmap(shared, sizeof(Crumb));
  result.seconds = Now() - start;
  return result;
}

std::string Xml(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (c < 0x20 && c != '\n' && c != '\t')
          out += '?';
        else
          out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

std::string SuiteName(const GroupResult& g, const Options& options) {
  return options.repeat > 1 ? g.name + " (seed " + std::to_string(g.seed) + ")" : g.name;
}

bool WriteJunit(const std::vector<GroupResult>& groups, const Options& options, std::string* error) {
  int tests = 0, failures = 0;
  double total = 0;
  for (const GroupResult& g : groups) {
    tests += static_cast<int>(g.checks.size());
    for (const CheckResult& c : g.checks) failures += c.passed ? 0 : 1;
    total += g.seconds;
  }
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml << "<testsuites name=\"qelfx-validate\" tests=\"" << tests << "\" failures=\"" << failures
      << "\" errors=\"0\" time=\"" << Seconds(total) << "\">\n";
  for (const GroupResult& g : groups) {
    int groupFailures = 0;
    for (const CheckResult& c : g.checks) groupFailures += c.passed ? 0 : 1;
    xml << "  <testsuite name=\"" << Xml(SuiteName(g, options)) << "\" tests=\"" << g.checks.size() << "\" failures=\""
        << groupFailures << "\" errors=\"0\" time=\"" << Seconds(g.seconds) << "\">\n";
    xml << "    <properties>\n"
        << "      <property name=\"module\" value=\"" << Xml(options.module) << "\"/>\n"
        << "      <property name=\"level\" value=\"" << options.level << "\"/>\n"
        << "      <property name=\"seed\" value=\"" << g.seed << "\"/>\n"
        << "    </properties>\n";
    for (const CheckResult& c : g.checks) {
      xml << "    <testcase classname=\"qelfx-validate." << Xml(g.name) << "\" name=\"" << Xml(c.name) << "\" time=\""
          << Seconds(c.seconds) << "\"";
      if (c.passed && c.notes.empty()) {
        xml << "/>\n";
        continue;
      }
      xml << ">\n";
      if (!c.passed) {
        std::string all;
        for (const std::string& f : c.failures) all += f + "\n";
        xml << "      <failure message=\"" << Xml(c.failures.empty() ? "failed" : c.failures.front()) << "\">"
            << Xml(all) << "</failure>\n";
      }
      if (!c.notes.empty()) {
        std::string all;
        for (const std::string& n : c.notes) all += n + "\n";
        xml << "      <system-out>" << Xml(all) << "</system-out>\n";
      }
      xml << "    </testcase>\n";
    }
    xml << "  </testsuite>\n";
  }
  xml << "</testsuites>\n";
  const std::string temp = options.junit + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << xml.str();
    if (!file) {
      if (error) *error = "cannot write " + temp;
      return false;
    }
  }
  if (std::rename(temp.c_str(), options.junit.c_str()) != 0) {
    if (error) *error = "cannot write " + options.junit + ": " + strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

void Print(const GroupResult& g, const Options& options) {
  int failed = 0;
  for (const CheckResult& c : g.checks) failed += c.passed ? 0 : 1;
  const std::string name = SuiteName(g, options);
  std::printf("%-12s %s  %zu checks", name.c_str(), failed ? "FAIL" : "pass", g.checks.size());
  if (failed) std::printf(", %d failed", failed);
  std::printf("  (%.1f s)\n", g.seconds);
  for (const CheckResult& c : g.checks) {
    if (!c.passed) {
      std::printf("  FAIL  %s\n", c.name.c_str());
      for (const std::string& f : c.failures) std::printf("        %s\n", f.c_str());
    }
    if (!c.notes.empty() && (!c.passed || options.verbose || c.name.rfind("frame time", 0) == 0)) {
      if (c.passed) std::printf("  info  %s\n", c.name.c_str());
      for (const std::string& n : c.notes) std::printf("        %s\n", n.c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace

int Run(const Options& options) {
  std::printf("qelfx-validate: %s, level %d, seed %u\n", options.module.c_str(), options.level, options.seed);
  std::fflush(stdout);
  std::vector<GroupResult> results;
  for (const Group& group : Groups()) {
    bool chosen = options.only.empty();
    for (const std::string& name : options.only) chosen = chosen || name == group.name;
    if (!chosen) continue;
    for (int r = 0; r < options.repeat; ++r) {
      results.push_back(RunOne(group, options, options.seed + static_cast<uint32_t>(r)));
      Print(results.back(), options);
    }
  }
  int failedGroups = 0, checks = 0, failedChecks = 0;
  std::string names;
  for (const GroupResult& g : results) {
    checks += static_cast<int>(g.checks.size());
    for (const CheckResult& c : g.checks) failedChecks += c.passed ? 0 : 1;
    if (g.failed()) {
      ++failedGroups;
      names += (names.empty() ? "" : ", ") + SuiteName(g, options);
    }
  }
  if (failedGroups)
    std::printf("FAILED: %d of %d checks in %d group(s): %s\n", failedChecks, checks, failedGroups, names.c_str());
  else
    std::printf("passed: %d checks in %zu group run(s)\n", checks, results.size());
  if (!options.junit.empty()) {
    std::string error;
    if (!WriteJunit(results, options, &error)) {
      std::fprintf(stderr, "qelfx-validate: error: %s\n", error.c_str());
      return 2;
    }
  }
  return failedGroups ? 1 : 0;
}

}  // namespace validate
