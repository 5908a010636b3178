// The identification on its own, for the list benchmark (bench/identify_bench.sh):
// prog48_identify_dump DUMP LIST... reads the raw dump, looks it up in each
// list and prints the lines a command would, ending with the identification's status.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "dump/dump_identity.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DUMP [LIST...]\n", argv[0]);
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 66;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<prog48::RomListFile> lists;
  for (int i = 2; i < argc; ++i) lists.push_back({argv[i], argv[i]});
  const prog48::DumpIdentity identity = prog48::identifyDump(bytes, lists);
  for (const std::string& line : identity.lines) std::printf("%s\n", line.c_str());
  return identity.status();
}
