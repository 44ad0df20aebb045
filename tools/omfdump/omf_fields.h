// A bounded reader over one record's contents: every read past the end yields 0 and
// marks the reader, so that a decoder reads its whole layout and asks once at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class OmfFields {
 public:
  explicit OmfFields(std::span<const uint8_t> contents) : bytes_(contents) {}

  bool cutOff() const { return cutOff_; }
  bool atEnd() const { return position_ >= bytes_.size(); }
  size_t position() const { return position_; }
  size_t left() const { return atEnd() ? 0 : bytes_.size() - position_; }

  uint32_t byte() { return number(1); }
  uint32_t word() { return number(2); }
  uint32_t dword() { return number(4); }
  // An offset or length of the record's form: 4 bytes in the 32-bit forms, else 2.
  uint32_t offset(bool wide) { return number(wide ? 4 : 2); }

  // An index: one byte below 128, else two bytes, the first with bit 7 set.
  uint32_t index() {
    uint32_t first = byte();
    if (first < 0x80) return first;
    return (first & 0x7F) << 8 | byte();
  }

  // A name: a length byte, then the characters.
  std::string name() {
    std::span<const uint8_t> chars = take(byte());
    return std::string(chars.begin(), chars.end());
  }

  std::span<const uint8_t> take(size_t count) {
    if (count > left()) {
      cutOff_ = true;
      position_ = bytes_.size();
      return {};
    }
    std::span<const uint8_t> piece = bytes_.subspan(position_, count);
    position_ += count;
    return piece;
  }

  std::span<const uint8_t> rest() { return take(left()); }

  // Whether the next two bytes are there and both 0, without taking them.
  bool zeroWordNext() const { return left() >= 2 && bytes_[position_] == 0 && bytes_[position_ + 1] == 0; }

 private:
  uint32_t number(size_t width) {
    std::span<const uint8_t> piece = take(width);
    uint32_t value = 0;
    for (size_t i = 0; i < piece.size(); ++i) value |= uint32_t(piece[i]) << (8 * i);
    return value;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool cutOff_ = false;
};
