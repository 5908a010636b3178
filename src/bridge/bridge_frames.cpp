// The frames' CRC, their bytes, and the hunt for them.
#include "bridge/bridge_frames.h"

#include <algorithm>

namespace prog48::bridge {

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc) {
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return crc;
}

std::vector<std::uint8_t> encodeFrame(std::uint8_t kind, std::uint8_t seq, const std::uint8_t* payload,
                                      std::size_t length) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(length + FRAME_OVERHEAD);
  bytes.push_back(FRAME_START);
  bytes.push_back(kind);
  bytes.push_back(seq);
  bytes.push_back(static_cast<std::uint8_t>(length));
  bytes.insert(bytes.end(), payload, payload + length);
  const std::uint16_t crc = crc16(bytes.data() + 1, bytes.size() - 1);
  bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
  return bytes;
}

bool parseGreeting(const Frame& frame, Greeting& greeting) {
  if (frame.kind != KIND_GREETING || frame.payload.size() < 3) return false;
  greeting.version = frame.payload[0];
  greeting.bufferBytes = frame.payload[1] | (std::uint32_t{frame.payload[2]} << 8);
  greeting.name.assign(frame.payload.begin() + 3, frame.payload.end());
  return true;
}

std::vector<std::uint8_t> greetingPayload(const Greeting& greeting) {
  std::vector<std::uint8_t> payload;
  payload.reserve(3 + greeting.name.size());
  payload.push_back(static_cast<std::uint8_t>(greeting.version));
  payload.push_back(static_cast<std::uint8_t>(greeting.bufferBytes & 0xFF));
  payload.push_back(static_cast<std::uint8_t>(greeting.bufferBytes >> 8));
  for (const char c : greeting.name) payload.push_back(static_cast<std::uint8_t>(c));
  return payload;
}

void FrameReader::feed(const std::uint8_t* bytes, std::size_t count) {
  buffer_.insert(buffer_.end(), bytes, bytes + count);
}

bool FrameReader::next(Frame& frame) {
  for (;;) {
    const auto start = std::find(buffer_.begin(), buffer_.end(), FRAME_START);
    skipped_ += static_cast<std::size_t>(start - buffer_.begin());
    buffer_.erase(buffer_.begin(), start);
    if (buffer_.size() < 4) return false;
    const std::size_t length = buffer_[3];
    if (buffer_.size() < length + FRAME_OVERHEAD) return false;
    const std::uint16_t crc = crc16(buffer_.data() + 1, length + 3);
    const std::uint16_t sent = static_cast<std::uint16_t>(buffer_[length + 4] | (buffer_[length + 5] << 8));
    if (crc != sent) {
      // Not a frame after all: the hunt goes on from the next byte.
      ++skipped_;
      buffer_.erase(buffer_.begin());
      continue;
    }
    frame.kind = buffer_[1];
    frame.seq = buffer_[2];
    frame.payload.assign(buffer_.begin() + 4, buffer_.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length + FRAME_OVERHEAD));
    return true;
  }
}

}  // namespace prog48::bridge
