// ImageFile against real files and real system failures: the codes each
// failure leaves in IoStatus, the states of the object, and the standard
// streams behind an empty name.
#include "console/image_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/io_codes.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;

// The bytes come from a plain stream, so what a test finds on disk beforehand does not rest on
// ImageFile. The length is the string's own, so zero bytes are written too, and truncation lets
// one name serve several cases.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns the whole content, zero bytes included. A file that cannot be opened reads as an empty
// string, so a comparison with "" cannot tell a missing file from an empty one; exists answers
// that question.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat looks at the name itself and does not follow a link. The link that points to itself
// therefore counts as existing, where stat would fail with ELOOP.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The iterator holds a descriptor on the directory while it counts, and that one is counted as
// well. The surplus is the same in each call, so compare two results rather than reading one as an
// absolute number.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// GoogleTest builds a fresh fixture for each test, so no code or bound name carries over. The
// order of the members matters: file keeps a reference to status, so status must be built before
// it and destroyed after it.
class ImageFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  IoStatus status;
  ImageFile file{status};
};

using State = ImageFile::State;

// Without a name, create and open report 102 while the other operations report 103; with a name
// but no open stream those others still report 103. Each case gets its own object and status, so
// no case depends on the one before it.
TEST_F(ImageFileTest, OperationsBeforeANameOrAfterClosing) {
  enum class Op { Create, Open, Size, Read, Write, Close };
  struct Case {
    const char* what;
    bool bound;
    Op op;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"create unbound", false, Op::Create, ERR_NOT_ASSIGNED}, {"open unbound", false, Op::Open, ERR_NOT_ASSIGNED},
      {"size unbound", false, Op::Size, ERR_NOT_OPEN},         {"read unbound", false, Op::Read, ERR_NOT_OPEN},
      {"write unbound", false, Op::Write, ERR_NOT_OPEN},       {"close unbound", false, Op::Close, ERR_NOT_OPEN},
      {"size closed", true, Op::Size, ERR_NOT_OPEN},           {"read closed", true, Op::Read, ERR_NOT_OPEN},
      {"write closed", true, Op::Write, ERR_NOT_OPEN},         {"close closed", true, Op::Close, ERR_NOT_OPEN},
  };
  const std::string name = dir.file("image.bin");
  // The file really exists, so a code in the closed cases can come only from the state of the
  // object, not from a missing file.
  writeFile(name, "abc");
  for (const Case& c : cases) {
    IoStatus st;
    st.store(ERR_BAD_NUMBER);  // an earlier code: a failure replaces it
    ImageFile f(st);
    if (c.bound) f.assignName(name);
    // Both start values are ones the operations must not produce here: 0x5A shows that a failed
    // read left its destination alone, and -1 shows that the 0 checked below was returned by
    // fileSize.
    std::uint8_t destination = 0x5A;
    std::int32_t size = -1;
    switch (c.op) {
      case Op::Create:
        f.createFile();
        break;
      case Op::Open:
        f.openFile();
        break;
      case Op::Size:
        size = f.fileSize();
        break;
      case Op::Read:
        f.readFileByte(destination);
        break;
      case Op::Write:
        f.writeFileByte(0x11);
        break;
      case Op::Close:
        f.closeFile();
        break;
    }
    EXPECT_EQ(st.code(), c.code) << c.what;
    EXPECT_EQ(f.state(), c.bound ? State::Closed : State::Unbound) << c.what;
    EXPECT_EQ(destination, 0x5A) << c.what;
    if (c.op == Op::Size) {
      EXPECT_EQ(size, 0) << c.what;
    }
  }
  EXPECT_EQ(readFile(name), "abc");
}

TEST_F(ImageFileTest, OpenAndCreateFailures) {
  writeFile(dir.file("plain"), "x");
  fs::create_directory(dir.file("sub"));
  // The target is relative to the link's own directory, so the link leads back to itself and
  // following it ends in ELOOP.
  fs::create_symlink("loop", dir.file("loop"));
  struct Case {
    const char* what;
    const char* name;
    bool create;
    std::uint16_t code;
    int reason;  // the system's error number, kept for the dialogue to name
    bool nameExistsAfter;
  };
  // ENOENT alone does not settle the code. For "missing" the directory is there and the code is 2;
  // for "nodir/file" the directory is absent and the same error number gives 3.
  const Case cases[] = {
      {"open a missing file", "missing", false, ERR_FILE_NOT_FOUND, ENOENT, false},
      {"open in a missing directory", "nodir/file", false, ERR_PATH_NOT_FOUND, ENOENT, false},
      {"create in a missing directory", "nodir/file", true, ERR_PATH_NOT_FOUND, ENOENT, false},
      {"open below a plain file", "plain/file", false, ERR_PATH_NOT_FOUND, ENOTDIR, false},
      {"create below a plain file", "plain/file", true, ERR_PATH_NOT_FOUND, ENOTDIR, false},
      {"open a directory", "sub", false, ERR_ACCESS_DENIED, EISDIR, true},
      {"create a directory", "sub", true, ERR_ACCESS_DENIED, EISDIR, true},
      {"open a link loop", "loop", false, ERR_OTHER_FAILURE, ELOOP, true},
      {"create through a link loop", "loop", true, ERR_OTHER_FAILURE, ELOOP, true},
  };
  // Taken before the loop so that the count after it shows whether a failed open or create left a
  // descriptor behind.
  const std::size_t descriptors = openDescriptors();
  for (const Case& c : cases) {
    IoStatus st;
    ImageFile f(st);
    const std::string name = dir.file(c.name);
    f.assignName(name);
    c.create ? f.createFile() : f.openFile();
    EXPECT_EQ(st.code(), c.code) << c.what;
    EXPECT_EQ(f.systemError(), c.reason) << c.what;
    EXPECT_EQ(f.state(), State::Closed) << c.what;
    EXPECT_EQ(exists(name), c.nameExistsAfter) << c.what;
    EXPECT_EQ(fs::is_directory(dir.file("nodir")), false) << c.what;
  }
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(fs::is_regular_file(dir.file("plain")));
}

TEST_F(ImageFileTest, FileThatMayNotBeWrittenCannotBeOpened) {
  const std::string name = dir.file("readonly.bin");
  writeFile(name, "abc");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  // The child below runs as another user and must be able to search this directory. Otherwise the
  // refusal would come from the directory, with the same code, and the file's own mode would go
  // untested.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  if (::geteuid() != 0) {
    file.assignName(name);
    file.openFile();
    EXPECT_EQ(status.code(), ERR_ACCESS_DENIED);
    EXPECT_EQ(file.state(), State::Closed);
    return;
  }
  // Root passes permission bits, so the open is tried by a child that has given root up.
  constexpr int CANNOT_DROP_ROOT = 255, LEFT_OPEN = 254;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change it. The
    // child leaves through _exit, which runs no destructors and flushes no stdio buffers, so the
    // parent's temporary directory and pending output stay the parent's. An exit status carries
    // eight bits; the file codes, at most 199, fit and stay clear of 254 and 255.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(CANNOT_DROP_ROOT);
    IoStatus st;
    ImageFile f(st);
    f.assignName(name);
    f.openFile();
    ::_exit(f.state() == State::Closed ? st.code() : LEFT_OPEN);
  }
  int wait = 0;
  ASSERT_EQ(::waitpid(child, &wait, 0), child);
  ASSERT_TRUE(WIFEXITED(wait));
  if (WEXITSTATUS(wait) == CANNOT_DROP_ROOT) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(wait), ERR_ACCESS_DENIED);
  EXPECT_EQ(readFile(name), "abc");
}

TEST_F(ImageFileTest, RunningProgramCannotBeOpened) {
  // Linux refuses to open a running program for writing, also for root.
  const std::string self = fs::read_symlink("/proc/self/exe");
  // The same kind of open is tried directly first. Where the system permits it there is no refusal
  // to observe, so the test is skipped.
  const int probe = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "this kernel lets a running program be opened for writing";
  }
  file.assignName(self);
  file.openFile();
  EXPECT_EQ(status.code(), ERR_ACCESS_DENIED);
  EXPECT_EQ(file.state(), State::Closed);
}

TEST_F(ImageFileTest, TooManyOpenFiles) {
  const std::string existing = dir.file("existing.bin");
  writeFile(existing, "abc");
  const std::string fresh = dir.file("fresh.bin");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor becomes the limit: every further open fails with EMFILE.
  const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit low = saved;
  // The limit is one above the highest number allowed. If the lowest free descriptor is 5, a limit
  // of 5 permits 0 to 4, all taken. Only the soft limit is lowered, since an unprivileged process
  // could not raise the hard one again.
  low.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  // Two statuses keep both codes until the limit is restored; with a shared one the second failure
  // would replace the first.
  IoStatus openStatus, createStatus;
  ImageFile opened(openStatus), created(createStatus);
  opened.assignName(existing);
  opened.openFile();
  created.assignName(fresh);
  created.createFile();

  // Restored before the expectations, so that reporting a failure, and the tests that follow, can
  // open files again.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(openStatus.code(), ERR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(opened.state(), State::Closed);
  EXPECT_EQ(createStatus.code(), ERR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(created.state(), State::Closed);
  EXPECT_FALSE(exists(fresh));
}

// Linux lets /dev/full be opened but answers each write with ENOSPC, which gives code 101 for a
// transfer.
TEST_F(ImageFileTest, FullMediumFailsEveryWrite) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const bool create : {false, true}) {
    IoStatus st;
    ImageFile f(st);
    f.assignName("/dev/full");
    create ? f.createFile() : f.openFile();
    ASSERT_EQ(st.fetch(), IO_OK);
    for (int i = 0; i < 3; ++i) {
      f.writeFileByte(static_cast<std::uint8_t>(i));
      // fetch clears the code, so each pass proves that its own write stored 101 again. The stream
      // stays open after a failed write, and the caller still has to close it.
      EXPECT_EQ(st.fetch(), ERR_DISK_FULL) << "write " << i << (create ? " after create" : " after open");
      EXPECT_EQ(f.state(), State::Open);
    }
    f.closeFile();
    EXPECT_EQ(st.code(), IO_OK);
  }
}

TEST_F(ImageFileTest, SuccessLeavesAnEarlierCodeInPlace) {
  const std::string name = dir.file("image.bin");
  writeFile(name, "abc");
  // The code is planted before the first request. The operations below must do their work although
  // it is held, and must not clear it.
  status.store(ERR_DISK_FULL);
  std::uint8_t byte = 0;

  file.assignName(name);
  file.openFile();
  EXPECT_EQ(file.state(), State::Open);
  EXPECT_EQ(status.code(), ERR_DISK_FULL);
  EXPECT_EQ(file.fileSize(), 3);
  file.readFileByte(byte);
  EXPECT_EQ(byte, 'a');
  file.writeFileByte('X');
  file.closeFile();
  // Creating empties the file, so the 'X' written over the second byte disappears and only "Z" is
  // left at the end.
  file.createFile();
  file.writeFileByte('Z');
  file.closeFile();
  EXPECT_EQ(status.code(), ERR_DISK_FULL);
  EXPECT_EQ(readFile(name), "Z");

  // A failure replaces it.
  file.assignName(dir.file("missing"));
  file.openFile();
  EXPECT_EQ(status.fetch(), ERR_FILE_NOT_FOUND);
}

TEST_F(ImageFileTest, CloseTwiceAndOpenAgain) {
  const std::string name = dir.file("image.bin");
  writeFile(name, "\x07\x08");
  // Counted before the first open: the number must return to this after closing, and stand exactly
  // one higher while the file is open.
  const std::size_t descriptors = openDescriptors();
  std::uint8_t byte = 0;
  file.assignName(name);
  file.openFile();
  file.readFileByte(byte);
  file.closeFile();
  EXPECT_EQ(status.code(), IO_OK);
  EXPECT_EQ(openDescriptors(), descriptors);
  file.closeFile();
  EXPECT_EQ(status.fetch(), ERR_NOT_OPEN);
  EXPECT_EQ(file.state(), State::Closed);
  EXPECT_EQ(file.name(), name);

  // The name stays bound: opening again starts at the first byte.
  file.openFile();
  file.readFileByte(byte);
  EXPECT_EQ(byte, 0x07);
  // Opening an open file closes it first, without holding on to its descriptor.
  file.readFileByte(byte);
  file.openFile();
  file.readFileByte(byte);
  EXPECT_EQ(byte, 0x07);
  EXPECT_EQ(openDescriptors(), descriptors + 1);
  EXPECT_EQ(status.code(), IO_OK);
}

TEST_F(ImageFileTest, ReadingAtTheEndOfTheFile) {
  const std::string name = dir.file("image.bin");
  // The explicit length keeps the leading zero byte; built from the literal alone, the string
  // would end before it and be empty.
  writeFile(name, std::string("\x00\xC3", 2));
  file.assignName(name);
  file.openFile();
  std::uint8_t first = 0x11, second = 0x11;
  file.readFileByte(first);
  file.readFileByte(second);
  EXPECT_EQ(first, 0x00);
  EXPECT_EQ(second, 0xC3);
  EXPECT_EQ(status.code(), IO_OK);
  // The second attempt shows that the end is reported each time it is met, not just once, and that
  // the stream stays open.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::uint8_t destination = 0x5A;
    file.readFileByte(destination);
    EXPECT_EQ(status.fetch(), ERR_END_OF_FILE) << "attempt " << attempt;
    EXPECT_EQ(destination, 0x5A) << "attempt " << attempt;
    EXPECT_EQ(file.state(), State::Open);
  }
  // The position did not move past the end: a byte written now is the third.
  file.writeFileByte(0x99);
  file.closeFile();
  EXPECT_EQ(readFile(name), std::string("\x00\xC3\x99", 3));
}

TEST_F(ImageFileTest, FileSizeLeavesThePositionAlone) {
  struct Case {
    std::size_t length;
    std::size_t readFirst;  // bytes read before asking the size
  };
  // 70000 does not fit in 16 bits: cut to them it would be 4464. Reading 4464 bytes first leaves
  // exactly 65536, whose low 16 bits are zero, so a count of the rest would show up as well.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{3, 2}, Case{70000, 0}, Case{70000, 4464}}) {
    std::string bytes(c.length, '\0');
    // Neighbouring bytes differ, so a moved position is noticed. After 4464 bytes the next one is
    // 4464 * 7 + 1 = 31249, low byte 17, while a position put back to 0 would give 1.
    for (std::size_t i = 0; i < c.length; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    const std::string name = dir.file("size_" + std::to_string(c.length));
    writeFile(name, bytes);
    IoStatus st;
    ImageFile f(st);
    f.assignName(name);
    f.openFile();
    std::uint8_t byte = 0;
    for (std::size_t i = 0; i < c.readFirst; ++i) f.readFileByte(byte);
    EXPECT_EQ(f.fileSize(), static_cast<std::int32_t>(c.length)) << c.length;
    // With nothing left to read, as in the empty file, a further read would store code 100 and
    // spoil the check below.
    if (c.length > c.readFirst) {
      f.readFileByte(byte);
      EXPECT_EQ(byte, static_cast<std::uint8_t>(bytes[c.readFirst])) << c.length << " after " << c.readFirst;
    }
    EXPECT_EQ(st.code(), IO_OK) << c.length;
  }
}

TEST_F(ImageFileTest, SizesPastTheSignedRangeAreNotWrapped) {
  // Sparse files: 4 GiB + 1 would wrap to 1, 3 GiB to a negative count.
  for (const off_t length : {off_t{3} << 30, (off_t{4} << 30) + 1}) {
    const std::string name = dir.file("huge");
    writeFile(name, "");
    // truncate extends the file without writing data, so the length is huge while hardly any disk
    // space is used.
    ASSERT_EQ(::truncate(name.c_str(), length), 0);
    IoStatus st;
    ImageFile f(st);
    f.assignName(name);
    f.openFile();
    // Both lengths are held at 2147483647 and no code is stored, so a caller seeing this value
    // knows only that the file is at least that long.
    EXPECT_EQ(f.fileSize(), INT32_MAX) << length;
    EXPECT_EQ(st.code(), IO_OK);
    f.closeFile();
  }
}

TEST_F(ImageFileTest, CreateEmptiesAnExistingFile) {
  const std::string name = dir.file("image.bin");
  // Far longer than the three bytes written later, so any old content left in place would show as
  // a tail.
  writeFile(name, std::string(5000, 'q'));
  file.assignName(name);
  file.createFile();
  EXPECT_EQ(file.fileSize(), 0);
  for (const std::uint8_t b : {0x01, 0x00, 0xFF}) file.writeFileByte(b);
  file.closeFile();
  EXPECT_EQ(status.code(), IO_OK);
  EXPECT_EQ(readFile(name), std::string("\x01\x00\xFF", 3));
}

TEST_F(ImageFileTest, LongNamesAreBoundWhole) {
  for (const std::size_t length : {80u, 200u, 255u}) {
    const std::string prefix = dir.path().string() + "/";
    // The length is that of the whole path, with the file name filling up what the directory
    // leaves. The directory's path must therefore stay shorter than 80 characters, or the unsigned
    // subtraction would wrap.
    const std::string name = prefix + std::string(length - prefix.size(), 'n');
    ASSERT_EQ(name.size(), length);
    IoStatus st;
    ImageFile f(st);
    f.assignName(name);
    EXPECT_EQ(f.name(), name);
    f.createFile();
    f.writeFileByte(0x42);
    f.closeFile();
    EXPECT_EQ(st.code(), IO_OK) << length;
    EXPECT_EQ(readFile(name), "\x42") << length;
    // A name cut to 79 characters would have created a different file, and this looks for it.
    EXPECT_FALSE(exists(name.substr(0, 79))) << length;
    fs::remove(name);
  }
}

TEST_F(ImageFileTest, LeadingAndTrailingBlanksBelongToTheName) {
  const std::string name = dir.file(" spaced ");
  file.assignName(name);
  file.createFile();
  file.closeFile();
  EXPECT_EQ(status.code(), IO_OK);
  EXPECT_TRUE(exists(name));
  EXPECT_FALSE(exists(dir.file("spaced")));
}

TEST_F(ImageFileTest, EmptyNameCreatesOnStandardOutput) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Text still buffered for the real standard output must leave now; flushed after the switch, it
  // would land in the pipe among the bytes being checked.
  std::fflush(stdout);
  const int savedStdout = ::dup(1);
  ASSERT_GE(savedStdout, 0);
  ::dup2(pipeFds[1], 1);

  file.assignName("");
  file.createFile();
  // Results go into variables until descriptor 1 is restored, because a failed expectation prints
  // to standard output and would write into the pipe.
  const State afterCreate = file.state();
  for (const std::uint8_t b : {0x41, 0x00, 0xFF}) file.writeFileByte(b);
  file.closeFile();
  // fcntl fails on a closed descriptor, so this tells whether closeFile left the standard stream
  // open.
  const bool stillOpen = ::fcntl(1, F_GETFD) != -1;

  ::dup2(savedStdout, 1);
  ::close(savedStdout);
  ::close(pipeFds[1]);
  char got[8] = {};
  // The write ends are closed by now, so had nothing been written this would return 0 instead of
  // waiting forever. The three bytes fit in the pipe's buffer, which is why they could be written
  // before anyone read.
  const ssize_t n = ::read(pipeFds[0], got, sizeof got);
  ::close(pipeFds[0]);

  EXPECT_EQ(afterCreate, State::Open);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), std::string("\x41\x00\xFF", 3));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(file.state(), State::Closed);
  EXPECT_EQ(status.code(), IO_OK);
}

TEST_F(ImageFileTest, EmptyNameOpensStandardInput) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Both bytes are in the pipe before its write end is closed, so the third read below meets the
  // end of the input instead of waiting for more.
  ASSERT_EQ(::write(pipeFds[1], "xy", 2), 2);
  ::close(pipeFds[1]);
  const int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  ::dup2(pipeFds[0], 0);
  ::close(pipeFds[0]);

  file.assignName("");
  file.openFile();
  const std::uint16_t afterOpen = status.fetch();
  const State stateAfterOpen = file.state();
  const std::int32_t size = file.fileSize();
  // Fetching after each step keeps the codes apart: 199 from the size is taken out here, so the
  // 100 seen later belongs to the third read.
  const std::uint16_t afterSize = status.fetch();
  std::uint8_t first = 0, second = 0, third = 0x5A;
  file.readFileByte(first);
  file.readFileByte(second);
  file.readFileByte(third);
  const std::uint16_t afterEnd = status.fetch();
  file.closeFile();
  const bool stillOpen = ::fcntl(0, F_GETFD) != -1;

  ::dup2(savedStdin, 0);
  ::close(savedStdin);

  EXPECT_EQ(afterOpen, IO_OK);
  EXPECT_EQ(stateAfterOpen, State::Open);
  // A pipe cannot tell its length.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(afterSize, ERR_OTHER_FAILURE);
  EXPECT_EQ(first, 'x');
  EXPECT_EQ(second, 'y');
  EXPECT_EQ(third, 0x5A);
  EXPECT_EQ(afterEnd, ERR_END_OF_FILE);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(status.code(), IO_OK);
}

// Checks the mapping alone, including errors that are hard to provoke on a real system, such as a
// missing medium or an exhausted quota.
TEST(FileErrorCode, SystemFailuresByMeaning) {
  using enum FileRequest;
  struct Case {
    int error;
    FileRequest request;
    bool directoryExists;
    std::uint16_t code;
  };
  // The request matters as well as the error: ENOSPC is 5 when creating but 101 in a transfer, and
  // EACCES is 5 when opening but 199 in a transfer. The directory flag separates the two ENOENT
  // openings, 2 with it and 3 without. Device failures such as EROFS keep their code for either
  // kind of request.
  const Case cases[] = {
      {ENOENT, Open, true, ERR_FILE_NOT_FOUND},
      {ENOENT, Open, false, ERR_PATH_NOT_FOUND},
      {ENOENT, Create, false, ERR_PATH_NOT_FOUND},
      {ENOTDIR, Open, false, ERR_PATH_NOT_FOUND},
      {ENOTDIR, Create, false, ERR_PATH_NOT_FOUND},
      {EMFILE, Open, false, ERR_TOO_MANY_OPEN_FILES},
      {ENFILE, Create, false, ERR_TOO_MANY_OPEN_FILES},
      {EACCES, Open, false, ERR_ACCESS_DENIED},
      {EPERM, Create, false, ERR_ACCESS_DENIED},
      {EISDIR, Create, false, ERR_ACCESS_DENIED},
      {ETXTBSY, Open, false, ERR_ACCESS_DENIED},
      {ENOSPC, Create, false, ERR_ACCESS_DENIED},  // no room for a directory entry
      {EDQUOT, Create, false, ERR_ACCESS_DENIED},
      {ENOSPC, Transfer, false, ERR_DISK_FULL},
      {EDQUOT, Transfer, false, ERR_DISK_FULL},
      {EROFS, Open, false, ERR_WRITE_PROTECTED},
      {EROFS, Create, false, ERR_WRITE_PROTECTED},
      {ENOMEDIUM, Open, false, ERR_DRIVE_NOT_READY},
      {ENXIO, Open, false, ERR_DRIVE_NOT_READY},
      {ENODEV, Open, false, ERR_DRIVE_NOT_READY},
      {EIO, Transfer, false, ERR_GENERAL_FAILURE},
      {ELOOP, Open, false, ERR_OTHER_FAILURE},
      {ENAMETOOLONG, Create, false, ERR_PATH_NOT_FOUND},
      {EFBIG, Transfer, false, ERR_DISK_FULL},
      {ESPIPE, Transfer, false, ERR_OTHER_FAILURE},
      {EBADF, Transfer, false, ERR_OTHER_FAILURE},
      // A transfer never says what only an opening can: a missing path, a refused access.
      {ENOENT, Transfer, true, ERR_OTHER_FAILURE},
      {EACCES, Transfer, false, ERR_OTHER_FAILURE},
      {EPERM, Transfer, false, ERR_OTHER_FAILURE},
      {EMFILE, Transfer, false, ERR_OTHER_FAILURE},
      {EROFS, Transfer, false, ERR_WRITE_PROTECTED},
      {ENXIO, Transfer, false, ERR_DRIVE_NOT_READY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileErrorCode(c.error, c.request, c.directoryExists), c.code) << "errno " << c.error;
  }
  // The table compares by name and would still pass if the constant changed, so the number itself
  // is pinned here.
  EXPECT_EQ(ERR_OTHER_FAILURE, 199);
}

}  // namespace
}  // namespace prog48
