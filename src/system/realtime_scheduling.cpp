// Real-time scheduling: sched_setscheduler, falling back silently.
#include "system/realtime_scheduling.h"

#include <sched.h>
#include <sys/prctl.h>

namespace prog48 {

bool tryRealTimeScheduling() {
  // 1 ns of slack: the sleep before the spin ends when asked, not up to 50 us later.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  sched_param param{};
  param.sched_priority = REALTIME_PRIORITY;
  // SCHED_RESET_ON_FORK: a child the process starts does not inherit the policy.
  return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

void leaveRealTimeScheduling() {
  sched_param param{};
  sched_setscheduler(0, SCHED_OTHER, &param);
  prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);  // 0: back to the default slack
}

}  // namespace prog48
