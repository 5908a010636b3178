// The command line of prog48-sim end to end: commands run with no terminal,
// each image format goes in and comes back out through a chip file kept
// across runs, an interrupt mid-write, and the streams each output goes to.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;

struct Cli : SimFolder {
  Cli() : SimFolder("prog48-cli") {}
  using SimFolder::run;
  // With standard input from that file.
  DetachedResult run(std::vector<std::string> args, const fs::path& input) const {
    Launch l = launch(std::move(args));
    l.stdinFrom = input;
    return runToEnd(l);
  }
};

// 64 bytes at 0x100 with a hole at 0x120..0x12f, in each format.
const std::string HEX_IMAGE = [] {
  std::string text;
  for (int line = 0; line < 4; ++line) {
    if (line == 2) continue;
    const int address = 0x100 + line * 16;
    std::string data;
    for (int i = 0; i < 16; ++i) data += static_cast<char>((address + i) * 3 & 0xFF);
    text += hexDataRecord(address, data);
  }
  return text + ":00000001FF\n";
}();

TEST(CommandLine, HexWrittenThenVerifiedThenReadBackAsHexAndRaw) {
  Cli cli;
  writeFileBytes(cli.dir / "fw.hex", HEX_IMAGE);
  auto r = cli.run({"write", "fw.hex", "--chip-file", "chip.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("write: 47 programmed, 1 skipped, 0 failed; 188 pulses in "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fs::file_size(cli.dir / "chip.bin"), 2048u);

  r = cli.run({"--chip-file", "chip.bin", "verify", "fw.hex"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("verify: the chip equals fw.hex at all 48 locations"), std::string::npos) << r.err;

  // 0x100's byte is 00, already there on an erased chip. A second write finds
  // everything in place: no pulse.
  r = cli.run({"write", "fw.hex", "--chip-file", "chip.bin"});
  EXPECT_NE(r.err.find("write: 0 programmed, 48 skipped, 0 failed; 0 pulses in "), std::string::npos) << r.err;

  r = cli.run({"read", "back.hex", "--start", "0x100", "--count", "64", "--chip-file", "chip.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  r = cli.run({"read", "back.bin", "--start", "$100", "--count", "64", "--chip-file", "chip.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  const std::string raw = readFileBytes(cli.dir / "back.bin");
  ASSERT_EQ(raw.size(), 64u);
  for (int i = 0; i < 64; ++i) {
    const int expected = i >= 0x20 && i < 0x30 ? 0 : (0x100 + i) * 3 & 0xFF;  // the hole reads erased
    EXPECT_EQ(static_cast<unsigned char>(raw[i]), expected) << i;
  }
  // The HEX file read back holds every location of the range, the hole's too;
  // verified as raw at its start it matches.
  r = cli.run({"verify", "back.hex", "--chip-file", "chip.bin"});
  EXPECT_NE(r.err.find("at all 64 locations"), std::string::npos) << r.err;
  r = cli.run({"verify", "back.bin", "--start", "256", "--chip-file", "chip.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
}

TEST(CommandLine, SRecordAndRawRoundTripsAndStandardStreams) {
  Cli cli;
  std::string image;
  for (int i = 0; i < 40; ++i) image.push_back(static_cast<char>(i * 5 + 1));
  writeFileBytes(cli.dir / "fw.bin", image);
  auto r = cli.run({"write", "-", "--start", "0x7d8", "--chip-file", "c.bin"}, cli.dir / "fw.bin");
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  r = cli.run({"read", "out.s19", "--start", "0x7d8", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  const std::string srec = readFileBytes(cli.dir / "out.s19");
  EXPECT_TRUE(srec.starts_with("S0")) << srec;
  EXPECT_TRUE(srec.ends_with("S9030000FC\n")) << srec;
  // Recognised from its content on standard input, and shown to equal the raw image.
  r = cli.run({"verify", "-", "--chip-file", "c.bin"}, cli.dir / "out.s19");
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  r = cli.run({"read", "-", "--start", "0x7d8", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(r.out, image);  // standard output carries only the image
  EXPECT_NE(r.err.find("into standard output"), std::string::npos) << r.err;
  r = cli.run({"read", "-", "--format", "ihex", "--start", "0x7d8", "--count", "1", "--chip-file", "c.bin", "--quiet"});
  EXPECT_EQ(r.out, ":0107D800011F\n:00000001FF\n");
  EXPECT_EQ(r.err, "");
}

TEST(CommandLine, ChipFileRefusalsAndArgumentsThatTouchNothing) {
  Cli cli;
  auto r = cli.run({"blank", "--start", "-1", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE));
  EXPECT_NE(r.err.find("prog48-sim: --start -1: a negative number\nusage: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(cli.dir / "c.bin"));

  writeFileBytes(cli.dir / "short.bin", std::string(1000, '\0'));
  r = cli.run({"blank", "--chip-file", "short.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BAD_IMAGE));
  EXPECT_NE(r.err.find("chip file short.bin holds 1000 bytes, not 1024 or 2048"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(cli.dir / "short.bin"), 1000u);
  writeFileBytes(cli.dir / "one.bin", std::string(1, '\0'));
  r = cli.run({"blank", "--chip-file", "one.bin"});
  EXPECT_NE(r.err.find("chip file one.bin holds 1 byte, not 1024 or 2048\n"), std::string::npos) << r.err;

  // A missing chip file is an erased chip to a command that only reads; it is not made.
  r = cli.run({"blank", "--chip", "8748", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("all 1024 locations read 00"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(cli.dir / "c.bin"));
  // A new chip file holds --chip's part: an 8748's is 1,024 bytes.
  writeFileBytes(cli.dir / "one.bin", "\x01");
  r = cli.run({"write", "one.bin", "--chip", "8748", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(fs::file_size(cli.dir / "c.bin"), 1024u);

  // A chip file that cannot be made ends the run before the chip is touched.
  r = cli.run({"write", "one.bin", "--chip-file", "no/such/dir/c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_IO_ERROR));
  EXPECT_NE(r.err.find("cannot create chip file no/such/dir/c.bin: No such file or directory"), std::string::npos)
      << r.err;
}

TEST(CommandLine, TraceHoldsTheConnectorPinsOfEveryAccess) {
  Cli cli;
  auto r = cli.run({"blank", "--count", "1", "--trace", "run.vcd"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  const std::string vcd = readFileBytes(cli.dir / "run.vcd");
  for (const char* name : {"pin2_D0", "pin4_D2", "pin1_Strobe", "pin14_Auto_Feed", "pin16_Initialize",
                           "pin17_Select_In", "pin13_Select", "pin12_Paper_End", "pin10_Acknowledge", "pin11_Busy"}) {
    EXPECT_NE(vcd.find(std::string(" ") + name + " $end"), std::string::npos) << name;
  }
  EXPECT_NE(vcd.find("$enddefinitions $end\n#0\n"), std::string::npos);
  // readLocation is 11 cycles: D0 falls once in each.
  std::size_t falls = 0;
  for (std::size_t at = vcd.find("\n0!\n"); at != std::string::npos; at = vcd.find("\n0!\n", at + 1)) ++falls;
  EXPECT_EQ(falls, 11u);
  r = cli.run({"blank", "--trace", "no/such/dir/run.vcd"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE));

  // The menu takes it too: the rest state written before the menu is shown (four cycles).
  Launch launch = simLaunch(cli.dir, {"--trace", "menu.vcd"});
  PtySession pty(launch);
  ASSERT_TRUE(pty.waitFor("<Q>uit")) << pty.screen();
  pty.type("q\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
  const std::string menu = readFileBytes(cli.dir / "menu.vcd");
  std::size_t cycles = 0;
  for (std::size_t at = menu.find("\n0!\n"); at != std::string::npos; at = menu.find("\n0!\n", at + 1)) ++cycles;
  EXPECT_EQ(cycles, 4u);
}

TEST(CommandLine, AnInterruptMidWriteEndsAfterTheLocationInHandAndSaysHowFar) {
  Cli cli;
  writeFileBytes(cli.dir / "fw.bin", std::string(64, '\xA5'));
  Launch launch = simLaunch(cli.dir, {"write", "fw.bin", "--chip-file", "c.bin"});
  PtySession s(launch);  // standard error is the terminal: the bar is drawn
  ASSERT_TRUE(s.waitForTranscript([](const std::string& t) { return t.find("write [#") != std::string::npos; }))
      << s.transcript();
  s.sendSignal(SIGINT);
  EXPECT_EQ(s.waitExit(), ExitStatus::killedBy(SIGINT));
  const std::string& t = s.transcript();
  const auto at = t.find("the last programmed was 0x0");
  ASSERT_NE(at, std::string::npos) << t;
  const unsigned last = std::stoul(t.substr(at + 24, 5), nullptr, 16);
  const std::string chip = readFileBytes(cli.dir / "c.bin");
  for (unsigned a = 0; a < 64; ++a) EXPECT_EQ(chip[a], a <= last ? '\xA5' : '\0') << a;
}

// Standard output that cannot take what is written to it: a reader that left
// ends the program by SIGPIPE, quietly, as a filter's would; a full or closed
// one is told and ends with 73. No row touches the chip or makes a file.
TEST(CommandLine, AnOutputThatFailsEndsBySigpipeOrWith73) {
  enum class Output { ReaderGone, Full, Closed, Captured };
  const struct {
    std::vector<std::string> args;
    Output output;
    ExitStatus status;
    const char* said;  // the message, or nothing at all when empty
  } cases[] = {
      {{"read", "-"}, Output::ReaderGone, ExitStatus::killedBy(SIGPIPE), ""},
      {{"--help"}, Output::ReaderGone, ExitStatus::killedBy(SIGPIPE), ""},
      {{"verify", "--help"}, Output::ReaderGone, ExitStatus::killedBy(SIGPIPE), ""},
      {{"read", "-"},
       Output::Full,
       ExitStatus::exitedWith(EXIT_CANNOT_WRITE),
       "cannot write standard output: No space left on device"},
      {{"--help"},
       Output::Full,
       ExitStatus::exitedWith(EXIT_CANNOT_WRITE),
       "cannot write standard output: No space left on device"},
      {{"blank", "--help"},
       Output::Closed,
       ExitStatus::exitedWith(EXIT_CANNOT_WRITE),
       "cannot write standard output: standard output is closed"},
      {{"--version"},
       Output::Full,
       ExitStatus::exitedWith(EXIT_CANNOT_WRITE),
       "cannot write standard output: No space left on device"},
      {{"ports"},
       Output::Closed,
       ExitStatus::exitedWith(EXIT_CANNOT_WRITE),
       "cannot write standard output: standard output is closed"},
      // Refused before the chip file is opened: the erase would have cleared it.
      {{"erase", "--json"},
       Output::Closed,
       ExitStatus::exitedWith(EXIT_CANNOT_WRITE),
       "prog48-sim: cannot write the --json report: standard output is closed; nothing done\n"},
      // The empty value is not filled with the next word, which would have named the trace.
      {{"--trace=", "--quiet"},
       Output::Captured,
       ExitStatus::exitedWith(EXIT_USAGE),
       "prog48-sim: --trace: an empty value, where FILE is needed\nusage: "},
  };
  Cli cli;
  const std::string chip(2048, '\x5A');
  writeFileBytes(cli.dir / "chip.bin", chip);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Launch launch = simLaunch(cli.dir, c.args);
    launch.args.insert(launch.args.end(), {"--chip-file", "chip.bin"});
    int pipeEnds[2] = {-1, -1};
    if (c.output == Output::ReaderGone) {
      ASSERT_EQ(::pipe(pipeEnds), 0);
      ::close(pipeEnds[0]);
      launch.stdoutFd = pipeEnds[1];
    }
    if (c.output == Output::Full) launch.stdoutTo = "/dev/full";
    if (c.output == Output::Closed) launch.closedStreams = {1};
    const DetachedResult r = runToEnd(launch);
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.said == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFileBytes(cli.dir / "chip.bin"), chip);
    EXPECT_EQ(std::distance(fs::directory_iterator(cli.dir.path()), fs::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace prog48
