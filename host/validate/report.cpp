// The report: text for a person (failures, warnings and skipped checks with their reasons, the frame times, what
// the module printed) and JUnit XML for a CI (a suite per group, a case per check, errors as failures, warnings as
// failures only under --strict, what was printed in system-out).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/validate/report.h"

namespace validate {

namespace {

constexpr size_t kOutputLinesShown = 20;  // per check in the text report; the JUnit report keeps all

// Escapes text for both element content and double-quoted attributes. It works byte by byte and
// leaves bytes from 0x80 up alone, so UTF-8 sequences survive; the unsigned char matters, since a
// signed one would make those bytes negative and turn them into question marks below.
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
        // XML 1.0 does not allow most control characters, even escaped, so one such byte in a
        // module's output would make the whole report unreadable to a parser. A carriage return is
        // replaced too.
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

// With --repeat the same group appears several times, so the seed tells its runs apart.
std::string SuiteName(const GroupResult& g, const Options& options) {
  return options.repeat > 1 ? g.name + " (seed " + std::to_string(g.seed) + ")" : g.name;
}

const char* SeverityName(Severity s) { return s == Severity::kError ? "error" : "warning"; }

}  // namespace

void PrintGroup(const GroupResult& g, const Options& options) {
  int errors = 0, warnings = 0, skipped = 0;
  for (const CheckResult& c : g.checks) {
    errors += c.failed() && c.severity == Severity::kError;
    warnings += c.failed() && c.severity == Severity::kWarning;
    skipped += !c.skipped.empty();
  }
  const std::string name = SuiteName(g, options);
  // FAIL means the group fails the run, so under --strict warnings alone give FAIL; without it
  // they give warn. Skipped checks leave a group at pass.
  std::printf("%-12s %s  %zu checks", name.c_str(), g.fails(options.strict) ? "FAIL" : warnings ? "warn" : "pass",
              g.checks.size());
  if (errors) std::printf(", %d failed", errors);
  if (warnings) std::printf(", %d warning(s)", warnings);
  if (skipped) std::printf(", %d skipped", skipped);
  std::printf("  (%.1f s)\n", g.seconds);
  for (const CheckResult& c : g.checks) {
    // A failure outranks a skip when a check has both, and a failed warning is tagged WARN even
    // under --strict.
    const char* tag = c.failed() ? (c.severity == Severity::kError ? "FAIL" : "WARN") : !c.skipped.empty() ? "skip"
                                                                                                            : "info";
    // rfind with position 0 tests for a prefix only. Checks named this way print their notes even
    // when they pass.
    const bool timing = c.name.rfind("frame time", 0) == 0;
    const bool show = c.failed() || !c.skipped.empty() || options.verbose || (timing && !c.notes.empty()) ||
                      !c.output.empty();
    if (!show) continue;
    std::printf("  %s  %s\n", tag, c.name.c_str());
    if (!c.skipped.empty()) std::printf("        skipped: %s\n", c.skipped.c_str());
    for (const std::string& f : c.failures) std::printf("        %s\n", f.c_str());
    if (c.failed() || options.verbose || timing)
      for (const std::string& n : c.notes) std::printf("        %s\n", n.c_str());
    // With 50 lines and no --verbose, 20 are shown and the line after them reports 30 more.
    const size_t shown = options.verbose ? c.output.size() : std::min(c.output.size(), kOutputLinesShown);
    for (size_t i = 0; i < shown; ++i) std::printf("        | %s\n", c.output[i].c_str());
    if (shown < c.output.size())
      std::printf("        | (%zu more lines: --verbose or the JUnit report)\n", c.output.size() - shown);
  }
  // Standard output is buffered in blocks when it goes to a file or pipe, so the flush makes each
  // group's result visible as soon as it is printed.
  std::fflush(stdout);
}

// A failed warning counts as a warning in either mode, and under --strict also as failing, so the
// two numbers can overlap. The exit status follows the groups, and a group fails exactly when one
// of its checks does.
int PrintSummary(const std::vector<GroupResult>& groups, const Options& options) {
  int failedGroups = 0, checks = 0, failing = 0, warnings = 0, skipped = 0;
  std::string names;
  for (const GroupResult& g : groups) {
    checks += static_cast<int>(g.checks.size());
    for (const CheckResult& c : g.checks) {
      failing += c.fails(options.strict);
      warnings += c.failed() && c.severity == Severity::kWarning;
      skipped += !c.skipped.empty();
    }
    if (g.fails(options.strict)) {
      ++failedGroups;
      names += (names.empty() ? "" : ", ") + SuiteName(g, options);
    }
  }
  std::string extra;
  if (warnings)
    extra += ", " + std::to_string(warnings) + " warning(s)" + (options.strict ? "" : " (--strict fails on them)");
  if (skipped) extra += ", " + std::to_string(skipped) + " skipped";
  if (failedGroups) {
    std::printf("FAILED: %d of %d checks%s in %d group(s): %s\n", failing, checks, extra.c_str(), failedGroups,
                names.c_str());
  } else {
    std::printf("passed: %d checks in %zu group run(s)%s\n", checks, groups.size(), extra.c_str());
  }
  std::fflush(stdout);
  return failedGroups ? 1 : 0;
}

// Builds the whole document in memory before it touches the disk. The totals need a pass of their
// own because the root element carries them ahead of the suites. On a false return, error holds
// the reason unless it is null.
bool WriteJunit(const std::vector<GroupResult>& groups, const Options& options, std::string* error) {
  int tests = 0, failures = 0, skipped = 0;
  double total = 0;
  for (const GroupResult& g : groups) {
    tests += static_cast<int>(g.checks.size());
    for (const CheckResult& c : g.checks) {
      failures += c.fails(options.strict);
      skipped += !c.skipped.empty();
    }
    total += g.seconds;
  }
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml << "<testsuites name=\"qelfx-validate\" tests=\"" << tests << "\" failures=\"" << failures
      << "\" errors=\"0\" skipped=\"" << skipped << "\" time=\"" << Seconds(total) << "\">\n";
  for (const GroupResult& g : groups) {
    int groupFailures = 0, groupSkipped = 0;
    for (const CheckResult& c : g.checks) {
      groupFailures += c.fails(options.strict);
      groupSkipped += !c.skipped.empty();
    }
    xml << "  <testsuite name=\"" << Xml(SuiteName(g, options)) << "\" tests=\"" << g.checks.size() << "\" failures=\""
        << groupFailures << "\" errors=\"0\" skipped=\"" << groupSkipped << "\" time=\"" << Seconds(g.seconds)
        << "\">\n";
    xml << "    <properties>\n"
        << "      <property name=\"module\" value=\"" << Xml(options.module) << "\"/>\n"
        << "      <property name=\"level\" value=\"" << options.level << "\"/>\n"
        << "      <property name=\"seed\" value=\"" << g.seed << "\"/>\n"
        << "      <property name=\"strict\" value=\"" << (options.strict ? "true" : "false") << "\"/>\n"
        << "    </properties>\n";
    for (const CheckResult& c : g.checks) {
      xml << "    <testcase classname=\"qelfx-validate." << Xml(g.name) << "\" name=\"" << Xml(c.name) << "\" time=\""
          << Seconds(c.seconds) << "\">\n";
      std::string all;
      for (const std::string& f : c.failures) all += f + "\n";
      if (c.fails(options.strict)) {
        // front() needs at least one failure, which fails() guarantees. The message is the first
        // failure alone; the body has them all.
        xml << "      <failure type=\"" << SeverityName(c.severity) << "\" message=\"" << Xml(c.failures.front())
            << "\">" << Xml(all) << "</failure>\n";
      }
      if (!c.skipped.empty()) xml << "      <skipped message=\"" << Xml(c.skipped) << "\"/>\n";
      std::string out = "class: " + std::string(SeverityName(c.severity)) + "\n";
      // Without --strict a failed warning gets no failure element, so its text goes here or the
      // report would lose it.
      if (c.failed() && !c.fails(options.strict)) out += "warning (fails only with --strict):\n" + all;
      for (const std::string& n : c.notes) out += n + "\n";
      if (!c.output.empty()) out += "output:\n";
      for (const std::string& o : c.output) out += o + "\n";
      xml << "      <system-out>" << Xml(out) << "</system-out>\n";
      xml << "    </testcase>\n";
    }
    xml << "  </testsuite>\n";
  }
  xml << "</testsuites>\n";
  // Writing beside the target keeps both names on one file system, as rename needs, so an existing
  // report is replaced in one step and not overwritten bit by bit.
  const std::string temp = options.junit + ".tmp";
  {
    // The end of this block closes the stream, and so flushes it, before the rename.
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << xml.str();
    if (!file) {
      if (error) *error = "cannot write " + temp;
      return false;
    }
  }
  if (std::rename(temp.c_str(), options.junit.c_str()) != 0) {
    // errno is read before the remove, which could overwrite it.
    if (error) *error = "cannot write " + options.junit + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace validate
