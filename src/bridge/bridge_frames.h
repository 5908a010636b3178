// The bridge's serial frames: 0xA5, kind, seq, len, len bytes of payload,
// then a CRC-16 (reflected polynomial 0x8408, initial 0xFFFF, over kind, seq,
// len and payload) low byte first. Both ends build and hunt them alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace prog48::bridge {

inline constexpr std::uint8_t FRAME_START = 0xA5;
inline constexpr std::size_t FRAME_OVERHEAD = 6;  // start, kind, seq, len, two bytes of CRC
inline constexpr std::size_t MOST_PAYLOAD = 255;

inline constexpr std::uint8_t PROTOCOL_VERSION = 1;
inline constexpr const char* FIRMWARE_NAME = "prog48-bridge";

// Host to board.
inline constexpr std::uint8_t KIND_OPS = 0x01;
inline constexpr std::uint8_t KIND_OPS_OPEN = 0x11;  // more frames follow at once: the board's silence limit holds
inline constexpr std::uint8_t KIND_HELLO = 0x02;
// Board to host.
inline constexpr std::uint8_t KIND_GREETING = 0x81;
inline constexpr std::uint8_t KIND_ACK = 0x82;
inline constexpr std::uint8_t KIND_ERROR = 0x83;

inline constexpr std::uint8_t ERROR_BAD_FRAME = 1;
inline constexpr std::uint8_t ERROR_UNKNOWN_OPERATION = 2;
inline constexpr std::uint8_t ERROR_UNKNOWN_KIND = 3;
inline constexpr std::uint8_t ERROR_RESTED = 4;
inline constexpr std::uint8_t ERROR_OUT_OF_ORDER = 5;  // behind a frame that was dropped
inline constexpr std::uint8_t ERROR_ANSWER_TOO_LONG = 6;

// Operations in an OPS payload.
inline constexpr std::uint8_t OP_WRITE_CONTROL_SHORT = 0x00;  // | value, for values below 0x40
inline constexpr std::uint8_t OP_WRITE_DATA_SHORT = 0x40;     // | value, for values below 0x40
inline constexpr std::uint8_t OP_WRITE_DATA = 0x80;           // then the value
inline constexpr std::uint8_t OP_WRITE_CONTROL = 0x81;        // then the value
inline constexpr std::uint8_t OP_READ_STATUS = 0xC0;
inline constexpr std::uint8_t OP_READ_DATA = 0xC1;
inline constexpr std::uint8_t OP_READ_CONTROL = 0xC2;
inline constexpr std::uint8_t OP_WAIT = 0xE0;  // then microseconds, low byte first (1 to 65535)
inline constexpr std::uint32_t MOST_WAIT_US = 65535;

// The board lengthens every wait by this many parts in a thousand (rounded
// up), so that a pulse lasts its nominal length at its resonator's worst tolerance.
inline constexpr std::uint32_t WAIT_STRETCH_PER_MILLE = 5;
constexpr std::uint32_t stretchedWaitUs(std::uint32_t us) { return us + (us * WAIT_STRETCH_PER_MILLE + 999) / 1000; }

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc = 0xFFFF);

struct Frame {
  std::uint8_t kind = 0;
  std::uint8_t seq = 0;
  std::vector<std::uint8_t> payload;
};

// The frame's bytes on the line.
std::vector<std::uint8_t> encodeFrame(std::uint8_t kind, std::uint8_t seq, const std::uint8_t* payload,
                                      std::size_t length);
inline std::vector<std::uint8_t> encodeFrame(const Frame& frame) {
  return encodeFrame(frame.kind, frame.seq, frame.payload.data(), frame.payload.size());
}

// A greeting's payload read: the protocol version, the board's receive
// buffer, the firmware's name and version ("prog48-bridge/1.0").
struct Greeting {
  int version = 0;
  std::uint32_t bufferBytes = 0;
  std::string name;
};
bool parseGreeting(const Frame& frame, Greeting& greeting);
std::vector<std::uint8_t> greetingPayload(const Greeting& greeting);

// Hunts frames in a stream of bytes: bytes before a start byte, and a start
// byte whose frame fails its CRC, are skipped (counted), the hunt going on
// from the byte after that start.
class FrameReader {
 public:
  void feed(const std::uint8_t* bytes, std::size_t count);
  // The next whole frame, if one has come.
  bool next(Frame& frame);
  // Bytes skipped so far; whether any frame checked out.
  std::size_t skipped() const { return skipped_; }
  // Whether bytes of an unfinished frame are waiting.
  bool partial() const { return !buffer_.empty(); }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t skipped_ = 0;
};

}  // namespace prog48::bridge
