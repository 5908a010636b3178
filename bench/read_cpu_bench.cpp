// Processor time of R over the whole address space (65,535 locations) in
// prog48-sim on a pseudo-terminal, against the time a real port's bus needs
// for the same accesses: 59 per location at about 1 us each, 3.87 s. Goal: at
// most 5% of it. Nearly all of it is drawing the values on the terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_support.h"

namespace prog48::bench {
namespace {

constexpr double BUS_SECONDS = 65535.0 * 59 * 1e-6;

// Reads what the child draws until it ends; keys are typed once text appears.
std::string driveAndDrain(int master, pid_t child, const std::string& keys, const std::string& quitAfter) {
  std::string transcript;
  bool typed = false, quit = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      char buffer[65536];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      transcript.append(buffer, static_cast<std::size_t>(n));
    }
    if (!typed && transcript.find("<Q>uit") != std::string::npos) {
      [[maybe_unused]] ssize_t w = ::write(master, keys.data(), keys.size());
      typed = true;
    }
    if (typed && !quit && transcript.find(quitAfter) != std::string::npos &&
        transcript.rfind("<Q>uit") > transcript.find(quitAfter)) {
      [[maybe_unused]] ssize_t w = ::write(master, "q\r", 2);
      quit = true;
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return transcript;
  }
  return transcript;
}

// state.range(0) is 1 for the menu over a chip file (held, read once, never written by R).
void BM_ReadWholeAddressSpaceCpu(benchmark::State& state) {
  TempFile file;
  TempFile chip(std::vector<std::uint8_t>(2048, 0x5A));
  const bool withChipFile = state.range(0) != 0;
  for (auto _ : state) {
    int master = -1;
    winsize ws{25, 80, 0, 0};
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
    if (child == 0) {
      if (withChipFile) {
        ::execl(PROG48_SIM_PATH, PROG48_SIM_PATH, "--chip-file", chip.path().c_str(), static_cast<char*>(nullptr));
      }
      ::execl(PROG48_SIM_PATH, PROG48_SIM_PATH, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::string keys = "r\r0\r-1\r" + file.path() + "\r";
    driveAndDrain(master, child, keys, "reading successfull!");
    rusage usage{};
    int status = 0;
    ::wait4(child, &status, 0, &usage);
    ::close(master);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("prog48-sim did not end with Q");
    state.counters["cpu_s"] = cpu;
    state.counters["share_of_bus_time"] = cpu / BUS_SECONDS;
    char label[120];
    std::snprintf(label, sizeof label, "processor time %.3f s, %.1f%% of the bus's %.2f s", cpu,
                  100.0 * cpu / BUS_SECONDS, BUS_SECONDS);
    state.SetLabel(label);
  }
}
BENCHMARK(BM_ReadWholeAddressSpaceCpu)->Arg(0)->Arg(1)->ArgName("chipfile")->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace prog48::bench
