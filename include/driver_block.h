// DriverBlock: the named shared-memory block in which the compiler driver hands a
// compilation to the front end. A packed little-endian byte layout:
//   0     OptionRecord, the options in force
//   116   OptionRecord, the options given explicitly
//   232   DriverFileNames, 11 slots of 262 bytes
//   3114  five DriverStrings (u32 length n including the NUL, n bytes; n = 0: none)
//         u32 count of CommandLineMacro entries, each: u32 L, L+1 bytes name,
//             u32 V, V+1 bytes value, 1 byte kind ('D' defines)
//         u32 count of driver messages, each: 11 bytes identifier, u16 k,
//             k insert parts of u32 m and m bytes (text and NUL)
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "option_record.h"

inline constexpr size_t fileNameSlotSize = 262;
inline constexpr size_t fileNameSlotCount = 11;
inline constexpr size_t driverStringCount = 5;
inline constexpr size_t driverMessageIdSize = 11;

enum FileNameSlot : uint8_t {
  FN_SOURCE, FN_UNUSED, FN_OBJECT, FN_LISTING, FN_CODE_STREAM, FN_SYMBOL_STREAM,
  FN_DATA_STREAM, FN_ASM_LISTING, FN_MAP, FN_PREPROCESSED, FN_EXECUTABLE,
};

// The strings in block order.
enum DriverStringIndex : uint8_t {
  DS_LISTING_TITLE, DS_LISTING_SUBTITLE, DS_INFO_NAME, DS_INCLUDE_LIST, DS_OPTIONS_TEXT,
};

struct DriverFileNames {
  std::array<std::array<char, fileNameSlotSize>, fileNameSlotCount> slots{};
  const char* name(FileNameSlot s) const { return slots[s].data(); }
};
static_assert(sizeof(DriverFileNames) == fileNameSlotSize * fileNameSlotCount);

inline constexpr size_t DB_OPTIONS = 0;
inline constexpr size_t DB_EXPLICIT_OPTIONS = 116;
inline constexpr size_t DB_FILE_NAMES = 232;
inline constexpr size_t DB_STRINGS = 3114;
static_assert(DB_STRINGS == DB_FILE_NAMES + sizeof(DriverFileNames));

// Bounded cursor over a block's bytes: every read checks the block's size, and a read
// past the end leaves the cursor failed rather than touching memory beyond the block.
class DriverBlockReader {
 public:
  DriverBlockReader(const uint8_t* base, size_t size) : base_(base), size_(size) {}
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  size_t position() const { return pos_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  void seek(size_t pos) { pos_ = pos; if (pos > size_) ok_ = false; }
  // Returns the next n bytes and moves past them, or null once the block is overrun.
  const uint8_t* take(size_t n);
  uint32_t u32();
  uint16_t u16();
  uint8_t u8();

 private:
  const uint8_t* base_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The decoded contents, as the driver and the tests build them.
struct CommandLineMacroEntry {
  std::string name;
  std::string value;
  char kind = 'D';
};
struct DriverMessage {
  std::string id;  // such as "30 KJT0105"
  std::vector<std::string> inserts;
};
struct DriverBlockContents {
  OptionRecord options;
  OptionRecord explicitOptions;
  DriverFileNames fileNames;
  std::array<std::optional<std::string>, driverStringCount> strings;
  std::vector<CommandLineMacroEntry> macros;
  std::vector<DriverMessage> messages;

  void setFileName(FileNameSlot slot, const std::string& name);
};

// What a walk of the block hands over, part by part in block order. Texts end at their
// NUL or at their stored length, whichever comes first; the views point into the block.
class DriverBlockVisitor {
 public:
  virtual ~DriverBlockVisitor() = default;
  virtual void optionRecords(const OptionRecord& inForce, const OptionRecord& given) = 0;
  virtual void fileNames(const DriverFileNames& names) = 0;
  // text is empty and absent is true for a string the driver did not give.
  virtual void driverString(DriverStringIndex index, std::string_view text, bool absent) = 0;
  virtual void macroCount(uint32_t count) = 0;
  virtual void macro(std::string_view name, std::string_view value, char kind) = 0;
  // Asked once the macros are read: whether the message section is to be read at all.
  virtual bool wantsMessages() = 0;
  virtual void messageCount(uint32_t count) = 0;
  virtual void message(std::string_view id, std::span<const std::string_view> insertParts) = 0;
};

// The one walk of the block's layout. Every count and length is checked against the
// block's size before anything is taken; false when the block does not hold what it
// claims (the visitor may then have seen a part of it).
bool walkDriverBlock(const uint8_t* base, size_t size, DriverBlockVisitor& visitor);

std::vector<uint8_t> encodeDriverBlock(const DriverBlockContents& contents);
// Decodes a whole block; false when it does not hold what its counts claim.
bool decodeDriverBlock(const uint8_t* base, size_t size, DriverBlockContents& out);
