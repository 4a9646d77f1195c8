// The scan group: what a host reads before it makes an instance. Exports, the info records, identifiers,
// initialise and de-initialise repeated, and the parameter metadata: well-formed (names, types, defaults inside
// ranges, option elements and their values, texts NUL-terminated) and the same every time it is read. Names that do
// not fit the 16-character field and answers to queries past the last parameter are warnings.
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "host/validate/session.h"

namespace validate {

namespace {

using namespace ffgl;

constexpr size_t kTextLimit = 1024;  // a text longer than this, or with no NUL within it, is broken
constexpr size_t kNameField = 16;    // the standard's name field: 16 characters, no terminator when full

// A text the module handed over: empty `why` when it is a NUL-terminated string of printable characters.
std::string Text(const FFMixed& result, std::string& why, bool allowEmpty = false) {
  // Cleared on entry, so a caller can pass one string through a whole loop and test it straight
  // after each call.
  why.clear();
  if (host::FailedPointer(result)) {
    why = "no text (null or failure)";
    return std::string();
  }
  const char* p = static_cast<const char*>(result.PointerValue);
  // The search for the NUL stops at the limit, so an unterminated text costs at most 1024 bytes of
  // reading. A text of 1023 characters still passes; at 1024 the count equals the limit and the
  // text is refused.
  const size_t n = strnlen(p, kTextLimit);
  if (n == kTextLimit) {
    why = "no NUL within " + std::to_string(kTextLimit) + " bytes";
    return std::string();
  }
  std::string text(p, n);
  // Read as unsigned, so that bytes from 0x80 up do not turn negative and count as control
  // characters. They pass here, though Printable refuses them. A text with a control character is
  // still returned, so that the caller can name the parameter beside the complaint.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      why = "control character " + std::to_string(c) + " in \"" + text + "\"";
      break;
    }
  }
  if (text.empty() && !allowEmpty) why = "empty";
  return text;
}

// Plain ASCII from 0x20 to 0x7e only. An empty text passes, so a caller that needs content must
// test for that itself.
bool Printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7f) return false;
  return true;
}

// The types whose default is held against the range. The three left out have rules of their own in
// CheckParams: switches must be 0 or 1, and an option's default must be one of its elements'
// values.
bool Numeric(uint32_t type) {
  return HasFloatValue(type) && type != FF_TYPE_EVENT && type != FF_TYPE_BOOLEAN && type != FF_TYPE_OPTION;
}

// The known types lie in separate stretches of numbers, and a number between two stretches is
// unknown. A new type has to be added here, or CheckParams fails it and leaves the rest of that
// parameter unread.
bool KnownType(uint32_t type) {
  return type <= FF_TYPE_YPOS || (type >= FF_TYPE_STANDARD && type <= FF_TYPE_FILE) || type == FF_TYPE_TEXT ||
         (type >= FF_TYPE_HUE && type <= FF_TYPE_ALPHA);
}

// Six significant digits, for messages only. Two floats that differ in their last bit can read
// alike (0.5 and 0.50000006 both give 0.5), so comparisons that must be exact use the bits.
std::string Str(float v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Everything global the module says about itself, as one text: two reads must give the same.
std::string Snapshot(const host::Module& m) {
  std::ostringstream out;
  std::string why;
  const uint32_t count = m.CallU(FF_GET_NUM_PARAMETERS, 0);
  // Written before the limit is tested, so that a count too large to walk still takes part in the
  // comparison.
  out << "count " << count << "\n";
  if (count > 1024) return out.str();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t type = m.CallU(FF_GET_PARAMETER_TYPE, i);
    // The reason in `why` is not used here: a text that cannot be read goes in as an empty one,
    // and judging it is left to CheckParams. This text only has to show whether something changed.
    out << i << " " << Text(m.Call(FF_GET_PARAMETER_NAME, i, nullptr), why) << " type " << type;
    // The default goes in as its raw 32 bits, so a change too small to show in printed digits
    // still makes the two texts differ.
    if (!IsTextType(type)) out << " default " << m.CallU(FF_GET_PARAMETER_DEFAULT, i);
    GetRangeStruct range{i, {0, 1}};
    if (m.CallPtr(FF_GET_RANGE, &range, nullptr).UIntValue == FF_SUCCESS)
      out << " range " << range.range.min << " " << range.range.max;
    out << " visible " << m.CallU(FF_GET_PARAMETER_VISIBILITY, i);
    // The buffer starts zeroed and the module is told of 255 of its 256 bytes, so a group name
    // that fills all it was offered still ends in a NUL when it is printed below.
    char group[256] = {};
    GetStringStruct query{i, {group, sizeof group - 1}};
    if (m.CallPtr(FF_GET_PARAM_GROUP, &query, nullptr).UIntValue == FF_SUCCESS) out << " group " << group;
    if (type == FF_TYPE_OPTION) {
      const uint32_t elements = m.CallU(FF_GET_NUM_PARAMETER_ELEMENTS, i);
      out << " elements " << elements;
      // The element count is already in the text, so stopping at 4096 bounds the calls without
      // hiding a count that changes.
      for (uint32_t e = 0; e < elements && e < 4096; ++e) {
        GetParameterElementNameStruct which{i, e};
        out << " [" << Text(m.CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &which, nullptr), why) << "="
            << m.CallPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &which, nullptr).UIntValue << "]";
      }
    }
    out << "\n";
  }
  return out.str();
}

// Needs a loaded module but no initialise. Only a missing record ends the check early, because
// there is nothing to read then; the other faults are gathered so that one run shows them
// together.
void CheckInfo(Session& s, const host::Module& m, bool& isEffect) {
  s.Step("reading the info record before initialise");
  const FFMixed result = m.Call(FF_GET_INFO, 0u, nullptr);
  if (host::FailedPointer(result)) return s.Fail("GET_INFO gives no record (a host cannot list the module)");
  const auto* info = static_cast<const PluginInfoStruct*>(result.PointerValue);
  if (info->APIMajorVersion != 2)
    s.Fail("API version " + std::to_string(info->APIMajorVersion) + "." + std::to_string(info->APIMinorVersion) +
           " (want 2.x)");
  isEffect = info->PluginType == FF_EFFECT;
  if (!isEffect)
    s.Fail("plugin type " + std::to_string(info->PluginType) + ": not an effect (qelfx-validate checks effects)");
  // The ID is four bytes with no terminator, so the length is given; building the string from the
  // pointer alone would read on into the next field.
  const std::string id(info->PluginUniqueID, 4);
  if (!Printable(id) || id == "    ") s.Fail("unique ID is not 4 printable characters");
  // A name that fills its field has no NUL, hence the bounded length.
  const std::string name(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
  if (name.empty() || !Printable(name)) s.Fail("name \"" + name + "\" is empty or not printable");
  // Starts at the first byte after the name: a name of 5 characters needs zeros from byte 5 to the
  // field's end. A name that fills the field leaves nothing to look at.
  for (size_t i = name.size(); i < sizeof info->PluginName; ++i) {
    if (info->PluginName[i] != 0) {
      s.Fail("name field not zero-padded after its end");
      break;
    }
  }
  s.Note("\"" + name + "\", ID \"" + (Printable(id) ? id : "?") + "\", API " + std::to_string(info->APIMajorVersion) +
         "." + std::to_string(info->APIMinorVersion));
}

void CheckExtendedInfo(Session& s, const host::Module& m) {
  const FFMixed result = m.Call(FF_GET_EXTENDED_INFO, 0u, nullptr);
  // The extended record is optional, so its absence is a note and the check still passes.
  if (host::FailedPointer(result)) return s.Note("none given");
  const auto* ext = static_cast<const PluginExtendedInfoStruct*>(result.PointerValue);
  std::string why;
  // Either text may be null or empty. One that is given must still end within the limit and hold
  // no control characters.
  for (const auto& field : {std::make_pair("description", ext->Description), std::make_pair("about", ext->About)}) {
    if (!field.second) continue;
    Text(Pointer(field.second), why, true);
    if (!why.empty()) s.Fail(std::string(field.first) + ": " + why);
  }
}

void CheckCaps(Session& s, const host::Module& m) {
  const uint32_t minInputs = m.CallU(FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES);
  const uint32_t maxInputs = m.CallU(FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES);
  // So 1 to 2 passes, while 0 to 1, 3 to 2 and 1 to 65 fail.
  if (minInputs < 1 || minInputs > maxInputs || maxInputs > 64)
    s.Fail("inputs " + std::to_string(minInputs) + " to " + std::to_string(maxInputs) +
           " (an effect takes at least one; minimum no more than maximum)");
  for (uint32_t cap :
       {static_cast<uint32_t>(FF_CAP_SET_TIME), static_cast<uint32_t>(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION)}) {
    const uint32_t answer = m.CallU(FF_GET_PLUGIN_CAPS, cap);
    if (answer > 1)
      s.Fail("capability " + std::to_string(cap) + " answers " + std::to_string(answer) + " (want 0 or 1)");
  }
  const uint32_t unknown = m.CallU(FF_GET_PLUGIN_CAPS, 777);
  // Two answers count as a refusal: 0, the same as for a capability the module lacks, and FF_FAIL.
  if (unknown != 0 && unknown != FF_FAIL) s.Fail("an unknown capability answers " + std::to_string(unknown));
}

void CheckParams(Session& s, const host::Module& m) {
  std::string why;
  const uint32_t count = m.CallU(FF_GET_NUM_PARAMETERS, 0);
  // Nothing below can be trusted to end without a usable count, so this is the one fault that
  // stops the whole check. Others are reported and the loop goes on.
  if (count == FF_FAIL || count > 1024) return s.Fail("parameter count " + std::to_string(count));
  std::set<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    s.Step("parameter " + std::to_string(i));
    const std::string name = Text(m.Call(FF_GET_PARAMETER_NAME, i, nullptr), why);
    const std::string at = "parameter " + std::to_string(i) + (name.empty() ? "" : " \"" + name + "\"");
    if (!why.empty()) s.Fail(at + ": name " + why);
    // Names are compared without regard to case, so "Blur" and "blur" clash. Empty names stay out
    // of the set: they have been reported already and would otherwise be reported again as
    // duplicates.
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!name.empty() && !names.insert(lower).second) s.Fail(at + ": name used twice (hosts store presets by name)");
    const uint32_t type = m.CallU(FF_GET_PARAMETER_TYPE, i);
    if (!KnownType(type)) {
      s.Fail(at + ": unknown type " + std::to_string(type));
      // The type decides how the default and the elements are read, so nothing more can be judged
      // for this parameter.
      continue;
    }
    GetRangeStruct range{i, {0, 1}};
    // A parameter may have no range. The 0 to 1 set above is then only a filler, and each test
    // against `lo` and `hi` asks for `hasRange` first.
    const bool hasRange = m.CallPtr(FF_GET_RANGE, &range, nullptr).UIntValue == FF_SUCCESS;
    const float lo = range.range.min, hi = range.range.max;
    // Equal ends are accepted: a range of 1 to 1 is finite and in order.
    if (hasRange && (!std::isfinite(lo) || !std::isfinite(hi) || !(lo <= hi)))
      s.Fail(at + ": range " + Str(lo) + " to " + Str(hi) + " is not a finite range");
    const uint32_t visible = m.CallU(FF_GET_PARAMETER_VISIBILITY, i);
    if (visible > 1) s.Fail(at + ": visibility " + std::to_string(visible) + " (want 0 or 1)");
    char group[256] = {};
    GetStringStruct query{i, {group, sizeof group - 1}};
    if (m.CallPtr(FF_GET_PARAM_GROUP, &query, nullptr).UIntValue == FF_SUCCESS && !Printable(group))
      s.Fail(at + ": group name not printable");
    // Text types have no float default and no elements, so their checks end here.
    if (IsTextType(type)) continue;
    const float def = BitsFloat(m.CallU(FF_GET_PARAMETER_DEFAULT, i));
    // Tested before the range because comparisons with NaN are false: a NaN default would pass
    // both `def < lo` and `def > hi` unnoticed.
    if (!std::isfinite(def)) {
      s.Fail(at + ": default " + Str(def) + " is not a number");
    } else if (Numeric(type) && hasRange && (def < lo || def > hi)) {
      s.Fail(at + ": default " + Str(def) + " lies outside its range " + Str(lo) + " to " + Str(hi));
    } else if ((type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT) && def != 0.0f && def != 1.0f) {
      s.Fail(at + ": default " + Str(def) + " of a switch (want 0 or 1)");
    }
    if (type == FF_TYPE_OPTION) {
      const uint32_t elements = m.CallU(FF_GET_NUM_PARAMETER_ELEMENTS, i);
      if (elements == 0 || elements > 4096) {
        s.Fail(at + ": option with " + std::to_string(elements) + " elements");
        // Without elements there is no value the default could match, and a huge count would mean
        // as many calls, so the element loop is left out.
        continue;
      }
      std::set<uint32_t> values;
      bool defaultIsOne = false;
      for (uint32_t e = 0; e < elements; ++e) {
        GetParameterElementNameStruct which{i, e};
        const std::string element = Text(m.CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &which, nullptr), why);
        if (!why.empty()) s.Fail(at + ": element " + std::to_string(e) + " name " + why);
        const uint32_t bits = m.CallPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &which, nullptr).UIntValue;
        const float value = BitsFloat(bits);
        if (!std::isfinite(value)) s.Fail(at + ": element " + std::to_string(e) + " value is not a number");
        // Values are told apart by their bits, not as numbers, so 0 and -0 count as two values.
        if (!values.insert(bits).second)
          s.Fail(at + ": element " + std::to_string(e) + " value " + Str(value) + " repeats an earlier one");
        if (hasRange && (value < lo || value > hi))
          s.Fail(at + ": element " + std::to_string(e) + " value " + Str(value) + " outside the range");
        // The match with the default is exact. With elements 0, 1 and 2 a default of 1 is found at
        // the second; a default of 1.5 matches none and is reported after the loop.
        defaultIsOne = defaultIsOne || bits == FloatBits(def);
      }
      if (!defaultIsOne) s.Fail(at + ": default " + Str(def) + " is none of its elements' values");
    }
  }
  s.Note(std::to_string(count) + " parameters");
}

// Past the last: refused, never a text or type from beyond the table. Hosts ask only for what the count gives.
void CheckPastTheLast(Session& s, const host::Module& m) {
  const uint32_t count = m.CallU(FF_GET_NUM_PARAMETERS, 0);
  // Skipped and not failed, since CheckParams already reports a bad count as an error.
  if (count == FF_FAIL || count > 1024) return s.Skip("no usable parameter count");
  s.Step("parameter name and type past the last");
  // Indexes start at 0, so the count itself is the first index past the end: with 3 parameters the
  // valid ones are 0 to 2, and 3 is asked for.
  if (!host::FailedPointer(m.Call(FF_GET_PARAMETER_NAME, count, nullptr)))
    s.Fail("a name for parameter " + std::to_string(count) + ", past the last (want failure)");
  if (m.CallU(FF_GET_PARAMETER_TYPE, count) != FF_FAIL)
    s.Fail("a type for parameter " + std::to_string(count) + ", past the last (want failure)");
}

// The standard's name field holds 16 characters with no terminator; a longer name is cut by every host.
void CheckNameLengths(Session& s, const host::Module& m) {
  const uint32_t count = m.CallU(FF_GET_NUM_PARAMETERS, 0);
  if (count == FF_FAIL || count > 1024) return s.Skip("no usable parameter count");
  std::string why;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string name = Text(m.Call(FF_GET_PARAMETER_NAME, i, nullptr), why);
    // The length is in bytes: 15 passes in silence, 16 gives a note, 17 fails. Names that cannot
    // be read come back empty and pass, as CheckParams reports those.
    if (name.size() > kNameField)
      s.Fail("parameter " + std::to_string(i) + " \"" + name + "\": name of " + std::to_string(name.size()) +
             " characters does not fit the 16-character field (hosts cut it)");
    else if (name.size() == kNameField)
      s.Note("parameter " + std::to_string(i) + " \"" + name + "\" fills the 16-character field (some hosts show 15)");
  }
}

// A scan of its own: the module loaded (and initialised when a check needs it) by the host library's Module alone,
// as a host's scan does before it makes anything.
struct ScanState {
  host::Module module;
  // `loadFailed` keeps a failed load from being tried again by each later check. `initialised`
  // must follow each initialise and de-initialise that leaves the module in another state, since
  // the destructor and Initialised go by it.
  bool loadFailed = false, initialised = false;
  ~ScanState() {
    // De-initialise comes before the unload, while the module's code is still there to be called.
    if (initialised) module.CallU(FF_DEINITIALISE, 0);
    module.Unload();
  }
};

// Loads the module at the first check that asks. A fresh child can start at any check of the list,
// so checks come through here and do not count on an earlier one. A failed load fails the check
// that met it and skips the later ones, so one cause is one failure.
const host::Module* Loaded(Session& s, ScanState& st) {
  if (st.module.loaded()) return &st.module;
  if (st.loadFailed) {
    s.Skip("the module does not load");
    return nullptr;
  }
  std::string error;
  s.Step("loading the module");
  if (!st.module.Load(s.options().module, &error)) {
    st.loadFailed = true;
    s.Fail(error);
    return nullptr;
  }
  return &st.module;
}

// Gives a loaded and initialised module, or null with the reason already reported. A refusal is
// only a skip because the check that repeats initialise fails on it; it is not remembered, so the
// next check tries again.
const host::Module* Initialised(Session& s, ScanState& st) {
  const host::Module* m = Loaded(s, st);
  if (!m || st.initialised) return m;
  s.Step("initialise for the metadata");
  if (m->CallU(FF_INITIALISE_V2, 0) != FF_SUCCESS) {
    s.Skip("the module refuses to initialise");
    return nullptr;
  }
  st.initialised = true;
  return m;
}

// Reads the record afresh, because the check that looked at it may have run in another child.
bool IsEffect(const host::Module& m) {
  const FFMixed result = m.Call(FF_GET_INFO, 0u, nullptr);
  return !host::FailedPointer(result) && static_cast<const PluginInfoStruct*>(result.PointerValue)->PluginType == FF_EFFECT;
}

// Display texts and starting values need an instance.
void CheckInstanceTexts(Session& s) {
  // Both calls report their own failure or skip, so returning is enough. The instance comes from
  // the session's opened module, not from the ScanState.
  if (!s.Gl() || !s.Open()) return;
  host::Instance instance;
  s.Step("instance for display texts");
  if (!s.Create(instance, 64, 48)) return;
  for (const host::ParamInfo& p : s.plugin().params()) {
    const std::string at = "parameter " + std::to_string(p.index) + " \"" + p.name + "\"";
    if (HasFloatValue(p.type)) {
      const float value = instance.GetParam(p.index);
      // Compared as bits: the instance must hold the very value the metadata gave, without a
      // tolerance.
      if (FloatBits(value) != FloatBits(p.defaultValue))
        s.Fail(at + ": starts at " + Str(value) + ", its default is " + Str(p.defaultValue));
    }
    std::string why;
    // A display text may be empty, but it must be terminated and free of control characters.
    Text(s.module().Call(FF_GET_PARAMETER_DISPLAY, p.index, instance.id()), why, true);
    if (!why.empty()) s.Fail(at + ": display text " + why);
  }
  instance.Destroy();
}

}  // namespace

// The checks share one ScanState through their captures, so the module stays loaded from check to
// check and goes when the last of them is destroyed. Making the plan must not load anything: the
// parent process also asks for plans, for their names and severities, and loading waits until a
// check runs.
std::vector<Check> PlanScan(const Level& level) {
  auto st = std::make_shared<ScanState>();
  const Severity E = Severity::kError, W = Severity::kWarning;
  return {
      {"exports plugMain", E,
       [st](Session& s) {
         if (const host::Module* m = Loaded(s, *st))
           s.Note(m->hasLogCallback() ? "SetLogCallback exported too" : "no SetLogCallback (optional)");
       }},
      {"info record", E,
       [st](Session& s) {
         bool isEffect = false;
         if (const host::Module* m = Loaded(s, *st)) CheckInfo(s, *m, isEffect);
       }},
      {"the retired initialise (code 1) refused", E,
       [st](Session& s) {
         const host::Module* m = Loaded(s, *st);
         if (m && m->CallU(FF_INITIALISE, 0) != FF_FAIL)
           s.Fail("code 1 answers success: FFGL 1 hosts would take a 2.x module for theirs");
       }},
      {"initialise and de-initialise, " + std::to_string(level.initCycles) + " times, metadata stable", E,
       [st](Session& s) {
         const host::Module* m = Loaded(s, *st);
         if (!m) return;
         // The rounds must begin with a module that is not initialised. Each full round ends
         // de-initialised as well, so the flag stays false and later checks initialise again
         // through Initialised.
         if (st->initialised) {
           m->CallU(FF_DEINITIALISE, 0);
           st->initialised = false;
         }
         std::string first;
         for (int i = 0; i < s.level().initCycles; ++i) {
           s.Step("initialise " + std::to_string(i + 1));
           if (m->CallU(FF_INITIALISE_V2, 0) != FF_SUCCESS) {
             s.Fail("INITIALISE_V2 refused (round " + std::to_string(i + 1) + ")");
             break;
           }
           const std::string snapshot = Snapshot(*m);
           // Two comparisons catch different faults: against round 1, metadata that drifts from
           // one initialise to the next; against a second read in the same round, metadata that
           // changes merely by being read.
           if (i == 0)
             first = snapshot;
           else if (snapshot != first)
             s.Fail("the metadata read in round " + std::to_string(i + 1) + " differs from round 1");
           if (Snapshot(*m) != snapshot)
             s.Fail("two reads of the metadata in a row differ (round " + std::to_string(i + 1) + ")");
           s.Step("de-initialise " + std::to_string(i + 1));
           if (m->CallU(FF_DEINITIALISE, 0) != FF_SUCCESS)
             s.Fail("DEINITIALISE refused (round " + std::to_string(i + 1) + ")");
         }
       }},
      {"extended info", E,
       [st](Session& s) {
         if (const host::Module* m = Initialised(s, *st)) CheckExtendedInfo(s, *m);
       }},
      {"capabilities", E,
       [st](Session& s) {
         if (const host::Module* m = Initialised(s, *st)) CheckCaps(s, *m);
       }},
      {"parameter metadata well-formed", E,
       [st](Session& s) {
         if (const host::Module* m = Initialised(s, *st)) CheckParams(s, *m);
       }},
      {"queries past the last parameter refused", W,
       [st](Session& s) {
         if (const host::Module* m = Initialised(s, *st)) CheckPastTheLast(s, *m);
       }},
      {"parameter names fit the 16-character field", W,
       [st](Session& s) {
         if (const host::Module* m = Initialised(s, *st)) CheckNameLengths(s, *m);
       }},
      {"a new instance starts at the defaults, display texts terminated", E,
       [st](Session& s) {
         const host::Module* m = Loaded(s, *st);
         if (!m) return;
         // Only effects are given an instance and an input picture.
         if (!IsEffect(*m)) return s.Skip("not an effect");
         CheckInstanceTexts(s);
       }},
  };
}

}  // namespace validate
