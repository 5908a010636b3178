// Real-time scheduling for the programming pulse: under SCHED_FIFO the wake-up
// at the end of a pulse's sleep is not queued behind other busy processes, so a
// loaded machine does not stretch the pulse. Optional: without the privilege
// (CAP_SYS_NICE or an RLIMIT_RTPRIO) the program runs as before.
#pragma once

namespace prog48 {

// The priority asked for: above every normal process, well below the kernel's
// own real-time threads. The process only spins for the last part of a pulse
// and otherwise sleeps or waits for keys, so it never holds a core for long.
inline constexpr int REALTIME_PRIORITY = 10;

// Shrinks the process's timer slack, then tries to put it under SCHED_FIFO at
// REALTIME_PRIORITY; true when the scheduling was granted. A refusal is not
// reported: the process keeps its normal policy.
bool tryRealTimeScheduling();

// Back to the normal time-sharing policy (for benchmarks that compare both).
void leaveRealTimeScheduling();

}  // namespace prog48
