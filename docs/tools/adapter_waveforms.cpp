// adapter_waveforms: runs adapter sequences on the simulated adapter, samples
// the connector's pin levels after every port access and writes them as SVG
// pictures and one VCD file for logic-analyzer software.
//   adapter_waveforms OUTPUT-DIR
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/adapter_port.h"
#include "adapter/chip_location.h"
#include "port/connector_pins.h"
#include "sim/sim_adapter.h"
#include "testing/fake_clock.h"

namespace prog48 {
namespace {

// The connector's signals in drawing order: the cable's pin map.
const auto& LANES = CONNECTOR_PINS;

struct Sample {
  std::string access;        // "D 05", "C 0D", "S D7"
  std::vector<bool> levels;  // one per lane, after the access
  std::uint64_t gapNs = 0;   // a pause before this access (the programming pulse)
};

// Samples the pins after every access it passes on.
class PinRecorder : public PortIo, public Clock {
 public:
  explicit PinRecorder(SimAdapter& sim, FakeClock& clock) : sim_(sim), clock_(clock) {}

  // The access goes to the simulator first, so the sample shows the levels it caused. A data write
  // of 0x05 is named "D 05"; a write to another register gets "C".
  void write(PortRegister reg, std::uint8_t value) override {
    sim_.write(reg, value);
    take((reg == PortRegister::Data ? "D " : "C ") + hex(value));
  }
  // The leading S matters beyond the picture: cyclesOf finds the status reads by it.
  std::uint8_t read(PortRegister reg) override {
    const std::uint8_t value = sim_.read(reg);
    take("S " + hex(value));
    return value;
  }
  std::uint64_t nowNs() override { return clock_.nowNs(); }
  // A pause makes no sample of its own. It adds up here until the next recorded access takes it as
  // its gap: 25 ms becomes 25,000,000 ns. The 64-bit factor keeps long pauses from overflowing.
  void delayMs(std::uint16_t ms) override {
    clock_.delayMs(ms);
    pendingGap_ += std::uint64_t{ms} * 1'000'000u;
  }

  bool recording = true;
  std::vector<Sample> samples;
  std::vector<bool> before;  // levels when recording started

  // Takes the levels before the first access, because the samples only hold levels after one; the
  // drawings need both to show the first edge.
  void start() {
    samples.clear();
    before = levels();
    recording = true;
  }

 private:
  static std::string hex(std::uint8_t v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
  }
  std::vector<bool> levels() const {
    std::vector<bool> l;
    for (const auto& lane : LANES) l.push_back(sim_.pinLevel(lane) != 0);
    return l;
  }
  void take(std::string access) {
    if (!recording) return;
    samples.push_back({std::move(access), levels(), pendingGap_});
    pendingGap_ = 0;
  }

  SimAdapter& sim_;
  FakeClock& clock_;
  std::uint64_t pendingGap_ = 0;
};

struct Picture {
  std::string file;
  std::string title;
  std::vector<bool> before;
  std::vector<Sample> samples;
  bool labelAccesses;  // one label per access (short pictures) or per cycle
};

// Cycles found from the pins alone, as the adapter sees them: each one runs up
// to the access that raises D0 again.
struct Cycle {
  std::size_t first, last;  // sample indices
  std::string label;
};

// Works on lane positions in LANES: 0 is D0, 2 to 5 carry the register, direction and written
// value, and 6 to 9 the nibble read back. Samples after the last rise of D0 belong to no finished
// cycle and are left out.
std::vector<Cycle> cyclesOf(const std::vector<Sample>& s) {
  std::vector<Cycle> cycles;
  std::size_t start = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const bool rose = !s[i - 1].levels[0] && s[i].levels[0];
    if (!rose) continue;
    // Address phase: the last control write before D0 fell; data phase: the one after.
    std::size_t fall = start;
    while (fall <= i && s[fall].levels[0]) ++fall;
    // The sample before D0 fell holds the address phase. This needs D0 high in the cycle's first
    // sample; otherwise fall - 1 would lie before the cycle.
    const auto& addr = s[fall - 1].levels;
    const int reg = addr[2] + 2 * addr[3];
    const bool write = addr[4];
    int value = 0;
    if (write) {
      const auto& data = s[i - 1].levels;
      // The written value is taken just before D0 rises, when the lanes no longer carry the
      // address. Value 10 shows as lanes 3 and 5 high: 2 + 8.
      value = data[2] + 2 * data[3] + 4 * data[4] + 8 * data[5];
    } else {
      // A later status read overwrites an earlier one, so the last in the cycle counts. Nibble 3
      // shows as lanes 6 and 7 low, 8 and 9 high.
      for (std::size_t k = fall; k < i; ++k) {
        if (s[k].access[0] == 'S') {
          const auto& st = s[k].levels;
          value = (!st[6]) + 2 * (!st[7]) + 4 * (!st[8]) + 8 * (!st[9]);  // negative logic
        }
      }
    }
    char label[32];
    // Gives labels such as "W r2=10" for a write and "R r3→3" for a read; the three escaped bytes
    // are the arrow in UTF-8.
    std::snprintf(label, sizeof label, "%s r%d%s%d", write ? "W" : "R", reg, write ? "=" : "\xe2\x86\x92", value);
    cycles.push_back({start, i, label});
    start = i + 1;
  }
  return cycles;
}

std::string svg(const Picture& p) {
  const int laneHeight = 34, top = 70, left = 150, step = p.labelAccesses ? 56 : 14;
  int gaps = 0;
  for (const auto& s : p.samples) gaps += s.gapNs ? 1 : 0;
  const int gapWidth = 70;
  // One step more than there are samples leaves room for the levels after the last access. Five
  // labelled accesses without a pause take 150 + 56 * 6 + 20 = 506 pixels; a long title can widen
  // the picture further.
  const int drawn = left + step * static_cast<int>(p.samples.size() + 1) + gaps * gapWidth + 20;
  const int width = std::max(drawn, 20 + 9 * static_cast<int>(p.title.size()));
  const int height = top + laneHeight * static_cast<int>(std::size(LANES)) + 20;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
    << "\" font-family=\"monospace\" font-size=\"12\">\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
    << "<text x=\"10\" y=\"20\" font-size=\"15\">" << p.title << "</text>\n";
  // x position of the moment just after sample i (i = -1: before the first).
  std::vector<int> xs;
  int x = left + step;
  for (const auto& s : p.samples) {
    // The pause comes before its access, so the extra width is added before the position is
    // stored.
    if (s.gapNs) x += gapWidth;
    xs.push_back(x);
    x += step;
  }
  const int end = x;
  for (std::size_t i = 0; i < p.samples.size(); ++i) {
    const auto& s = p.samples[i];
    if (s.gapNs) {
      // The middle between this access and the one before, which are gapWidth + step apart. At
      // step 14 that is 42 pixels left of this access.
      const int gx = xs[i] - gapWidth / 2 - step / 2;
      o << "<text x=\"" << gx - 28 << "\" y=\"" << top - 8 << "\">" << s.gapNs / 1'000'000 << " ms</text>\n"
        << "<line x1=\"" << gx << "\" y1=\"" << top - 4 << "\" x2=\"" << gx << "\" y2=\"" << height - 10
        << "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n";
    }
    if (p.labelAccesses) {
      o << "<text x=\"" << xs[i] - 14 << "\" y=\"" << top - 26 << "\">" << s.access << "</text>\n";
    }
    o << "<line x1=\"" << xs[i] << "\" y1=\"" << top - 20 << "\" x2=\"" << xs[i] << "\" y2=\"" << height - 10
      << "\" stroke=\"#eee\"/>\n";
  }
  if (!p.labelAccesses) {
    for (const auto& c : cyclesOf(p.samples)) {
      const int cx = (xs[c.first] + xs[c.last]) / 2;
      o << "<text x=\"" << cx << "\" y=\"" << top - 26 << "\" text-anchor=\"middle\" font-size=\"10\">" << c.label
        << "</text>\n";
    }
  }
  for (std::size_t l = 0; l < std::size(LANES); ++l) {
    // Low level and high level of the lane in y, which grows downwards: lane 0 has 96 and 78, and
    // each further lane lies 34 lower.
    const int base = top + laneHeight * static_cast<int>(l) + laneHeight - 8;
    const int high = base - laneHeight + 16;
    o << "<text x=\"10\" y=\"" << base - 4 << "\">" << LANES[l].name << " (" << LANES[l].pin << ")</text>\n";
    o << "<polyline fill=\"none\" stroke=\""
      << (l < 2   ? "#1f4e9e"
          : l < 6 ? "#0b7a3b"
                  : "#a3440b")
      << "\" stroke-width=\"1.6\" points=\"";
    bool level = p.before[l];
    int px = left;
    o << px << "," << (level ? high : base);
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
      const bool now = p.samples[i].levels[l];
      // Only a change adds points, two at the same x: the old level is drawn up to the access,
      // then the vertical edge to the new one.
      if (now != level) {
        o << " " << xs[i] << "," << (level ? high : base) << " " << xs[i] << "," << (now ? high : base);
        level = now;
      }
    }
    o << " " << end << "," << (level ? high : base) << "\"/>\n";
  }
  o << "</svg>\n";
  return o.str();
}

// Every picture in one VCD, one port access a microsecond (an ISA-speed port), pauses at their length.
std::string vcd(const std::vector<Picture>& pictures) {
  std::ostringstream o;
  o << "$comment adapter waveforms sampled from the simulated adapter after every port access $end\n"
    << "$timescale 1ns $end\n$scope module connector $end\n";
  for (std::size_t l = 0; l < std::size(LANES); ++l) {
    // Each lane is identified by one printable character counted up from '!'; emit has to use the
    // same rule for its changes to reach the right signal.
    o << "$var wire 1 " << static_cast<char>('!' + l) << " " << vcdName(LANES[l]) << " $end\n";
  }
  o << "$upscope $end\n$enddefinitions $end\n";
  std::uint64_t t = 0;
  const std::uint64_t ACCESS_NS = 1000;
  // -1 equals neither level, so the first call of emit writes every signal and gives each a
  // defined start.
  std::vector<int> last(std::size(LANES), -1);
  const auto emit = [&](const std::vector<bool>& levels) {
    std::ostringstream changes;
    for (std::size_t l = 0; l < std::size(LANES); ++l) {
      if (last[l] != static_cast<int>(levels[l])) {
        changes << (levels[l] ? '1' : '0') << static_cast<char>('!' + l) << "\n";
        last[l] = levels[l];
      }
    }
    // A time stamp is written only when a level changed. t is captured by reference, so emit uses
    // the time its caller has just advanced.
    if (!changes.str().empty()) o << "#" << t << "\n" << changes.str();
  };
  for (const auto& p : pictures) {
    o << "$comment " << p.title << " $end\n";
    emit(p.before);
    for (const auto& s : p.samples) {
      // The access after a 25 ms pause lands 25,001,000 ns after the one before it.
      t += ACCESS_NS + s.gapNs;
      emit(s.levels);
    }
    // Keeps 20 access times between pictures; the next one's starting levels then appear as
    // changes at its own start. After the last picture, the closing time stamp makes the final
    // levels visible for that long.
    t += 20 * ACCESS_NS;
  }
  o << "#" << t << "\n";
  return o.str();
}

}  // namespace
}  // namespace prog48

int main(int argc, char** argv) {
  using namespace prog48;
  if (argc != 2) {
    std::cerr << "usage: adapter_waveforms OUTPUT-DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  FakeClock clock;
  SimAdapter sim(clock);
  sim.chip().preset(0x5C3, 0x3C);
  PinRecorder recorder(sim, clock);
  // The adapter sees only the recorder, so each of its port accesses passes through write or read
  // there and can be sampled.
  AdapterPort adapter(recorder);
  std::vector<Picture> pictures;
  const auto record = [&](const char* file, const char* title, bool perAccess, const std::function<void()>& run) {
    recorder.start();
    run();
    // The samples are copied because the next start() clears the recorder's own. Recording stays
    // on after a run, so set-up between two pictures switches it off.
    pictures.push_back({file, title, recorder.before, recorder.samples, perAccess});
  };

  recorder.recording = false;
  adapter.restAdapter();
  record("write-cycle.svg", "One write cycle: writeNibble(register 2, value 10)", true,
         [&] { adapter.writeNibble(REG_LOW_NIBBLE, 10); });
  // The chip puts out 0x3C at 0x5C3 once the address is loaded and MODE_READ is set.
  recorder.recording = false;
  selectLocation(adapter, 0x5C3);
  adapter.writeNibble(REG_MODE, MODE_READ);
  record("read-cycle.svg", "One read cycle: readNibble(register 3) while the chip puts out 0x3C (nibble 3)", true,
         [&] { adapter.readNibble(REG_HIGH_NIBBLE); });
  record("read-location.svg", "readLocation(0x5C3) returning 0x3C: 7 write cycles, 4 read cycles", false,
         [&] { readLocation(adapter, 0x5C3); });
  // The recorder is passed as the clock too: only a delay that goes through its delayMs shows up
  // as a gap in the picture.
  record("pulse-location.svg", "pulseLocation(0x5C3, 0x3C): 10 write cycles, the 25 ms pulse before the last", false,
         [&] { pulseLocation(adapter, recorder, MENU_CHIP, 0x5C3, 0x3C); });

  // Checked before the first file is opened, so a broken cycle leaves no pictures of it behind.
  if (sim.contractViolations() != 0) {
    std::cerr << "the simulated adapter saw a broken cycle: " << sim.violations()[0] << "\n";
    return 1;
  }
  for (const auto& p : pictures) {
    // The stream creates no directories, so OUTPUT-DIR has to exist; files of the same name are
    // replaced.
    std::ofstream(dir + "/" + p.file) << svg(p);
  }
  std::ofstream(dir + "/adapter-waveforms.vcd") << vcd(pictures);
  return 0;
}
