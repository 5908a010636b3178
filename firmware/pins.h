// The bridge's one pin table: which ATmega328P pin carries which bit of the PC
// port's registers. Every board wired once from this table works with every
// later firmware, so it never changes.
//
//   data 0-7              DB-25 2-9              D2-D7 (PD2-PD7), D8-D9 (PB0-PB1)
//   control 0 Strobe      DB-25 1                D10 (PB2)
//   control 1 Auto Feed   DB-25 14               D11 (PB3)
//   control 2 Init        DB-25 16               D12 (PB4)
//   control 3 Select In   DB-25 17               D13 (PB5)
//   status 3 Error        DB-25 15               A0 (PC0)
//   status 4 Select       DB-25 13               A1 (PC1)
//   status 5 Paper Out    DB-25 12               A2 (PC2)
//   status 6 Ack          DB-25 10               A3 (PC3)
//   status 7 Busy         DB-25 11               A4 (PC4)
//   ground                DB-25 18-25            GND
//
// D0/D1 stay the UART; A5 is spare.
#pragma once

#include <avr/io.h>

// Data bits 0-5 on PD2-PD7, bits 6-7 on PB0-PB1.
#define DATA_LOW_SHIFT 2
#define DATA_LOW_MASK 0xFC   // PORTD bits carrying data 0-5
#define DATA_HIGH_MASK 0x03  // PORTB bits carrying data 6-7
// Control bits 0-3 on PB2-PB5.
#define CONTROL_SHIFT 2
#define CONTROL_MASK 0x3C  // PORTB bits carrying control 0-3
// Status bits 3-7 on PC0-PC4.
#define STATUS_SHIFT 3
#define STATUS_MASK 0x1F  // PINC bits carrying status 3-7

// The register bits a PC port's hardware inverts between register and pin.
#define CONTROL_INVERTED 0x0B  // Strobe, Auto Feed, Select In
#define STATUS_INVERTED 0x80   // Busy
// Control bit 5 turns the data lines into inputs.
#define CONTROL_DATA_INPUT 0x20
