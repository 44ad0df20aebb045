#include "driver_block.h"

#include <algorithm>
#include <cstring>

const uint8_t* DriverBlockReader::take(size_t n) {
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* p = base_ + pos_;
  pos_ += n;
  return p;
}

uint32_t DriverBlockReader::u32() {
  const uint8_t* p = take(4);
  return p ? loadU32(p) : 0;
}

uint16_t DriverBlockReader::u16() {
  const uint8_t* p = take(2);
  return p ? loadU16(p) : 0;
}

uint8_t DriverBlockReader::u8() {
  const uint8_t* p = take(1);
  return p ? *p : 0;
}

void DriverBlockContents::setFileName(FileNameSlot slot, const std::string& name) {
  auto& s = fileNames.slots[slot];
  s.fill(0);
  std::memcpy(s.data(), name.data(), std::min(name.size(), fileNameSlotSize - 1));
}

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  storeU32(b, v);
  out.insert(out.end(), b, b + 4);
}

void putU16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  storeU16(b, v);
  out.insert(out.end(), b, b + 2);
}

void putText(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// A length-prefixed text whose length counts its NUL.
void putCountedText(std::vector<uint8_t>& out, const std::string& s) {
  putU32(out, uint32_t(s.size() + 1));
  putText(out, s);
}

std::string readText(DriverBlockReader& r, size_t n) {
  const uint8_t* p = r.take(n);
  if (!p) return {};
  size_t len = strnlen(reinterpret_cast<const char*>(p), n);
  return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace

std::vector<uint8_t> encodeDriverBlock(const DriverBlockContents& c) {
  std::vector<uint8_t> out;
  out.insert(out.end(), c.options.bytes.begin(), c.options.bytes.end());
  out.insert(out.end(), c.explicitOptions.bytes.begin(), c.explicitOptions.bytes.end());
  for (const auto& slot : c.fileNames.slots) out.insert(out.end(), slot.begin(), slot.end());
  for (const auto& s : c.strings) {
    if (s) putCountedText(out, *s);
    else putU32(out, 0);
  }
  putU32(out, uint32_t(c.macros.size()));
  for (const auto& m : c.macros) {
    putU32(out, uint32_t(m.name.size()));
    putText(out, m.name);
    putU32(out, uint32_t(m.value.size()));
    putText(out, m.value);
    out.push_back(uint8_t(m.kind));
  }
  putU32(out, uint32_t(c.messages.size()));
  for (const auto& msg : c.messages) {
    uint8_t id[driverMessageIdSize] = {};
    std::memcpy(id, msg.id.data(), std::min(msg.id.size(), driverMessageIdSize - 1));
    out.insert(out.end(), id, id + driverMessageIdSize);
    putU16(out, uint16_t(msg.inserts.size()));
    for (const auto& part : msg.inserts) putCountedText(out, part);
  }
  return out;
}

bool decodeDriverBlock(const uint8_t* base, size_t size, DriverBlockContents& out) {
  DriverBlockReader r(base, size);
  auto copy = [&](auto& dst) {
    const uint8_t* p = r.take(sizeof(dst));
    if (p) std::memcpy(&dst, p, sizeof(dst));
  };
  copy(out.options.bytes);
  copy(out.explicitOptions.bytes);
  for (auto& slot : out.fileNames.slots) copy(slot);
  for (auto& s : out.strings) {
    uint32_t n = r.u32();
    if (n) s = readText(r, n);
    else s.reset();
  }
  uint32_t macroCount = r.u32();
  out.macros.clear();
  for (uint32_t i = 0; i < macroCount && r.ok(); ++i) {
    CommandLineMacroEntry m;
    m.name = readText(r, size_t(r.u32()) + 1);
    m.value = readText(r, size_t(r.u32()) + 1);
    m.kind = char(r.u8());
    out.macros.push_back(std::move(m));
  }
  uint32_t messageCount = r.u32();
  out.messages.clear();
  for (uint32_t i = 0; i < messageCount && r.ok(); ++i) {
    DriverMessage msg;
    msg.id = readText(r, driverMessageIdSize);
    uint16_t k = r.u16();
    for (uint16_t j = 0; j < k && r.ok(); ++j) msg.inserts.push_back(readText(r, r.u32()));
    out.messages.push_back(std::move(msg));
  }
  return r.ok();
}
