// The terminal's settings and the interrupt handlers are the process's own, so
// one TtyTerminal at a time; and the interrupt signals only raise their flag.
#include "system/tty_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include "system/interrupt_signals.h"

namespace prog48 {
namespace {

struct Pty {
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() { ::close(master); }  // the terminal that adopted the slave closes it
  int master = -1;
  int slave = -1;
};

TEST(TtyTerminal, ASecondTerminalInOneProcessIsRefusedWhileTheFirstLives) {
  Pty a, b;
  auto first = TtyTerminal::adopt(a.slave);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TtyTerminal::adopt(b.slave), nullptr);
  first.reset();
  auto second = TtyTerminal::adopt(b.slave);
  EXPECT_NE(second, nullptr);
}

// The flag remembers the first signal until it is lowered: the one the run ends by.
TEST(InterruptSignals, EachSignalRaisesTheFlagAndWakesTheWaiter) {
  interrupt_signals::install();
  interrupt_signals::install();  // a second install changes nothing
  for (const int sig : interrupt_signals::SIGNALS) {
    SCOPED_TRACE(sig);
    interrupt_signals::clear();
    ASSERT_FALSE(interrupt_signals::raised());
    ASSERT_EQ(::raise(sig), 0);  // the process goes on: the handler only raises the flag
    EXPECT_TRUE(interrupt_signals::raised());
    ASSERT_EQ(::raise(sig == SIGINT ? SIGTERM : SIGINT), 0);
    EXPECT_EQ(interrupt_signals::caught(), sig);
    pollfd wake{interrupt_signals::wakeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&wake, 1, 0), 1);
    interrupt_signals::clear();
    EXPECT_FALSE(interrupt_signals::raised());
    EXPECT_EQ(interrupt_signals::caught(), 0);
    EXPECT_EQ(::poll(&wake, 1, 0), 0);
  }
  interrupt_signals::raise();  // the program's own (a terminal that hung up): no signal
  EXPECT_TRUE(interrupt_signals::raised());
  EXPECT_EQ(interrupt_signals::caught(), 0);
  interrupt_signals::clear();
}

}  // namespace
}  // namespace prog48
