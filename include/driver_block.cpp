/*
 * Turns DriverBlockContents into the packed bytes of the driver block and reads such bytes back.
 * Reading is a single forward walk: a DriverBlockReader cursor moves through options, file names,
 * strings, macros and messages, and each complete part goes to a DriverBlockVisitor, of which
 * ContentsBuilder is the one that rebuilds the contents. Failure is kept in the cursor, so a walk
 * step can read several values and test ok() once before handing them over. The encoder writes the
 * same parts in the same order, so a layout change must be made on both sides.
 */
#include "driver_block.h"

#include <algorithm>
#include <cstring>

const uint8_t* DriverBlockReader::take(size_t n) {
  // Comparing n with the bytes left, rather than pos_ + n with size_, cannot overflow. ok_ is
  // tested first because a seek past the end leaves pos_ above size_, where the subtraction would
  // wrap.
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
  // An overrun also reads as 0, so only ok() tells it from a stored zero.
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
  // Clearing the slot first removes the rest of a longer earlier name and supplies the NUL. At
  // most 261 bytes are copied, so a longer name is cut.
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
  // "bc" becomes 3, 0, 0, 0, 'b', 'c', 0.
  putU32(out, uint32_t(s.size() + 1));
  putText(out, s);
}

// n bytes of block text, up to its NUL.
std::string_view readText(DriverBlockReader& r, size_t n) {
  const auto* p = reinterpret_cast<const char*>(r.take(n));
  if (!p) return {};
  // The cursor has moved past all n bytes even when a NUL ends the text sooner, so the next field
  // is still found.
  return std::string_view(p, strnlen(p, n));
}

// The smallest entries the lists can hold bound their counts before anything is read.
constexpr size_t minMacroEntrySize = 4 + 1 + 4 + 1 + 1;
constexpr size_t minMessageEntrySize = driverMessageIdSize + 2;
constexpr size_t minInsertPartSize = 4;

bool countFits(DriverBlockReader& r, uint32_t count, size_t minEntrySize) {
  // Dividing avoids the overflow that count * minEntrySize could have. With 30 bytes left, at most
  // 2 macro entries of 11 bytes fit, so a count of 3 fails the reader.
  if (count <= r.remaining() / minEntrySize) return true;
  r.fail();
  return false;
}

void walkOptionsAndNames(DriverBlockReader& r, DriverBlockVisitor& v) {
  OptionRecord inForce, given;
  DriverFileNames names;
  auto copy = [&](auto& dst) {
    const uint8_t* p = r.take(sizeof(dst));
    if (p) std::memcpy(&dst, p, sizeof(dst));
  };
  copy(inForce.bytes);
  copy(given.bytes);
  // Both records must be complete before the visitor sees either.
  if (!r.ok()) return;
  v.optionRecords(inForce, given);
  for (auto& slot : names.slots) copy(slot);
  if (r.ok()) v.fileNames(names);
}

void walkStrings(DriverBlockReader& r, DriverBlockVisitor& v) {
  for (size_t i = 0; i < driverStringCount && r.ok(); ++i) {
    uint32_t n = r.u32();
    // n = 0 means the string was not given, while n = 1 is a lone NUL, a string given as empty.
    std::string_view text = n ? readText(r, n) : std::string_view{};
    if (r.ok()) v.driverString(DriverStringIndex(i), text, n == 0);
  }
}

void walkMacros(DriverBlockReader& r, DriverBlockVisitor& v) {
  uint32_t count = r.u32();
  if (!r.ok() || !countFits(r, count, minMacroEntrySize)) return;
  v.macroCount(count);
  for (uint32_t i = 0; i < count && r.ok(); ++i) {
    // Macro lengths leave out the NUL, unlike those of the driver strings and insert parts, hence
    // the + 1.
    std::string_view name = readText(r, size_t(r.u32()) + 1);
    std::string_view value = readText(r, size_t(r.u32()) + 1);
    char kind = char(r.u8());
    if (r.ok()) v.macro(name, value, kind);
  }
}

void walkMessages(DriverBlockReader& r, DriverBlockVisitor& v) {
  uint32_t count = r.u32();
  if (!r.ok() || !countFits(r, count, minMessageEntrySize)) return;
  v.messageCount(count);
  std::vector<std::string_view> parts;
  for (uint32_t i = 0; i < count && r.ok(); ++i) {
    std::string_view id = readText(r, driverMessageIdSize);
    uint16_t partCount = r.u16();
    // A part may have length 0 and then takes only its 4 length bytes, so that is the size used
    // for the bound.
    if (!r.ok() || !countFits(r, partCount, minInsertPartSize)) return;
    // The vector is reused for each message, so the span a visitor receives holds only during the
    // call.
    parts.clear();
    for (uint16_t j = 0; j < partCount && r.ok(); ++j) parts.push_back(readText(r, r.u32()));
    if (r.ok()) v.message(id, parts);
  }
}

// Fills DriverBlockContents, for the driver's tests and the tools.
class ContentsBuilder final : public DriverBlockVisitor {
 public:
  explicit ContentsBuilder(DriverBlockContents& out) : out_(out) {
    // Macros and messages are appended, so entries from an earlier decode must go first; the other
    // parts are overwritten as they arrive.
    out_.macros.clear();
    out_.messages.clear();
  }
  void optionRecords(const OptionRecord& inForce, const OptionRecord& given) override {
    out_.options = inForce;
    out_.explicitOptions = given;
  }
  void fileNames(const DriverFileNames& names) override { out_.fileNames = names; }
  void driverString(DriverStringIndex index, std::string_view text, bool absent) override {
    if (absent) out_.strings[index].reset();
    else out_.strings[index] = std::string(text);
  }
  // countFits has already bounded the count by the bytes left, which keeps a wild count from
  // reserving huge memory.
  void macroCount(uint32_t count) override { out_.macros.reserve(count); }
  void macro(std::string_view name, std::string_view value, char kind) override {
    out_.macros.push_back({std::string(name), std::string(value), kind});
  }
  // Without this the walk would end after the macros and a truncated message section would go
  // unnoticed.
  bool wantsMessages() override { return true; }
  void messageCount(uint32_t count) override { out_.messages.reserve(count); }
  void message(std::string_view id, std::span<const std::string_view> parts) override {
    DriverMessage m{std::string(id), {}};
    for (std::string_view part : parts) m.inserts.emplace_back(part);
    out_.messages.push_back(std::move(m));
  }

 private:
  DriverBlockContents& out_;
};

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
    // The identifier field is zero-filled and takes at most 10 characters, which "10 KJT0105" uses
    // up exactly, leaving the last byte as NUL.
    uint8_t id[driverMessageIdSize] = {};
    std::memcpy(id, msg.id.data(), std::min(msg.id.size(), driverMessageIdSize - 1));
    out.insert(out.end(), id, id + driverMessageIdSize);
    putU16(out, uint16_t(msg.inserts.size()));
    for (const auto& part : msg.inserts) putCountedText(out, part);
  }
  return out;
}

bool walkDriverBlock(const uint8_t* base, size_t size, DriverBlockVisitor& visitor) {
  DriverBlockReader r(base, size);
  // Each step starts where the one before left the cursor, so the order is fixed. After a failure
  // the later steps deliver nothing.
  walkOptionsAndNames(r, visitor);
  walkStrings(r, visitor);
  walkMacros(r, visitor);
  if (r.ok() && visitor.wantsMessages()) walkMessages(r, visitor);
  // Bytes after the last part read are not examined and do not make the walk fail.
  return r.ok();
}

bool decodeDriverBlock(const uint8_t* base, size_t size, DriverBlockContents& out) {
  ContentsBuilder builder(out);
  return walkDriverBlock(base, size, builder);
}
