// The ROM list reader on a generated list in memory (machines shaped as in
// MAME's -listxml, 24 MB): its rate, and its time against a bare expat parse
// of the same bytes with one start-element handler, the floor any reader
// built on expat stands on. bench/identify_bench.sh times the whole list.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <random>
#include <string>

#include "dump/rom_list.h"
#include "dump/rom_matcher.h"

namespace prog48::bench {
namespace {

constexpr std::size_t PIECE = 256 * 1024;

const std::string& generatedList() {
  static const std::string list = [] {
    std::mt19937 random(48);
    auto hex = [&](int digits) {
      std::string t;
      for (int i = 0; i < digits; ++i) t.push_back("0123456789abcdef"[random() % 16]);
      return t;
    };
    std::string x =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE mame [\n<!ELEMENT mame (machine+)>\n"
        "<!ATTLIST rom status (baddump|nodump|good) \"good\">\n]>\n<mame build=\"bench\">\n";
    for (int m = 0; x.size() < 24'000'000; ++m) {
      x += "\t<machine name=\"m" + std::to_string(m) + "\" sourcefile=\"s.cpp\">\n\t\t<description>Machine " +
           std::to_string(m) + "</description>\n\t\t<year>1983</year>\n\t\t<manufacturer>Maker</manufacturer>\n";
      for (int r = 0; r < 7; ++r) {
        x += "\t\t<rom name=\"r" + hex(4) + ".bin\" size=\"" + std::to_string(256 << (random() % 8)) + "\" crc=\"" +
             hex(8) + "\" sha1=\"" + hex(40) + "\" region=\"maincpu\" offset=\"0\"/>\n";
      }
      x += "\t\t<chip type=\"cpu\" tag=\"maincpu\" name=\"Z80\" clock=\"3072000\"/>\n";
      for (int d = 0; d < 12; ++d) {
        x += "\t\t<dipswitch name=\"Coinage\" tag=\"DSW\" mask=\"3\">\n\t\t\t<diplocation name=\"SW1\" number=\"1\"/>\n"
             "\t\t\t<dipvalue name=\"1 Coin/1 Credit\" value=\"0\" default=\"yes\"/>\n"
             "\t\t\t<dipvalue name=\"2 Coins/1 Credit\" value=\"1\"/>\n\t\t</dipswitch>\n";
      }
      x += "\t\t<driver status=\"good\"/>\n\t</machine>\n";
    }
    return x + "</mame>\n";
  }();
  return list;
}

void BM_RomListReader(benchmark::State& state) {
  const std::string& list = generatedList();
  WantedDump dump{2048, {}};
  for (auto _ : state) {
    RomMatcher matcher({dump});
    RomListReader reader("bench.xml", matcher);
    for (std::size_t at = 0; at < list.size(); at += PIECE) {
      const std::size_t n = std::min(PIECE, list.size() - at);
      reader.feed(list.data() + at, n, at + n == list.size());
    }
    const ListScan scan = matcher.result(reader.finish());
    if (scan.failed()) state.SkipWithError(scan.message.c_str());
    benchmark::DoNotOptimize(scan.findings[0].sameSize);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(list.size()));
}
BENCHMARK(BM_RomListReader)->Unit(benchmark::kMillisecond);

void XMLCALL countStart(void* data, const XML_Char*, const XML_Char**) { ++*static_cast<std::uint64_t*>(data); }

void BM_BareExpatParse(benchmark::State& state) {
  const std::string& list = generatedList();
  for (auto _ : state) {
    std::uint64_t elements = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &elements);
    XML_SetStartElementHandler(parser, countStart);
    for (std::size_t at = 0; at < list.size(); at += PIECE) {
      const std::size_t n = std::min(PIECE, list.size() - at);
      if (XML_Parse(parser, list.data() + at, int(n), at + n == list.size()) != XML_STATUS_OK) {
        state.SkipWithError("the generated list is not well-formed");
      }
    }
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(list.size()));
}
BENCHMARK(BM_BareExpatParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace prog48::bench
