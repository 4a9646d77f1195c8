// The instances group: several instances of different sizes alive in one context, their frames interleaved with
// parameter changes between them, one of them switching between two viewport sizes frame by frame, then all of them
// de-instantiated one by one while the rest keep rendering. An instance must draw over as much of its host
// framebuffer when its frames are interleaved with other instances' as it did alone: state kept per module instead
// of per instance (a viewport, a target size) shows as output that covers less.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/validate/session.h"

namespace validate {

namespace {

struct Size {
  int width, height;
};
// Every instance gets a size of its own; landscape, portrait, square and odd ones.
const Size kSizes[] = {{320, 240}, {256, 256}, {240, 320}, {400, 226}, {193, 151},
                       {352, 288}, {288, 176}, {224, 300}, {360, 202}, {176, 144}};
constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];

// A colour no effect is likely to produce exactly: what is left of it after a frame was not drawn over.
constexpr float kMarker[4] = {0.13f, 0.87f, 0.61f, 1.0f};
// Coverage may wobble by a few pixels in effects whose output varies frame to frame; a viewport of another
// instance's size costs far more than this.
constexpr double kCoverageSlack = 0.005;

std::string Sz(const Size& size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

std::string Percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * fraction);
  return text;
}

struct Slot {
  int number = 0;  // 1-based, in the order made
  host::Instance instance;
  Size size{0, 0};
  // Parameter values the coverage frames are drawn with, so that alone and interleaved draw the same thing.
  std::vector<std::pair<uint32_t, float>> values;
  double alone = 0;       // fraction of the framebuffer drawn over, alone, at `size`
  double aloneOther = 0;  // the same at the other size (the resizing instance only)
};

std::string Name(const Slot& slot) { return "instance " + std::to_string(slot.number) + " (" + Sz(slot.size) + ")"; }

class Coverage {
 public:
  explicit Coverage(Session& s) : s_(s) {}

  // What the marker reads back as (rounding and format conversions included).
  bool Calibrate(const host::Instance& instance) {
    host::ClearOutput(instance.output(), kMarker[0], kMarker[1], kMarker[2], kMarker[3]);
    host::Image image;
    if (!instance.ReadOutput(image) || image.rgba.size() < 4) return false;
    std::copy(image.rgba.begin(), image.rgba.begin() + 4, marker_);
    return true;
  }

  // One frame over the marker with the slot's kept parameter values; the fraction of pixels drawn over, or -1 when
  // the frame was refused (reported).
  double RenderFrame(Slot& slot, const std::string& why) {
    for (const auto& value : slot.values) slot.instance.SetParam(value.first, value.second);
    host::ClearOutput(slot.instance.output(), kMarker[0], kMarker[1], kMarker[2], kMarker[3]);
    if (!s_.RenderFrame(slot.instance, why.c_str())) return -1;
    host::Image image;
    if (!slot.instance.ReadOutput(image) || image.rgba.empty()) {
      s_.Fail(why + ": cannot read the host framebuffer back");
      return -1;
    }
    size_t left = 0;
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
      left += std::equal(marker_, marker_ + 4, image.rgba.begin() + static_cast<std::ptrdiff_t>(i));
    return 1.0 - static_cast<double>(left) / static_cast<double>(image.rgba.size() / 4);
  }

  // The coverage of an interleaved frame against the slot's coverage alone at the same size.
  void Compare(const Slot& slot, double now, double alone, const std::string& when) {
    if (now < 0 || now >= alone - kCoverageSlack) return;
    s_.Fail(Name(slot) + " " + when + ": drew over " + Percent(now) + " of its framebuffer, alone it drew over " +
            Percent(alone) + " (want no less: does it draw with another instance's viewport?)");
  }

 private:
  Session& s_;
  uint8_t marker_[4] = {};
};

// Keeps the values RandomParams chose, as the module reports them back.
void KeepValues(Session& s, Slot& slot) {
  slot.values.clear();
  for (const host::ParamInfo& p : s.plugin().params()) {
    if (!ffgl::HasFloatValue(p.type)) continue;
    slot.values.emplace_back(p.index, slot.instance.GetParam(p.index));
  }
}

// Sizes for the instances, all different; the smallest made last, so that a viewport kept per module (the last
// one given wins) is too small for every other instance.
std::vector<Size> PickSizes(Session& s, int count, Size& other) {
  std::vector<Size> pool(kSizes, kSizes + kSizeCount);
  std::shuffle(pool.begin(), pool.end(), s.rng());
  std::vector<Size> sizes(pool.begin(), pool.begin() + count);
  other = pool[static_cast<size_t>(count)];
  auto area = [](const Size& a) { return a.width * a.height; };
  std::iter_swap(
      std::min_element(sizes.begin(), sizes.end(), [&](const Size& a, const Size& b) { return area(a) < area(b); }),
      sizes.end() - 1);
  return sizes;
}

// What the checks share: the instances, made by the first check.
struct InstancesState {
  std::unique_ptr<Coverage> coverage;
  std::vector<std::unique_ptr<Slot>> slots;
  Size otherSize{0, 0};
  int resizer = 0;
  bool made = false;
  ~InstancesState() {
    for (auto& slot : slots) slot->instance.Destroy();
  }
};

void MakeInstances(Session& s, InstancesState& st) {
  if (!s.Gl() || !s.Open()) return;
  const int count = std::max(2, std::min<int>(s.level().instances, static_cast<int>(kSizeCount) - 1));
  const std::vector<Size> sizes = PickSizes(s, count, st.otherSize);
  st.resizer = static_cast<int>(s.rng()() % static_cast<uint32_t>(count));
  st.coverage = std::make_unique<Coverage>(s);
  Coverage& coverage = *st.coverage;
  // Each instance measured alone right after it is made, before the next one exists.
  for (int i = 0; i < count && !s.failing(); ++i) {
    auto slot = std::make_unique<Slot>();
    slot->number = i + 1;
    slot->size = sizes[static_cast<size_t>(i)];
    s.Step("instantiate " + Name(*slot));
    if (!s.Create(slot->instance, slot->size.width, slot->size.height)) break;
    if (i == 0 && !coverage.Calibrate(slot->instance)) s.Fail("cannot read the host framebuffer back");
    s.RandomParams(slot->instance);
    KeepValues(s, *slot);
    s.Step("first frames of " + Name(*slot) + ", alone");
    if (!s.RenderFrame(slot->instance, ("first frame of " + Name(*slot)).c_str())) break;
    slot->alone = coverage.RenderFrame(*slot, "a frame of " + Name(*slot) + " alone");
    if (i == st.resizer) {
      s.Step("instance " + std::to_string(i + 1) + " alone at " + Sz(st.otherSize));
      if (slot->instance.Resize(st.otherSize.width, st.otherSize.height) != ffgl::FF_SUCCESS)
        s.Fail(Name(*slot) + ": resize to " + Sz(st.otherSize) + " refused");
      slot->aloneOther =
          coverage.RenderFrame(*slot, "a frame of instance " + std::to_string(i + 1) + " alone at " + Sz(st.otherSize));
      if (slot->instance.Resize(slot->size.width, slot->size.height) != ffgl::FF_SUCCESS)
        s.Fail(Name(*slot) + ": resize back to " + Sz(slot->size) + " refused");
    }
    s.Note(Name(*slot) + " alone drew over " + Percent(slot->alone) + " of its framebuffer" +
           (i == st.resizer ? ", " + Percent(slot->aloneOther) + " at " + Sz(st.otherSize) : std::string()));
    st.slots.push_back(std::move(slot));
  }
  st.made = !s.failing() && static_cast<int>(st.slots.size()) == count;
}

// Rounds over all instances in a shuffled order: a frame with fresh random values, then a coverage frame.
void Interleaved(Session& s, InstancesState& st) {
  std::vector<Slot*> order;
  for (auto& slot : st.slots) order.push_back(slot.get());
  const int rounds = s.level().framesPerCycle * (1 + s.level().level / 4);
  for (int round = 0; round < rounds && !s.failing(); ++round) {
    std::shuffle(order.begin(), order.end(), s.rng());
    for (Slot* slot : order) {
      const std::string what = "round " + std::to_string(round + 1) + ", " + Name(*slot);
      s.Step(what);
      s.RandomParams(slot->instance);
      if (!s.RenderFrame(slot->instance, what.c_str())) continue;
      st.coverage->Compare(*slot, st.coverage->RenderFrame(*slot, what), slot->alone,
                           "in " + what.substr(0, what.find(',')));
    }
  }
}

// One instance switches size before each of its frames; the others render between.
void Alternating(Session& s, InstancesState& st) {
  Slot& resizing = *st.slots[static_cast<size_t>(st.resizer)];
  Coverage& coverage = *st.coverage;
  for (int step = 0; step < 2 * s.level().framesPerCycle && !s.failing(); ++step) {
    const bool atOther = step % 2 == 0;
    const Size size = atOther ? st.otherSize : resizing.size;
    s.Step("instance " + std::to_string(resizing.number) + " resized to " + Sz(size) + ", step " +
           std::to_string(step + 1));
    if (resizing.instance.Resize(size.width, size.height) != ffgl::FF_SUCCESS) {
      s.Fail("instance " + std::to_string(resizing.number) + ": resize to " + Sz(size) + " refused");
      break;
    }
    const std::string what = "step " + std::to_string(step + 1) + " at " + Sz(size);
    coverage.Compare(resizing, coverage.RenderFrame(resizing, "instance " + std::to_string(resizing.number) + ", " + what),
                     atOther ? resizing.aloneOther : resizing.alone, what);
    for (auto& slot : st.slots) {
      if (slot.get() == &resizing) continue;
      const std::string other = Name(*slot) + " after step " + std::to_string(step + 1);
      s.Step(other);
      coverage.Compare(*slot, coverage.RenderFrame(*slot, other), slot->alone, "after step " + std::to_string(step + 1));
    }
  }
  if (!s.failing() && resizing.instance.Resize(resizing.size.width, resizing.size.height) != ffgl::FF_SUCCESS)
    s.Fail(Name(resizing) + ": resize back refused");
}

// De-instantiated in a shuffled order; after each, every remaining instance renders a frame.
void OneByOne(Session& s, InstancesState& st) {
  std::vector<size_t> gone(st.slots.size());
  for (size_t i = 0; i < gone.size(); ++i) gone[i] = i;
  std::shuffle(gone.begin(), gone.end(), s.rng());
  std::string orderText;
  for (size_t k = 0; k < gone.size(); ++k) {
    Slot& leaving = *st.slots[gone[k]];
    orderText += (orderText.empty() ? "" : ", ") + std::to_string(leaving.number);
    s.Step("de-instantiate " + Name(leaving));
    leaving.instance.Destroy();
    for (size_t j = k + 1; j < gone.size(); ++j) {
      Slot& slot = *st.slots[gone[j]];
      const std::string what = Name(slot) + " after instance " + std::to_string(leaving.number) + " went";
      s.Step(what);
      s.RandomParams(slot.instance);
      if (!s.RenderFrame(slot.instance, what.c_str())) continue;
      st.coverage->Compare(slot, st.coverage->RenderFrame(slot, what), slot.alone,
                           "after instance " + std::to_string(leaving.number) + " went");
    }
  }
  s.Note("order: " + orderText);
}

}  // namespace

std::vector<Check> PlanInstances(const Level& level) {
  auto st = std::make_shared<InstancesState>();
  const Severity E = Severity::kError;
  const int count = std::max(2, std::min<int>(level.instances, static_cast<int>(kSizeCount) - 1));
  const std::string n = std::to_string(count);
  auto need = [st](Session& s) {
    if (!st->made) s.Skip("the instances were not made");
    return st->made;
  };
  return {
      {n + " instances of different sizes in one context, each drawn alone first", E,
       [st](Session& s) { MakeInstances(s, *st); }},
      {"interleaved frames of " + n + " instances cover what each covered alone", E,
       [st, need](Session& s) {
         if (need(s)) Interleaved(s, *st);
       }},
      {"one instance alternating between two sizes frame by frame among the others", E,
       [st, need](Session& s) {
         if (need(s)) Alternating(s, *st);
       }},
      {"de-instantiated one by one in a shuffled order while the others keep rendering", E,
       [st, need](Session& s) {
         if (need(s)) OneByOne(s, *st);
       }},
  };
}

}  // namespace validate
