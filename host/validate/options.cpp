// The command line of qelfx-validate, and how much each group does at each level.
#include <cstdlib>
#include <sstream>

#include "host/validate/groups.h"
#include "host/validate/level.h"
#include "host/validate/validate.h"

namespace validate {

namespace {

// strtod stops at the first character it cannot use, so text counts only when nothing is left
// over: "12x" fails. Empty text needs its own test, since strtod gives 0 for it, which would pass
// where lo is 0. The range test is negated so that "nan", for which both comparisons are false, is
// refused too. On failure out keeps its value.
bool ParseNumber(const std::string& text, double lo, double hi, double& out) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= lo && value <= hi)) return false;
  out = value;
  return true;
}

}  // namespace

std::string Usage() {
  std::ostringstream out;
  out << "usage: qelfx-validate MODULE [options]\n"
         "\n"
         "Loads an FFGL 2.x effect module as a host does and tries what a host may do, group by group, each group\n"
         "in child processes: a crash or a hang in the module is reported with the call it happened in, and the\n"
         "group goes on with its next check in a fresh process.\n"
         "Needs an OpenGL 4.1 core context (headless, through EGL). Exit status 0 when every check passed.\n"
         "\n"
         "  --level N      1..10, how hard each group tries (default 5)\n"
         "  --seed N       seed of the random values, sizes and orders (default 1)\n"
         "  --repeat N     run each group N times, with the seed, the seed + 1, ... (default 1)\n"
         "  --timeout S    seconds a check may take before it counts as hung (default 600)\n"
         "  --stall MS     timing: a frame call this long or longer is a stall (default 1000)\n"
         "  --strict       warnings (hardening against host mistakes) fail the run too\n"
         "  --only G[,G]   run only these groups\n"
         "  --skip G[,G]   run every group but these\n"
         "  --junit FILE   also write the report as JUnit XML\n"
         "  --input FILE   picture (PNG or JPEG) to hand the module as its input (default: a generated one)\n"
         "  --verbose      every check's notes and output in the report, and every check as it ends\n"
         "\n"
         "groups:\n";
  for (const Group& group : Groups())
    out << "  " << group.name << std::string(12 - std::string(group.name).size(), ' ') << group.summary << "\n";
  return out.str();
}

// Returns an empty string on success, otherwise the message main prints before it exits with 2;
// options read before the bad argument stay set. A repeated option overwrites the earlier value,
// but --only and --skip add to their lists.
std::string ParseOptions(int argc, char** argv, Options& options, bool& help) {
  help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not
    // read it again: "--junit --strict" names a file "--strict".
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    double number = 0;
    if (arg == "--help" || arg == "-h") {
      // Ends the parse at once, so help works without a module, but an error in an earlier
      // argument is returned first.
      help = true;
      return std::string();
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--traced-frames") {
      if (!value(options.tracedFrames)) return "--traced-frames takes defaults or random";
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "--level") {
      // The range test runs before the cast, so the value fits an int; 2.5 becomes 2, differs and
      // is refused.
      if (!value(text) || !ParseNumber(text, 1, 10, number) || number != static_cast<int>(number))
        return "--level takes a whole number from 1 to 10";
      options.level = static_cast<int>(number);
    } else if (arg == "--seed") {
      if (!value(text) || !ParseNumber(text, 0, 4294967295.0, number)) return "--seed takes a number";
      options.seed = static_cast<uint32_t>(number);
    } else if (arg == "--repeat") {
      if (!value(text) || !ParseNumber(text, 1, 1000, number)) return "--repeat takes a count from 1 to 1000";
      options.repeat = static_cast<int>(number);
    } else if (arg == "--timeout") {
      if (!value(text) || !ParseNumber(text, 1, 86400, number)) return "--timeout takes seconds (1 to 86400)";
      options.timeout = number;
    } else if (arg == "--stall") {
      if (!value(text) || !ParseNumber(text, 1, 3600000, number)) return "--stall takes milliseconds";
      options.stall = number / 1000.0;
    } else if (arg == "--only" || arg == "--skip") {
      if (!value(text)) return arg + " takes group names";
      std::vector<std::string>& names = arg == "--only" ? options.only : options.skip;
      std::stringstream list(text);
      std::string name;
      // An empty item, as in "a,,b", is looked up like any other name, while a trailing comma adds
      // none.
      while (std::getline(list, name, ',')) {
        bool known = false;
        for (const Group& group : Groups()) known = known || name == group.name;
        if (!known) return "no group named \"" + name + "\" (see --help)";
        names.push_back(name);
      }
    } else if (arg == "--junit") {
      if (!value(options.junit)) return "--junit takes a file name";
    } else if (arg == "--input") {
      if (!value(options.input)) return "--input takes a picture file";
    } else if (!arg.empty() && arg[0] == '-') {
      // Reached only when no known option matched, so a module whose name starts with a dash needs
      // a path in front, such as ./-x.
      return "unknown option " + arg + " (see --help)";
    } else if (options.module.empty()) {
      options.module = arg;
    } else {
      return "one module at a time (" + options.module + ", then " + arg + ")";
    }
  }
  if (options.module.empty()) return "no module named (see --help)";
  return std::string();
}

// Expects n from 1 to 10, the range ParseOptions lets through. Level 5, for example, gives 25
// cycles of 4 frames, 6 instances, 50 resizes and 180 timing frames, with the three switches on.
Level LevelFor(int n) {
  Level l;
  l.level = n;
  l.initCycles = 2 * n;
  // The floor of 8 covers levels 1 and 2, whose squares are 1 and 4; level 3 already gives 9.
  l.cycles = n * n < 8 ? 8 : n * n;  // 100 at level 10; enough at every level to see memory's trend
  // Integer division would give 0 at level 1, hence the separate case; level 5 gives 2.
  l.coldCycles = n < 2 ? 1 : n / 2;
  l.framesPerCycle = 2 + n / 2;
  // Grows by one a level and stays at 8 from level 7 on.
  l.instances = n + 1 < 8 ? n + 1 : 8;
  l.resizes = 10 * n;
  l.settle = 0.2 * n;
  l.largeSizes = n >= 4;
  l.values = 20 * n;
  l.allCodes = n >= 3;
  l.threadSets = 200 * n;
  l.timingFrames = 30 + 30 * n;
  l.busyCores = n >= 5;
  return l;
}

}  // namespace validate
