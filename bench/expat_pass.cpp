// A bare expat pass over a file, no handler set: the floor the identification
// benchmark (identify_bench.sh) holds prog48's own reading of a list to.
//   prog48_expat_pass FILE
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 64;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 66;
  XML_Parser parser = XML_ParserCreate(nullptr);
  constexpr int CHUNK = 256 * 1024;
  for (;;) {
    void* room = XML_GetBuffer(parser, CHUNK);
    const ssize_t n = ::read(fd, room, CHUNK);
    if (n < 0) return 66;
    if (XML_ParseBuffer(parser, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      std::fprintf(stderr, "%s: line %lu: %s\n", argv[1], XML_GetErrorLineNumber(parser),
                   XML_ErrorString(XML_GetErrorCode(parser)));
      return 65;
    }
    if (n == 0) break;
  }
  XML_ParserFree(parser);
  ::close(fd);
  return 0;
}
