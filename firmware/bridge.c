// prog48-bridge: an ATmega328P (Arduino Uno or Nano, 16 MHz) standing in for a
// PC parallel port. The host sends framed port accesses over the UART; the board
// checks each frame whole, performs its accesses on the pins with a PC port's
// inversions, times its waits on Timer1 and answers the values read
// (docs/bridge-protocol.md).
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdbool.h>
#include <stdint.h>
#include <string.h>
#include <util/atomic.h>
#include <util/crc16.h>

#include "pins.h"

#define PROTOCOL_VERSION 1
#define FIRMWARE_NAME "prog48-bridge/1.0"

#define FRAME_START 0xA5
#define KIND_OPS 0x01
#define KIND_HELLO 0x02
#define KIND_OPS_OPEN 0x11
#define KIND_GREETING 0x81
#define KIND_ACK 0x82
#define KIND_ERROR 0x83

#define ERROR_BAD_FRAME 1
#define ERROR_UNKNOWN_OPERATION 2
#define ERROR_UNKNOWN_KIND 3
#define ERROR_RESTED 4
#define ERROR_OUT_OF_ORDER 5
#define ERROR_ANSWER_TOO_LONG 6

#define OP_WRITE_DATA_WIDE 0x80
#define OP_WRITE_CONTROL_WIDE 0x81
#define OP_READ_STATUS 0xC0
#define OP_READ_DATA 0xC1
#define OP_READ_CONTROL 0xC2
#define OP_WAIT 0xE0

#define TICKS_PER_US 16u
#define ACCESS_GAP_TICKS TICKS_PER_US  // at least 1 us between accesses
// A wait's last 8 us and the writes that end it (a pulse's five) run with
// interrupts off: some 13 us, less than the two bytes the UART holds.
#define FINAL_SPIN_TICKS (8u * TICKS_PER_US)
#define WAIT_END_ACCESSES 5u
#define FRAME_GAP_TICKS (20000ul * TICKS_PER_US)  // a frame's bytes stop coming: dropped
#define SILENCE_TICKS (1000000ul * TICKS_PER_US)  // an open sequence's silence limit

// The receive ring: frames wait here, and run from here, until answered. One
// slot stays empty, so the host may have RX_SIZE - 1 bytes unanswered.
#define RX_SIZE 1024u
#define RX_MASK (RX_SIZE - 1u)
#define CREDITS (RX_SIZE - 1u)
#define TX_SIZE 256u  // uint8_t indexes wrap by themselves

// A payload that wraps at the ring's end has its wrapped part copied behind
// the end before it runs, so the operation loop reads it straight through.
#define PAYLOAD_MAX 255u
static uint8_t rx[RX_SIZE + PAYLOAD_MAX];
// The receive interrupt's write position, and the one it stops before (the
// oldest byte still in use): pointers, so that the interrupt is a few
// instructions, as it steals its cycles from the accesses.
static uint8_t* volatile rxWrite = rx;
static uint8_t* volatile rxStop = rx + RX_SIZE - 1u;
static uint16_t rxTail;  // written by the main loop only
static uint8_t tx[TX_SIZE];
static volatile uint8_t txHead;
static volatile uint8_t txTail;

static volatile uint32_t timerHigh;  // Timer1 overflows: 65,536 ticks, 4,096 us each

// The last frame's answer, kept whole for a retry: header, payload, crc.
static uint8_t answer[4 + 255 + 2];
static bool haveLast;
static uint8_t lastSeq;
static bool sequenceOpen;
static bool rested;
static uint32_t lastRunEnd;

// The port's registers as the host sees them.
static uint8_t dataLatch;
static uint8_t controlRegister;
static uint8_t lastAccess;     // TCNT1's low byte at the end of the last access
static uint32_t lastFrameEnd;  // ticks() at the end of the last frame's last operation

// Clear the watchdog before anything else: old Nano bootloaders leave it
// running after a watchdog reset, and the board would reset forever.
void clearWatchdog(void) __attribute__((naked, used, section(".init3")));
void clearWatchdog(void) {
  MCUSR = 0;
  wdt_disable();
}

ISR(TIMER1_OVF_vect) { ++timerHigh; }

// The byte goes into the free slot at once; only advancing past it is refused
// when the ring is full (the host broke its credits: the frame fails its crc).
ISR(USART_RX_vect) {
  uint8_t* const at = rxWrite;
  *at = UDR0;
  uint8_t* const next = at + 1 == rx + RX_SIZE ? rx : at + 1;
  if (next != rxStop) rxWrite = next;
}

ISR(USART_UDRE_vect) {
  const uint8_t tail = txTail;
  UDR0 = tx[tail];
  txTail = tail + 1u;
  if ((uint8_t)(tail + 1u) == txHead) UCSR0B &= ~_BV(UDRIE0);
}

// Timer1 now: its count, and its overflows counted in high, read together.
static uint16_t timerRead(uint32_t* high) {
  uint16_t low;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    low = TCNT1;
    *high = timerHigh;
    if ((TIFR1 & _BV(TOV1)) && low < 0x8000u) ++*high;
  }
  return low;
}

// Timer1 ticks (1/16 us), 32 bits, wrapping every 268 s.
static uint32_t ticks(void) {
  uint32_t high;
  const uint16_t low = timerRead(&high);
  return (high << 16) | low;
}

// The board's time in microseconds since the reset, wrapping.
static uint32_t microseconds(void) {
  uint32_t high;
  const uint16_t low = timerRead(&high);
  return high * 4096u + low / TICKS_PER_US;
}

static void txByte(uint8_t byte) {
  const uint8_t head = txHead;
  while ((uint8_t)(head + 1u) == txTail) {
  }
  tx[head] = byte;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    txHead = head + 1u;
    UCSR0B |= _BV(UDRIE0);
  }
}

static void sendAnswer(uint8_t kind, uint8_t seq, uint8_t length) {
  answer[0] = FRAME_START;
  answer[1] = kind;
  answer[2] = seq;
  answer[3] = length;
  uint16_t crc = 0xFFFF;
  for (uint16_t i = 1; i < 4u + length; ++i) crc = _crc_ccitt_update(crc, answer[i]);
  answer[4 + length] = crc & 0xFF;
  answer[5 + length] = crc >> 8;
  for (uint16_t i = 0; i < 6u + length; ++i) txByte(answer[i]);
}

// An error leaves the stored answer of the last frame run untouched.
static void sendError(uint8_t seq, uint8_t code) {
  const uint8_t frame[4] = {KIND_ERROR, seq, 1, code};
  uint16_t crc = 0xFFFF;
  for (uint8_t i = 0; i < 4; ++i) crc = _crc_ccitt_update(crc, frame[i]);
  txByte(FRAME_START);
  for (uint8_t i = 0; i < 4; ++i) txByte(frame[i]);
  txByte(crc & 0xFF);
  txByte(crc >> 8);
}

static void resendAnswer(void) {
  for (uint16_t i = 0; i < 6u + answer[3]; ++i) txByte(answer[i]);
}

static void sendGreeting(void) {
  static const char name[] PROGMEM = FIRMWARE_NAME;
  uint8_t* payload = answer + 4;
  payload[0] = PROTOCOL_VERSION;
  payload[1] = CREDITS & 0xFF;
  payload[2] = CREDITS >> 8;
  uint8_t length = 3;
  for (uint8_t i = 0; i < sizeof name - 1; ++i) payload[length++] = pgm_read_byte(&name[i]);
  sendAnswer(KIND_GREETING, 0, length);
}

// The data pins as outputs carrying the latch, or as inputs without pull-ups.
static void setDataDirection(uint8_t control, uint8_t latch) {
  if (control & CONTROL_DATA_INPUT) {
    DDRD &= ~DATA_LOW_MASK;
    DDRB &= ~DATA_HIGH_MASK;
    latch = 0;
  }
  // Data 6 and 7 first, so that D0 (on PORTD) changes last.
  PORTB = (PORTB & ~DATA_HIGH_MASK) | (latch >> 6);
  PORTD = (PORTD & ~DATA_LOW_MASK) | (uint8_t)(latch << DATA_LOW_SHIFT);
  if (!(control & CONTROL_DATA_INPUT)) {
    DDRD |= DATA_LOW_MASK;
    DDRB |= DATA_HIGH_MASK;
  }
}

static uint8_t rxAt(uint16_t offset) { return rx[(rxTail + offset) & RX_MASK]; }

// The receive interrupt's position as a ring index.
static uint16_t rxHead(void) {
  uint8_t* at;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { at = rxWrite; }
  return (uint16_t)(at - rx);
}

static uint16_t rxAvailable(void) { return (rxHead() - rxTail) & RX_MASK; }

static void rxDrop(uint16_t count) {
  rxTail = (rxTail + count) & RX_MASK;
  uint8_t* const stop = rx + ((rxTail - 1u) & RX_MASK);
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { rxStop = stop; }
}

// An operation's length in bytes, or 0 for an unknown one.
static uint8_t opLength(uint8_t op) {
  if (op < 0x80) return 1;
  if (op == OP_WRITE_DATA_WIDE || op == OP_WRITE_CONTROL_WIDE) return 2;
  if (op == OP_READ_STATUS || op == OP_READ_DATA || op == OP_READ_CONTROL) return 1;
  if (op == OP_WAIT) return 3;
  return 0;
}

// Checks a payload (at ring offset 4) before any of it runs: an error code, or
// 0 with the number of reads in the answer and the answer's length.
static uint8_t checkOps(uint8_t length, uint8_t* readCount, uint8_t* answerLength) {
  uint16_t readsSeen = 0;
  uint16_t out = 4;  // the board's time at the end
  for (uint16_t i = 0; i < length;) {
    const uint8_t op = rxAt(4 + i);
    const uint8_t size = opLength(op);
    if (size == 0 || i + size > length) return ERROR_UNKNOWN_OPERATION;
    if (op == OP_WAIT) {
      if (rxAt(5 + i) == 0 && rxAt(6 + i) == 0) return ERROR_UNKNOWN_OPERATION;
      out += 2;
    } else if (op >= OP_READ_STATUS) {
      ++readsSeen;
      ++out;
    }
    i += size;
  }
  if (out > 255) return ERROR_ANSWER_TOO_LONG;
  *readCount = (uint8_t)readsSeen;
  *answerLength = (uint8_t)out;
  return 0;
}

// A wait's length in ticks: us lengthened by 0.5 %, rounded up.
static uint32_t waitLength(uint16_t us) { return ((uint32_t)us + ((uint32_t)us + 199u) / 200u) * TICKS_PER_US; }

// A wait's reckoning, kept out of the operation loop so that its registers
// stay free: spins to within 2,048 ticks of the wait's end on the whole
// count, puts its length in us where told, and gives the end's TCNT1 for the
// caller's spin on TCNT1 alone (a tick already past when the wait began long
// ago).
static __attribute__((noinline)) uint16_t waitAlmost(bool first, uint8_t last, uint16_t us, uint8_t* slot) {
  const uint32_t now = ticks();
  const uint32_t start = first ? lastFrameEnd : now - (uint8_t)((uint8_t)now - last);
  const uint32_t length = waitLength(us);
  uint32_t elapsed;
  while ((elapsed = ticks() - start) + 2048u < length) {
  }
  const uint32_t until = elapsed >= length ? elapsed : length;
  const uint32_t measured = until / TICKS_PER_US;
  const uint16_t reported = measured > 0xFFFFu ? 0xFFFFu : (uint16_t)measured;
  slot[0] = reported & 0xFF;
  slot[1] = reported >> 8;
  return (uint16_t)(start + until);
}

// An interrupt held a wait's end: its length as it ran.
static void addLate(uint8_t* slot, uint16_t late) {
  const uint32_t measured = (slot[0] | (uint32_t)slot[1] << 8) + late / TICKS_PER_US;
  const uint16_t reported = measured > 0xFFFFu ? 0xFFFFu : (uint16_t)measured;
  slot[0] = reported & 0xFF;
  slot[1] = reported >> 8;
}

// Control bit 5 changed: the data pins turn; PORTB but its control bits after.
static __attribute__((noinline)) uint8_t turnData(uint8_t control, uint8_t latch) {
  setDataDirection(control, latch);
  return PORTB & ~CONTROL_MASK;
}

// The operations nearly every frame is made of, while the data lines drive
// and data 6-7 are 0: control writes that keep the lines' direction
// (0x00-0x1F), short data writes (0x40-0x7F) and status reads. gcc spends
// some 36 cycles between two accesses on these, against the 16 of 1 us, so
// this loop is written out: about 22 cycles from one access to the next, the
// gap spin absorbing what it can. Stops at the end or before the first other
// operation, which it leaves unread.
static inline __attribute__((always_inline)) void runPlain(const uint8_t** p, uint8_t* length, uint8_t* last,
                                                           uint8_t* control, uint8_t* latch, uint8_t** reads,
                                                           uint8_t portbRest, uint8_t uartPins) {
  uint8_t op;
  uint8_t t;
  __asm__ volatile(
      "1: ld %[op], Z+\n\t"
      "cpi %[op], 0x20\n\t"
      "brsh 3f\n\t"
      // A control write: Strobe, Auto Feed and Select In inverted on PB2-PB5.
      "mov %[control], %[op]\n\t"
      "lsl %[op]\n\t"
      "lsl %[op]\n\t"
      "eor %[op], %[inverted]\n\t"
      "andi %[op], %[controlMask]\n\t"
      "or %[op], %[rest]\n\t"
      "2: lds %[t], %[tcnt]\n\t"
      "sub %[t], %[last]\n\t"
      "cpi %[t], %[gap]\n\t"
      "brlo 2b\n\t"
      "out %[portb], %[op]\n\t"
      "lds %[last], %[tcnt]\n\t"
      "dec %[n]\n\t"
      "brne 1b\n\t"
      "rjmp 9f\n\t"
      "3: cpi %[op], 0x40\n\t"
      "brlo 8f\n\t"
      "cpi %[op], 0x80\n\t"
      "brsh 5f\n\t"
      // A data write: data 0-5 on PD2-PD7.
      "andi %[op], 0x3F\n\t"
      "mov %[latch], %[op]\n\t"
      "lsl %[op]\n\t"
      "lsl %[op]\n\t"
      "or %[op], %[uart]\n\t"
      "4: lds %[t], %[tcnt]\n\t"
      "sub %[t], %[last]\n\t"
      "cpi %[t], %[gap]\n\t"
      "brlo 4b\n\t"
      "out %[portd], %[op]\n\t"
      "lds %[last], %[tcnt]\n\t"
      "dec %[n]\n\t"
      "brne 1b\n\t"
      "rjmp 9f\n\t"
      "5: cpi %[op], %[readStatus]\n\t"
      "brne 8f\n\t"
      // A status read: status 3-7 on PC0-PC4, Busy inverted.
      "6: lds %[t], %[tcnt]\n\t"
      "sub %[t], %[last]\n\t"
      "cpi %[t], %[gap]\n\t"
      "brlo 6b\n\t"
      "in %[op], %[pinc]\n\t"
      "lds %[last], %[tcnt]\n\t"
      "andi %[op], %[statusMask]\n\t"
      "lsl %[op]\n\t"
      "lsl %[op]\n\t"
      "lsl %[op]\n\t"
      "subi %[op], 0x80\n\t"
      "st X+, %[op]\n\t"
      "dec %[n]\n\t"
      "brne 1b\n\t"
      "rjmp 9f\n\t"
      "8: sbiw r30, 1\n\t"
      "9:\n\t"
      : [op] "=&d"(op), [t] "=&d"(t), [n] "+r"(*length), [last] "+r"(*last), [control] "+r"(*control),
        [latch] "+r"(*latch), "+z"(*p), "+x"(*reads)
      : [inverted] "r"((uint8_t)(CONTROL_INVERTED << CONTROL_SHIFT)), [rest] "r"(portbRest), [uart] "r"(uartPins),
        [tcnt] "n"(_SFR_MEM_ADDR(TCNT1L)), [portb] "I"(_SFR_IO_ADDR(PORTB)), [portd] "I"(_SFR_IO_ADDR(PORTD)),
        [pinc] "I"(_SFR_IO_ADDR(PINC)), [gap] "M"(ACCESS_GAP_TICKS), [controlMask] "M"(CONTROL_MASK),
        [statusMask] "M"(STATUS_MASK), [readStatus] "M"(OP_READ_STATUS)
      : "memory");
}

// A control write's PORTB: Strobe, Auto Feed and Select In inverted on PB2-PB5.
static inline uint8_t controlPins(uint8_t control, uint8_t portbRest) {
  return portbRest | (uint8_t)(((control << CONTROL_SHIFT) ^ (CONTROL_INVERTED << CONTROL_SHIFT)) & CONTROL_MASK);
}

// Writes decoded beforehand (a port's data address, its value), each 1 us
// after the one before: 16 cycles a write, the least the gap allows.
static inline __attribute__((always_inline)) void putPlanned(const uint8_t* plan, uint8_t count, uint8_t* last) {
  uint16_t port = 0;  // Z: the I/O registers' data addresses are below 0x100
  uint8_t value;
  uint8_t t;
  __asm__ volatile(
      "1: ld r30, X+\n\t"
      "ld %[value], X+\n\t"
      "2: lds %[t], %[tcnt]\n\t"
      "sub %[t], %[last]\n\t"
      "cpi %[t], %[gap]\n\t"
      "brlo 2b\n\t"
      "st Z, %[value]\n\t"
      "lds %[last], %[tcnt]\n\t"
      "dec %[n]\n\t"
      "brne 1b\n\t"
      : [value] "=&r"(value), [t] "=&d"(t), [n] "+r"(count), [last] "+r"(*last), "+x"(plan), "+z"(port)
      : [tcnt] "n"(_SFR_MEM_ADDR(TCNT1L)), [gap] "M"(ACCESS_GAP_TICKS)
      : "memory");
}

// Runs operations already checked, length bytes from p on, putting the reads
// and then the waits' lengths where told. This loop is the time between two
// accesses, so the port's state lives in registers here and each access's pin
// values are ready before its turn: a write is one out.
//
// Consecutive accesses are at least 1 us apart, which also lets a status line
// settle after the access before its read: timed on TCNT1's low byte from the
// end of the access before, so decoding overlaps the gap. The accesses of a
// frame follow each other within a few microseconds, far below the byte's
// 16 us wrap; a wait puts the timer's full count to use.
static void execute(const uint8_t* p, uint8_t length, uint8_t* reads, uint8_t* waits) {
#define GAP() \
  do {        \
  } while ((uint8_t)(TCNT1L - last) < (uint8_t)ACCESS_GAP_TICKS)
#define DONE() (last = TCNT1L)
  const uint8_t frameLength = length;
  uint8_t control = controlRegister;
  uint8_t latch = dataLatch;
  uint8_t last = lastAccess;
  // PORTB but its control bits (data 6-7 live there): only this loop writes it meanwhile.
  uint8_t portbRest = PORTB & ~CONTROL_MASK;
  const uint8_t uartPins = PORTD & ~DATA_LOW_MASK;  // PD0-PD1 stay as they are
  while (length != 0) {
    if (!(control & CONTROL_DATA_INPUT) && !(latch & 0xC0)) {
      runPlain(&p, &length, &last, &control, &latch, &reads, portbRest, uartPins);
      if (length == 0) break;
    }
    uint8_t op = *p++;
    --length;
    if (op < 0x40) {
      const uint8_t pins = controlPins(op, portbRest);
      GAP();
      PORTB = pins;
      DONE();
      if ((op ^ control) & CONTROL_DATA_INPUT) portbRest = turnData(op, latch);
      control = op;
      continue;
    }
    if (op < 0x80) {
      op &= 0x3F;
    } else if (op == OP_WRITE_DATA_WIDE) {
      op = *p++;
      --length;
    } else if (op == OP_WRITE_CONTROL_WIDE) {
      op = *p++;
      --length;
      const uint8_t pins = controlPins(op, portbRest);
      GAP();
      PORTB = pins;
      DONE();
      if ((op ^ control) & CONTROL_DATA_INPUT) portbRest = turnData(op, latch);
      control = op;
      continue;
    } else if (op == OP_READ_STATUS) {
      GAP();
      const uint8_t pins = PINC;
      DONE();
      *reads++ = (uint8_t)((pins & STATUS_MASK) << STATUS_SHIFT) ^ STATUS_INVERTED;
      continue;
    } else if (op == OP_READ_DATA) {
      GAP();
      uint8_t value = latch;
      if (control & CONTROL_DATA_INPUT) value = (PIND >> DATA_LOW_SHIFT) | (uint8_t)((PINB & DATA_HIGH_MASK) << 6);
      DONE();
      *reads++ = value;
      continue;
    } else if (op == OP_READ_CONTROL) {
      GAP();
      DONE();
      *reads++ = control;
      continue;
    } else {  // OP_WAIT, from the end of the access before it (for a frame's
              // first operation, the last frame's last access); the next
              // access follows at once.
      const uint16_t us = p[0] | (uint16_t)p[1] << 8;
      p += 2;
      length -= 2;
      const uint16_t target = waitAlmost((uint8_t)(length + 3u) == frameLength, last, us, waits);
      // The writes that end the wait (a pulse's) decoded now, put out after it
      // 1 us apart; they and the wait's last few us run with interrupts off,
      // so that no receive interrupt lengthens the pulse.
      uint8_t plan[2 * WAIT_END_ACCESSES];
      uint8_t planned = 0;
      if (!(control & CONTROL_DATA_INPUT) && !(latch & 0xC0)) {
        for (; planned < WAIT_END_ACCESSES && planned < length; ++planned) {
          const uint8_t op = p[planned];
          if (op < 0x20) {
            plan[2 * planned] = _SFR_MEM_ADDR(PORTB);
            plan[2 * planned + 1] = controlPins(op, portbRest);
            control = op;
          } else if (op >= 0x40 && op < 0x80) {
            plan[2 * planned] = _SFR_MEM_ADDR(PORTD);
            plan[2 * planned + 1] = uartPins | (uint8_t)(op << DATA_LOW_SHIFT);
            latch = op & 0x3F;
          } else {
            break;
          }
        }
      }
      p += planned;
      length -= planned;
      while ((int16_t)(TCNT1 - (uint16_t)(target - FINAL_SPIN_TICKS)) < 0) {
      }
      cli();
      int16_t late;
      while ((late = (int16_t)(TCNT1 - target)) < 0) {
      }
      last = (uint8_t)((uint8_t)target + (uint8_t)late) - ACCESS_GAP_TICKS;  // the wait is the gap
      if (planned != 0) putPlanned(plan, planned, &last);
      sei();
      if ((uint16_t)late >= TICKS_PER_US) addLate(waits, (uint16_t)late);
      waits += 2;
      continue;
    }
    // A data write. Inputs carry no pull-up: the latch reaches the pins when they drive again.
    const uint8_t low = uartPins | (uint8_t)(op << DATA_LOW_SHIFT);
    if (control & CONTROL_DATA_INPUT) {
      GAP();
    } else if (!((op ^ latch) & 0xC0)) {
      GAP();
      PORTD = low;
    } else {  // data 6 and 7 first, so that D0 changes last
      portbRest = (portbRest & ~DATA_HIGH_MASK) | (op >> 6);
      const uint8_t high = (PORTB & CONTROL_MASK) | portbRest;
      GAP();
      PORTB = high;
      PORTD = low;
    }
    DONE();
    latch = op;
  }
#undef GAP
#undef DONE
  controlRegister = control;
  dataLatch = latch;
  lastAccess = last;
  // The last access's end on the whole count, for a wait opening the next frame.
  const uint32_t now = ticks();
  lastFrameEnd = now - (uint8_t)((uint8_t)now - last);
}

// Runs a checked payload into the answer's payload.
static void runOps(uint8_t length, uint8_t readCount) {
  const uint16_t start = (rxTail + 4u) & RX_MASK;
  if (start + length > RX_SIZE) memcpy(rx + RX_SIZE, rx, start + length - RX_SIZE);
  execute(&rx[start], length, answer + 4, answer + 4 + readCount);
}

static void put32(uint8_t* at, uint32_t value) {
  for (uint8_t i = 0; i < 4; ++i, value >>= 8) at[i] = value & 0xFF;
}

// The same accesses as the host's restAdapter: MODE_REST into register 0, 0
// into register 1, reads of registers 2 and 3; the data lines end at 0x05.
static const uint8_t REST_OPS[] PROGMEM = {
    0x45, 0x0F, 0x44, 0x0F, 0x45,        // write register 0 = 4
    0x45, 0x0E, 0x44, 0x0B, 0x45,        // write register 1 = 0
    0x45, 0x09, 0x44, 0x04, 0xC0, 0x45,  // read register 2
    0x45, 0x08, 0x44, 0x04, 0xC0, 0x45,  // read register 3
};

static void restAdapter(void) {
  uint8_t ops[sizeof REST_OPS];
  uint8_t reads[2];
  memcpy_P(ops, REST_OPS, sizeof ops);
  execute(ops, sizeof ops, reads, reads);
}

static void runFrame(uint8_t kind, uint8_t seq, uint8_t length) {
  if (kind == KIND_HELLO) {
    rested = false;
    haveLast = false;
    sequenceOpen = false;
    sendGreeting();
    return;
  }
  if (kind != KIND_OPS && kind != KIND_OPS_OPEN) {
    sendError(seq, ERROR_UNKNOWN_KIND);
    return;
  }
  if (rested) {
    sendError(seq, ERROR_RESTED);
    return;
  }
  if (haveLast && seq == lastSeq) {
    resendAnswer();
    return;
  }
  if (haveLast && seq != (uint8_t)(lastSeq + 1u)) {
    sendError(seq, ERROR_OUT_OF_ORDER);
    return;
  }
  uint8_t readCount;
  uint8_t answerLength;
  const uint8_t error = checkOps(length, &readCount, &answerLength);
  if (error) {
    sendError(seq, error);
    return;
  }
  runOps(length, readCount);
  lastRunEnd = lastFrameEnd;
  put32(answer + answerLength, microseconds());
  haveLast = true;
  lastSeq = seq;
  sequenceOpen = kind == KIND_OPS_OPEN;
  sendAnswer(KIND_ACK, seq, answerLength);
}

// Takes the next whole frame from the ring and answers it, skipping bytes
// before a frame's start. Returns false when nothing whole is there yet.
static bool takeFrame(void) {
  uint16_t available = rxAvailable();
  while (available > 0 && rxAt(0) != FRAME_START) {
    rxDrop(1);
    --available;
  }
  if (available < 4) return false;
  const uint8_t length = rxAt(3);
  if (available < 6u + length) return false;
  uint16_t crc = 0xFFFF;
  for (uint16_t i = 1; i < 4u + length; ++i) crc = _crc_ccitt_update(crc, rxAt(i));
  const uint16_t sent = rxAt(4 + length) | (uint16_t)rxAt(5 + length) << 8;
  if (crc != sent) {
    sendError(rxAt(2), ERROR_BAD_FRAME);
  } else {
    runFrame(rxAt(1), rxAt(2), length);
  }
  rxDrop(6u + length);
  return true;
}

static void setup(void) {
  // Every line driven at once, at the levels between cycles: data 0x05, all
  // control pins high (control register 0x04).
  dataLatch = 0x05;
  controlRegister = 0x04;
  PORTB = (PORTB & ~CONTROL_MASK) | (uint8_t)(((0x04 ^ CONTROL_INVERTED) & 0x0F) << CONTROL_SHIFT);
  setDataDirection(controlRegister, dataLatch);
  DDRB |= CONTROL_MASK;
  DDRC &= ~STATUS_MASK;
  PORTC |= STATUS_MASK;  // weak pull-ups besides the board's 4.7 kOhm ones

  TCCR1A = 0;
  TCCR1B = _BV(CS10);  // 16 MHz, no prescaler
  TIMSK1 = _BV(TOIE1);

  UBRR0 = 0;  // 1,000,000 baud, U2X0 off
  UCSR0A = 0;
  UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
  UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
  set_sleep_mode(SLEEP_MODE_IDLE);
  sei();
}

int main(void) {
  setup();
  restAdapter();
  sendGreeting();
  uint16_t seenHead = rxHead();
  uint32_t lastByte = ticks();
  for (;;) {
    if (takeFrame()) continue;
    const uint16_t head = rxHead();
    const uint32_t now = ticks();
    if (head != seenHead) {
      seenHead = head;
      lastByte = now;
    }
    const uint16_t available = rxAvailable();
    if (available > 0 && now - lastByte > FRAME_GAP_TICKS) {
      sendError(available > 2 ? rxAt(2) : 0, ERROR_BAD_FRAME);
      rxDrop(available);
      continue;
    }
    if (available == 0 && sequenceOpen && !rested && now - lastRunEnd > SILENCE_TICKS) {
      restAdapter();
      rested = true;
      sequenceOpen = false;
      continue;
    }
    // Sleep until a byte or the next timer overflow (4 ms); an interrupt
    // between the test and the sleep still wakes it, as sei takes effect only
    // after the next instruction.
    cli();
    if (rxWrite == rx + seenHead) {
      sleep_enable();
      sei();
      sleep_cpu();
      sleep_disable();
    }
    sei();
  }
}
