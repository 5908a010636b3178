// prog48-sim write --dry-run end to end: it holds the chip file shared, as a
// read does, and leaves the file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

TEST(DryRun, HoldsTheChipFileSharedAndLeavesItAsItWas) {
  TempDir dir("prog48-dry-run");
  writeFileBytes(dir / "fw.bin", "\x11\x22\x33");
  std::string chip(2048, '\0');
  chip[1] = '\x20';
  writeFileBytes(dir / "c.bin", chip);
  // Another run reading the chip holds it shared meanwhile.
  const int reader = ::open((dir / "c.bin").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
  auto r = runToEnd(simLaunch(dir, {"write", "-n", "fw.bin", "--chip-file", "c.bin"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("write: would program 3, skip 0 (--dry-run: nothing programmed)\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFileBytes(dir / "c.bin"), chip);
  r = runToEnd(simLaunch(dir, {"write", "fw.bin", "--chip-file", "c.bin"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BUSY)) << r.err;
  ::close(reader);

  // A missing chip file is an erased chip to a dry run, as to a read, and is not made.
  r = runToEnd(simLaunch(dir, {"--dry-run", "write", "fw.bin", "--chip-file", "new.bin"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("no chip file new.bin: an erased chip"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "new.bin"));
  // Only write takes it.
  r = runToEnd(simLaunch(dir, {"verify", "-n", "fw.bin"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
}

}  // namespace
}  // namespace prog48
