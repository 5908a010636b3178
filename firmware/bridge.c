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
#define ACCESS_GAP_TICKS TICKS_PER_US             // at least 1 us between accesses
#define FRAME_GAP_TICKS (20000ul * TICKS_PER_US)  // a frame's bytes stop coming: dropped
#define SILENCE_TICKS (1000000ul * TICKS_PER_US)  // an open sequence's silence limit

// The receive ring: frames wait here, and run from here, until answered. One
// slot stays empty, so the host may have RX_SIZE - 1 bytes unanswered.
#define RX_SIZE 1024u
#define RX_MASK (RX_SIZE - 1u)
#define CREDITS (RX_SIZE - 1u)
#define TX_SIZE 256u  // uint8_t indexes wrap by themselves

static uint8_t rx[RX_SIZE];
static volatile uint16_t rxHead;  // written by the receive interrupt only
static uint16_t rxTail;           // written by the main loop only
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

ISR(USART_RX_vect) {
  const uint8_t byte = UDR0;
  const uint16_t head = rxHead;
  const uint16_t next = (head + 1u) & RX_MASK;
  if (next == rxTail) return;  // the host broke its credits: the frame will fail its crc
  rx[head] = byte;
  rxHead = next;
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

// Waits until length ticks after start; the ticks it took. The last 2,048
// ticks spin on TCNT1 alone, so the wait ends within a few cycles of its time.
static uint32_t waitTicks(uint32_t start, uint32_t length) {
  uint32_t elapsed;
  while ((elapsed = ticks() - start) + 2048u < length) {
  }
  if (elapsed >= length) return elapsed;  // a wait from an access long past
  const uint16_t target = (uint16_t)(start + length);
  int16_t late;
  while ((late = (int16_t)(TCNT1 - target)) < 0) {
  }
  return length + (uint16_t)late;
}

static uint8_t rxAt(uint16_t offset) { return rx[(rxTail + offset) & RX_MASK]; }

static uint16_t rxAvailable(void) {
  uint16_t head;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { head = rxHead; }
  return (head - rxTail) & RX_MASK;
}

static void rxDrop(uint16_t count) {
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { rxTail = (rxTail + count) & RX_MASK; }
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

// Runs operations already checked, from p on (wrapping at the ring's end),
// putting the reads and then the waits' lengths where told. This loop is the
// time between two accesses, so the port's state lives in registers here.
//
// Consecutive accesses are at least 1 us apart, which also lets a status line
// settle after the access before its read: timed on TCNT1's low byte, as the
// accesses of a frame follow each other within a few microseconds, far below
// its 16 us wrap; a wait puts the timer's full count to use.
static void execute(const uint8_t* p, uint8_t length, uint8_t* reads, uint8_t* waits) {
  const uint8_t* const end = rx + RX_SIZE;
#define TAKE()                 \
  (__extension__({             \
    const uint8_t taken_ = *p; \
    if (++p == end) p = rx;    \
    taken_;                    \
  }))
#define GAP() \
  do {        \
  } while ((uint8_t)(TCNT1L - last) < (uint8_t)ACCESS_GAP_TICKS)
#define DONE() (last = TCNT1L)
  uint8_t control = controlRegister;
  uint8_t latch = dataLatch;
  uint8_t last = lastAccess;
  bool accessInFrame = false;
  while (length > 0) {
    uint8_t op = TAKE();
    --length;
    if (op < 0x40) {
    control:;
      const uint8_t pins = (uint8_t)((op ^ CONTROL_INVERTED) & 0x0F) << CONTROL_SHIFT;
      GAP();
      PORTB = (PORTB & ~CONTROL_MASK) | pins;
      if ((op ^ control) & CONTROL_DATA_INPUT) setDataDirection(op, latch);
      DONE();
      control = op;
    } else if (op < 0x80) {
      op &= 0x3F;
    data:;
      const uint8_t low = (uint8_t)(op << DATA_LOW_SHIFT);
      GAP();
      // Inputs carry no pull-up: the latch reaches the pins when they drive again.
      if (!(control & CONTROL_DATA_INPUT)) {
        if ((op ^ latch) & 0xC0) PORTB = (PORTB & ~DATA_HIGH_MASK) | (op >> 6);
        PORTD = (PORTD & ~DATA_LOW_MASK) | low;
      }
      DONE();
      latch = op;
    } else if (op == OP_READ_STATUS) {
      GAP();
      const uint8_t pins = PINC;
      DONE();
      *reads++ = (uint8_t)((pins & STATUS_MASK) << STATUS_SHIFT) ^ STATUS_INVERTED;
    } else if (op == OP_WRITE_DATA_WIDE) {
      op = TAKE();
      --length;
      goto data;
    } else if (op == OP_WRITE_CONTROL_WIDE) {
      op = TAKE();
      --length;
      goto control;
    } else if (op == OP_READ_DATA) {
      GAP();
      uint8_t value = latch;
      if (control & CONTROL_DATA_INPUT) value = (PIND >> DATA_LOW_SHIFT) | (uint8_t)((PINB & DATA_HIGH_MASK) << 6);
      DONE();
      *reads++ = value;
    } else if (op == OP_READ_CONTROL) {
      GAP();
      DONE();
      *reads++ = control;
    } else {  // OP_WAIT: us lengthened by 0.5 %, rounded up, from the end of
              // the access before it (for a frame's first operation, the last
              // frame's last access); the next access follows at once.
      const uint8_t lo = TAKE();
      const uint16_t us = lo | (uint16_t)TAKE() << 8;
      length -= 2;
      const uint32_t now = ticks();
      const uint32_t start = accessInFrame ? now - (uint8_t)((uint8_t)now - last) : lastFrameEnd;
      const uint32_t elapsed = waitTicks(start, ((uint32_t)us + ((uint32_t)us + 199u) / 200u) * TICKS_PER_US);
      last = (uint8_t)(start + elapsed) - ACCESS_GAP_TICKS;  // the wait is the gap
      const uint32_t measured = elapsed / TICKS_PER_US;
      const uint16_t reported = measured > 0xFFFFu ? 0xFFFFu : (uint16_t)measured;
      *waits++ = reported & 0xFF;
      *waits++ = reported >> 8;
    }
    accessInFrame = true;
  }
#undef TAKE
#undef GAP
#undef DONE
  controlRegister = control;
  dataLatch = latch;
  lastAccess = last;
  lastFrameEnd = ticks();
}

// Runs a checked payload into the answer's payload.
static void runOps(uint8_t length, uint8_t readCount) {
  execute(&rx[(rxTail + 4u) & RX_MASK], length, answer + 4, answer + 4 + readCount);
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
  uint16_t seenHead = rxHead;
  uint32_t lastByte = ticks();
  for (;;) {
    if (takeFrame()) continue;
    const uint16_t head = rxHead;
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
    if (rxHead == seenHead) {
      sleep_enable();
      sei();
      sleep_cpu();
      sleep_disable();
    }
    sei();
  }
}
