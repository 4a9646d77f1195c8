/*
 * Turns the command line into Options and --set texts into parameter values, and holds the help
 * text. ParseArgs checks the form and range of each argument without knowing the plugin, so it
 * keeps --set texts as they are. ResolveSet interprets them later, once the plugin's parameter
 * list can be read. Failures come back as false with a message that quotes the offending text and,
 * where it helps, lists the valid choices.
 */
#include "render/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace render {

namespace {

// Accepts a whole decimal number within low and high, both included, and leaves `out` untouched on
// failure.
bool ParseInt(const std::string& text, long low, long high, int& out) {
  // Without this test an empty text would pass as 0, since strtol then stops right at the
  // terminator.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success, so an older error
  // would otherwise be taken for this call's.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The text must be used up: "12x" stops at the x and is refused.
  if (errno || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan" and turns "1e999" into infinity. None of these can be a
  // setting, and a NaN would slip through range checks written with < and >.
  if (*end != '\0' || !std::isfinite(value)) return false;
  out = value;
  return true;
}

std::string Names(const std::vector<host::ParamInfo>& params) {
  std::string names;
  for (const host::ParamInfo& p : params) names += (names.empty() ? "\"" : ", \"") + p.name + "\"";
  return names;
}

// Lists elements by the index that --set accepts, as in 0 "Lava", 1 "Ice", and not by the values
// the plugin gives them.
std::string Elements(const host::ParamInfo& param) {
  std::string names;
  for (size_t e = 0; e < param.elements.size(); ++e) {
    names += (e ? ", " : "") + std::to_string(e) + " \"" + param.elements[e].name + "\"";
  }
  return names;
}

}  // namespace

// The module's file name is joined in between two raw strings, so the default shown matches the
// build. The defaults and limits quoted in the text are set in main and ParseArgs and have to be
// changed in both places.
std::string Usage(const std::string& moduleFile) {
  return R"(usage: qelfx-render [options]
Renders a picture or a video through the Qel FX Thermal plugin, as an FFGL host would.
Without options it renders the bundled sample to thermal.png.

  --in PATH          PNG or JPEG picture, or a video that ffmpeg reads (default: the bundled sample)
  --out PATH         .png: the last frame; .mp4 .mov .mkv .webm .gif: every frame as a video
                     (default: thermal.png, or palettes.png with --palettes)
  --set NAME=VALUE   a parameter by its name: a value from 0 to 1, an option by element index or name
                     (--set Palette=Lava, --set "Heat Map=People = Hot", --set Mix=0.5); repeatable
  --size WxH         output size; the input is scaled to it (default: the input's size)
  --frames N         frames to render (default: 30 for a picture, the whole video for a video)
  --fps F            frame rate of the playback, of the output video and of the plugin's beat clock
                     (default: the video's, or 30)
  --bpm B            tempo sent as beat information (default: 120)
  --fast             render as fast as the machine can instead of in real time (see below)
  --debug            also write the person mask, with the person box (red), the head circle (blue), the face
                     box (green), the crop of the frame each followed person is analysed in (yellow) and the
                     person finder's boxes (magenta) drawn on it, beside the output: out.png gives out.mask.png,
                     the last frame's; out.mp4 gives out.mask.mp4, every frame's, at the same frame rate (see
                     below)
  --plain-mask       with --debug: the mask alone, grey, nothing drawn on it
  --palettes         one picture with every palette side by side, labelled (PNG output)
  --list             the parameters as a host shows them, then exit
  --bench N          time N frames of the plugin against N frames of a plain copy at the same size and print
                     the median times and their ratio (writes no file)
  --plugin PATH      the plugin module (default: )" +
         moduleFile + R"( beside this tool)
  --quiet            no progress bar, no notes, no plugin log
  --help             this text

Frames play in real time, at the frame rate, for a video and for a picture's frames alike, as a live host plays
them: the plugin runs on its own wall clock, and its person analysis runs behind the frames on a thread of its own,
at most 30 times a second and one at a time, so only real-time playback gives the person mask the lag it has live.
A frame whose time has passed (rendering slower than real time) is rendered at once and the schedule goes on from
it: there is no catch-up burst, and the mask then lags fewer frames behind than it would live.
With --fast frames are not paced, so the mask lags more frames behind than live when rendering outruns real time.

The --debug mask comes from the tool's own run of the plugin's person analysis (the same code) on the same
frames, with the plugin's "Person" and "Edge Soft" values, on the same steady clock, since a host cannot see the
plugin's own mask. It runs on every frame, also when the look does not use the mask, on one more thread. The mask
video has the mask's size (the output's aspect, at most 1280 wide or high) and the output's frames.
Output files are written whole or not at all.
)";
}

bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  // "1920x1080" splits at the first x. "640x" fails on its empty second half and "1x2x3" on the
  // "2x3" left over. The width may already be stored when the height fails, so callers must drop
  // both on false.
  return ParseInt(text.substr(0, x), 1, 16384, width) && ParseInt(text.substr(x + 1), 1, 16384, height);
}

// Reads the arguments from left to right and stops at the first error. A repeated option replaces
// its earlier value, except --set, which collects them in order. Rules between options are checked
// after the loop, so the order on the command line does not matter to them.
bool ParseArgs(const std::vector<std::string>& args, Options& options, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    // Advances the loop's index, so the value is not read again as an option. It must be called
    // only when hasValue holds, and once per option.
    auto value = [&]() -> const std::string& { return args[++i]; };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--palettes") {
      options.palettes = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--fast") {
      options.fast = true;
    } else if (arg == "--debug") {
      options.debug = true;
    } else if (arg == "--plain-mask") {
      options.plainMask = true;
    } else if (arg == "--in" || arg == "--out" || arg == "--plugin" || arg == "--set" || arg == "--size" ||
               arg == "--frames" || arg == "--fps" || arg == "--bench" || arg == "--bpm") {
      // The following argument is taken as the value whatever it looks like, even if it begins
      // with dashes.
      if (!hasValue) return fail(arg + " needs a value");
      const std::string& v = value();
      if (v.empty()) return fail(arg + " needs a non-empty value");
      double number = 0;
      if (arg == "--in") {
        options.in = v;
      } else if (arg == "--out") {
        options.out = v;
      } else if (arg == "--plugin") {
        options.plugin = v;
      } else if (arg == "--set") {
        // Only the form is checked here: there must be an equals sign with a name before it. An
        // empty value passes and is judged by ResolveSet.
        if (v.find('=') == std::string::npos || v.front() == '=')
          return fail("--set wants NAME=VALUE, got \"" + v + "\"");
        options.sets.push_back(v);
      } else if (arg == "--size") {
        if (!ParseSize(v, options.width, options.height)) {
          return fail("--size wants WIDTHxHEIGHT with sides from 1 to 16384, got \"" + v + "\"");
        }
      } else if (arg == "--frames") {
        // The lower limit of 1 keeps 0 free to mean "not given", which main relies on when it
        // picks the default. The same holds for --bench and --fps.
        if (!ParseInt(v, 1, 1000000, options.frames)) return fail("--frames wants a count from 1, got \"" + v + "\"");
      } else if (arg == "--bench") {
        if (!ParseInt(v, 1, 100000, options.bench))
          return fail("--bench wants a frame count from 1, got \"" + v + "\"");
      } else if (arg == "--fps") {
        if (!ParseNumber(v, number) || number < 1 || number > 240) {
          return fail("--fps wants a rate from 1 to 240, got \"" + v + "\"");
        }
        options.fps = number;
      } else if (arg == "--bpm") {
        // Zero is excluded, unlike in the lower limits above, because tempo may be a fraction: 0.5
        // is accepted.
        if (!ParseNumber(v, number) || number <= 0 || number >= 1000) {
          return fail("--bpm wants a tempo above 0 and below 1000, got \"" + v + "\"");
        }
        options.bpm = static_cast<float>(number);
      }
    } else {
      return fail("unknown argument \"" + arg + "\" (see --help)");
    }
  }
  // These two jobs render no output file, so there would be nothing to put the mask beside.
  if (options.debug && (options.list || options.bench)) {
    return fail(std::string("--debug writes beside a rendered output, which ") + (options.list ? "--list" : "--bench") +
                " does not make");
  }
  if (options.plainMask && !options.debug) return fail("--plain-mask changes the mask --debug writes: add --debug");
  return true;
}

// Puts ".mask" before the extension, so the mask gets the same kind of file as the output:
// "out.mp4" gives "out.mask.mp4". A name without an extension gets ".mask.png".
std::string MaskPath(const std::string& out) {
  const size_t slash = out.rfind('/');
  const size_t dot = out.rfind('.');
  // A dot counts only inside the file name and not as its first character after a slash. In
  // "dir.v2/out" the dot belongs to the directory, so the result is "dir.v2/out.mask.png".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return hasExtension ? out.substr(0, dot) + ".mask" + out.substr(dot) : out + ".mask.png";
}

// Finds the named parameter and converts the text by its type: an option by index or name, a
// switch by word or 0 and 1, anything else but text as a number in the parameter's range. `out` is
// complete only when this returns true, as its index is filled in before the value is checked.
bool ResolveSet(const std::vector<host::ParamInfo>& params, const std::string& assignment, Assignment& out,
                std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  // Splits at the first equals sign, so a value may contain more of them: "Heat Map=People = Hot"
  // gives the name "Heat Map" and the value "People = Hot".
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) return fail("--set wants NAME=VALUE, got \"" + assignment + "\"");
  const std::string name = assignment.substr(0, eq);
  const std::string text = assignment.substr(eq + 1);
  const int index = host::FindParam(params, name);
  if (index < 0) return fail("no parameter \"" + name + "\"; the parameters are " + Names(params));
  const host::ParamInfo& param = params[index];
  // The plugin's own index is stored, which need not be the position in the list.
  out.index = param.index;
  double number = 0;
  const bool isNumber = ParseNumber(text, number);
  if (param.type == ffgl::FF_TYPE_OPTION) {
    // A number is taken as an element index and has to be whole, so "1.5" becomes -1 and is
    // refused below. The bound of 1e6 keeps the cast within the range of int.
    int element =
        isNumber && number == std::floor(number) && number >= 0 && number < 1e6 ? static_cast<int>(number) : -1;
    // Names are tried only for text that is not a number, so an element whose name is itself a
    // number has to be chosen by its index.
    if (!isNumber) element = host::FindElement(param, text);
    if (element < 0 || element >= static_cast<int>(param.elements.size())) {
      return fail("\"" + param.name + "\" has no element \"" + text + "\"; choose " + Elements(param));
    }
    // Sends the element's value, not its index, since the two can differ.
    out.value = param.elements[element].value;
    return true;
  }
  if (param.type == ffgl::FF_TYPE_BOOLEAN || param.type == ffgl::FF_TYPE_EVENT) {
    if (host::SameName(text, "on") || host::SameName(text, "true") || host::SameName(text, "yes")) {
      number = 1;
    } else if (host::SameName(text, "off") || host::SameName(text, "false") || host::SameName(text, "no")) {
      // "off" and its like are no numbers, so they are handled before the isNumber test, which
      // would refuse them.
      number = 0;
    } else if (!isNumber || (number != 0 && number != 1)) {
      return fail("\"" + param.name + "\" is on or off (1 or 0), got \"" + text + "\"");
    }
    out.value = static_cast<float>(number);
    return true;
  }
  if (ffgl::IsTextType(param.type)) {
    return fail("\"" + param.name + "\" takes text, which this tool does not send");
  }
  // Both ends of the range are allowed. The comparison is made in double, before the value is
  // narrowed to float.
  if (!isNumber || number < param.rangeMin || number > param.rangeMax) {
    char range[96];
    std::snprintf(range, sizeof range, "a number from %g to %g", param.rangeMin, param.rangeMax);
    return fail("\"" + param.name + "\" wants " + range + ", got \"" + text + "\"");
  }
  out.value = static_cast<float>(number);
  return true;
}

}  // namespace render
