/*
 * Turns the type statements of the W-code stream into rows of one table and later writes those
 * rows as $$TYPES records in either the HLL or the CV layout. The statement handlers only fill
 * rows and chain members or constants to the open aggregate. An ENDP of phase 1 or lower then
 * numbers everything and builds the records in exactly that numbering order, since records refer
 * to each other by index. Finished bytes collect in a staging buffer, except for member and
 * constant lists, which are written directly after a flush. The shared state is debugTypes, whose
 * table can move when it grows, so row references are short-lived.
 */
#include "output/debug_types.h"

#include <algorithm>
#include <cstdlib>

#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/wcode_node.h"
#include "output/debug_segment_data.h"
#include "wcode_format.h"

DebugTypeState debugTypes;

namespace {

constexpr int32_t rowGrowth = 512;
// Row numbers come from the stream; a number this high names no row of a real unit.
constexpr int32_t maxRowNumber = 1 << 20;
// Tested after a record is appended, so it is a trigger for flushing and not a cap on the buffer.
constexpr size_t stagedLimit = 732;
constexpr size_t listPiece = 1020;
constexpr size_t maxNameLength = 255;
constexpr uint8_t LEAF_NAME = 0x82, LEAF_INDEX = 0x83, LEAF_U16 = 0x85, LEAF_U32 = 0x86,
                  LEAF_I8 = 0x88, LEAF_I16 = 0x89, LEAF_I32 = 0x8A;

// The reference points into a vector: a later call with a number beyond the table grows it and
// leaves earlier references dangling.
DebugTypeRow& row(int32_t number) {
  if (number < 0 || number > maxRowNumber) debugInternalError(__LINE__);
  if (size_t(number) >= debugTypes.rows.size()) growDebugTypeTable(number);
  return debugTypes.rows[size_t(number)];
}

// Fields not set here keep what the row held before. The low bit of defined separates a defined
// row from one that exists only because the table grew over it.
DebugTypeRow& defineRow(int32_t number, DebugRowKind kind) {
  DebugTypeRow& r = row(number);
  r.typeNumber = number;
  r.kind = kind;
  r.defined |= 1;
  debugTypes.highestRow = std::max(debugTypes.highestRow, number);
  return r;
}

// For PRIM, FUNC, ARRY and ENUM the aux pointer slot carries an integer instead of an address.
int32_t fourthOperand(const WcodeNode* node) { return int32_t(reinterpret_cast<intptr_t>(node->aux)); }

// Rows keep this pointer and not a copy of the text, so the text must stay alive until the records
// are built.
const char* nodeText(const WcodeNode* node) { return static_cast<const char*>(node->aux); }

// A member or constant row, appended to the current aggregate's chain.
DebugTypeRow& newMemberRow(const WcodeNode* node, DebugRowKind kind) {
  DebugTypeState& d = debugTypes;
  if (d.currentAggregate == 0) debugInternalError(__LINE__);
  // Members are numbered above the announced type range, so the loops up to highestTypeNumber
  // never take them for types. With highestRow 20 and highestTypeNumber 40 the first member gets
  // row 41.
  int32_t number = std::max(d.highestRow, d.highestTypeNumber) + 1;
  DebugTypeRow& member = defineRow(number, kind);
  DebugTypeRow& aggregate = row(d.currentAggregate);  // after the growth above
  member.typeNumber = node->value1;
  // A member has no bounds, so lowBound holds its own row number; buildConstantList uses it to get
  // back to the row.
  member.lowBound = number;
  member.link = 0;
  member.name = nodeText(node);
  member.nameLength = int16_t(std::min<int32_t>(node->size, maxNameLength));
  // In an aggregate link is the head of the chain, in a member it is the next one, and 0 ends the
  // chain. lastMember saves walking the chain on each append.
  if (aggregate.link == 0) aggregate.link = number;
  else row(aggregate.lastMember).link = number;
  row(d.currentAggregate).lastMember = number;
  return row(number);
}

// An enumeration's base size and signedness from its bounds.
void sizeEnumeration(DebugTypeRow& r) {
  // The negation is done in 64 bits because the lowest int32_t has no positive counterpart in 32.
  auto magnitude = [](int32_t v) { return v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v); };
  // The low bound counts only when negative. Bounds 0 to 200 give 1 unsigned byte; bounds -1 to
  // 200 give magnitude 200, which is not below 0x80, and so 2 signed bytes.
  uint32_t m = std::max(magnitude(r.highBound), magnitude(std::min(r.lowBound, 0)));
  if (r.lowBound < 0) {
    r.size = m < 0x80 ? 1 : m < 0x8000 ? 2 : 4;
    r.dataType = WDT_SIGNED;
  } else {
    r.size = m < 0x100 ? 1 : m < 0x10000 ? 2 : 4;
    r.dataType = WDT_UNSIGNED;
  }
}

uint16_t primitiveIndex(int32_t dataType, int32_t size) {
  struct Sized {
    int32_t size;
    uint16_t index;
  };
  static constexpr Sized integers[] = {{1, 0x80}, {2, 0x81}, {4, 0x82}};
  static constexpr Sized floats[] = {{4, 0x88}, {8, 0x89}, {10, 0x8A}, {16, 0x8A}};
  // The unsigned indexes lie 4 above the signed ones: an unsigned integer of 2 bytes gets 0x81 + 4
  // = 0x85. A size missing from the table is an internal error.
  auto find = [&](const auto& table, uint16_t add) -> uint16_t {
    for (const Sized& s : table)
      if (s.size == size) return uint16_t(s.index + add);
    debugInternalError(__LINE__);
  };
  switch (dataType) {
    case WDT_SIGNED: return find(integers, 0);
    case WDT_UNSIGNED: return find(integers, 4);
    case WDT_FLOATING: return find(floats, 0);
    case WDT_VOID: return 0x97;
    default: debugInternalError(__LINE__);
  }
}

// Each index taken must be matched by one record written in the same order; a skipped or extra
// record would shift the meaning of all later indexes.
int32_t takeIndex() {
  if (debugTypes.nextIndex > maxDebugTypeIndex) debugInternalError(__LINE__);
  return debugTypes.nextIndex++;
}

// ---- Record bytes ------------------------------------------------------------------

class Record {
 public:
  // The two zero bytes are the length, which done() fills in once the record is complete.
  explicit Record(uint8_t type) : bytes_{0x01, 0, 0, type} {}
  Record& u8(uint32_t v) { bytes_.push_back(uint8_t(v)); return *this; }
  Record& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Record& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  Record& index(uint32_t v) { return u8(LEAF_INDEX).u16(v); }
  Record& name(const char* text, int32_t length) {
    // A null text or a negative length gives an empty name, and the cap keeps the length within
    // its single byte.
    size_t n = text ? std::min<size_t>(size_t(std::max(length, 0)), maxNameLength) : 0;
    u8(LEAF_NAME).u8(uint32_t(n));
    bytes_.insert(bytes_.end(), text, text + n);
    return *this;
  }
  Record& name(const DebugTypeRow& r) { return name(r.name, r.nameLength); }
  // Below 128 one byte; up to 0xFFFF a 16-bit leaf; else a 32-bit one (signed compares).
  Record& number(int64_t v) {
    if (v < 128) return u8(uint32_t(v));
    // 300 becomes the bytes 0x85, 0x2C, 0x01.
    if (v <= 0xFFFF) return u8(LEAF_U16).u16(uint32_t(v));
    return u8(LEAF_U32).u32(uint32_t(v));
  }
  // The length field: everything after it.
  const std::vector<uint8_t>& done() {
    // Leaves out the leading byte and the length field but counts the type byte, so a record
    // without fields has length 1.
    size_t length = bytes_.size() - 3;
    if (length > 0xFFFF) debugInternalError(__LINE__);
    bytes_[1] = uint8_t(length), bytes_[2] = uint8_t(length >> 8);
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

void writeOut(const uint8_t* bytes, size_t length) {
  if (objectFileRequested() && length) writeTypesData(bytes, uint32_t(length));
}

void stage(Record& record) {
  const std::vector<uint8_t>& bytes = record.done();
  std::vector<uint8_t>& staged = debugTypes.staged;
  staged.insert(staged.end(), bytes.begin(), bytes.end());
  // The whole record is in the buffer before the test, so a staged record is never split: 700
  // bytes waiting plus a record of 50 go out together as 750.
  if (staged.size() > stagedLimit) flushDebugTypes();
}

// A list record goes straight to $$TYPES, in pieces, behind what is staged.
void writeList(Record& record) {
  // The staged records have lower indexes than this list and must reach the segment before it.
  flushDebugTypes();
  const std::vector<uint8_t>& bytes = record.done();
  // A list of 2500 bytes goes out as 1020, 1020 and 460; only the first piece carries the record
  // header.
  for (size_t at = 0; at < bytes.size(); at += listPiece)
    writeOut(bytes.data() + at, std::min(listPiece, bytes.size() - at));
}

int64_t arraySize(DebugTypeRow& r) {
  // Bounds 0 to 9 over elements of 4 bytes give 40. The result is stored in the row because an
  // outer array reads it through its own link, so an inner array has to be built before the outer
  // one.
  int64_t size = (int64_t(r.highBound) - r.lowBound + 1) * row(r.link).size;
  r.size = int32_t(uint32_t(uint64_t(size)));
  return r.size;
}

bool isBitField(const DebugTypeRow& member) { return (member.attributes & MEMBER_BIT_FIELD) != 0; }

// The member rows of an aggregate, in chain order (a chain that loops is bad input).
template <typename Visit>
void forEachMember(const DebugTypeRow& aggregate, Visit visit) {
  size_t steps = 0;
  for (int32_t m = aggregate.link; m != 0; m = row(m).link) {
    if (++steps > debugTypes.rows.size()) debugInternalError(__LINE__);
    visit(row(m));
  }
}

// Holding r across the debugTypeIndex calls works because the handlers already made room for the
// linked rows, so the table does not grow here.
void buildHllRecord(int32_t number) {
  DebugTypeRow& r = row(number);
  switch (r.kind) {
    case ROW_ARRY: {
      Record rec(0x78);
      int64_t size = arraySize(r);
      rec.u8(0).u32(uint32_t(size)).index(0).index(debugTypeIndex(r.link)).name(r);
      return stage(rec);
    }
    case ROW_REC: {
      Record rec(0x79);
      // The type list, at listIndex + 1, is named before the name list at listIndex, although the
      // name list is written first.
      rec.u8(0).u32(uint32_t(r.size)).u16(uint32_t(r.count)).index(uint32_t(r.listIndex + 1));
      rec.index(uint32_t(r.listIndex)).name(r);
      return stage(rec);
    }
    case ROW_PTR: {
      Record rec(0x7A);
      rec.u8(1).index(debugTypeIndex(r.link));
      return stage(rec);
    }
    case ROW_ENUM: {
      Record rec(0x7B);
      rec.u8(0).index(primitiveIndex(r.dataType, r.size)).index(uint32_t(r.listIndex));
      rec.u8(LEAF_I32).u32(uint32_t(r.lowBound)).u8(LEAF_I32).u32(uint32_t(r.highBound)).name(r);
      return stage(rec);
    }
    case ROW_TDEF: {
      Record rec(0x5D);
      rec.u8(0).index(debugTypeIndex(r.link)).name(r);
      return stage(rec);
    }
    case ROW_FUNC: {
      Record rec(0x54);
      rec.u8(5).u16(0).u16(0).index(debugTypeIndex(r.link)).index(0);
      return stage(rec);
    }
    default: debugInternalError(__LINE__);
  }
}

void buildCvRecord(int32_t number) {
  DebugTypeRow& r = row(number);
  switch (r.kind) {
    case ROW_ARRY: {
      Record rec(0x78);
      int64_t size = arraySize(r);
      // This layout gives sizes in bits: an array of 40 bytes is written as 320, which takes the
      // 16-bit leaf.
      rec.number(size * 8).index(debugTypeIndex(r.link));
      return stage(rec);
    }
    case ROW_REC: {
      Record rec(0x79);
      rec.number(int64_t(r.size) * 8).number(r.count).index(uint32_t(r.listIndex + 1));
      rec.index(uint32_t(r.listIndex)).name(r);
      return stage(rec);
    }
    case ROW_PTR: {
      Record rec(0x7A);
      rec.u8(0x74).index(debugTypeIndex(r.link));
      return stage(rec);
    }
    case ROW_FUNC: {
      Record rec(0x75);
      rec.u8(0x80).index(debugTypeIndex(r.link)).u8(0x63).u8(0).index(0);
      return stage(rec);
    }
    case ROW_ENUM:
    case ROW_TDEF: {
      // The row was given an index, so a record must fill its place even though references bypass
      // it: debugTypeIndex follows a typedef to its target and turns an enumeration into a signed
      // integer.
      Record rec(0x80);
      return stage(rec);
    }
    default: debugInternalError(__LINE__);
  }
}

// Writes the name list, the type list and then the bit field records, the order in which
// numberRows took their indexes. Both lists are filled in one walk so that their entries
// correspond by position.
void buildMemberLists(const DebugTypeRow& aggregate) {
  bool cv = debugTypes.cvStyle;
  Record names(0x7F), types(0x7F);
  if (!cv) names.u8(2), types.u8(1);
  forEachMember(aggregate, [&](const DebugTypeRow& m) {
    names.name(m);
    if (cv) names.u8(LEAF_I16).u16(uint32_t(m.value));
    else names.u8(LEAF_U32).u32(uint32_t(m.value));
    bool bitField = !cv && isBitField(m);
    // A bit field refers to its own 0x5C record, written below, and that record takes the
    // signedness from the member's declared type.
    types.index(bitField ? uint32_t(m.bitFieldIndex) : debugTypeIndex(m.typeNumber));
  });
  writeList(names);
  writeList(types);
  // numberRows takes no bit field indexes in this style, so writing such records would put the
  // later indexes out of step.
  if (cv) return;
  forEachMember(aggregate, [&](const DebugTypeRow& m) {
    if (!isBitField(m)) return;
    Record field(0x5C);
    // The two low bytes of count are stored separately: 0x0305 gives 3 here and 5 after the leaf.
    field.u8(row(m.typeNumber).dataType == WDT_SIGNED ? 0x00 : 0x08).u8(uint32_t(m.count) >> 8 & 0xFF);
    field.u8(LEAF_I8).u8(uint32_t(m.count) & 0xFF);
    stage(field);
  });
}

void buildConstantList(const DebugTypeRow& enumeration) {
  // numberRows takes a list index for an enumeration in both styles, so the place is filled here
  // too.
  if (debugTypes.cvStyle) {
    Record placeholder(0x80);
    return stage(placeholder);
  }
  Record constants(0x7F);
  constants.u8(3);
  forEachMember(enumeration, [&](const DebugTypeRow& c) {
    constants.name(c).u8(LEAF_I32).u32(uint32_t(c.value));
  });
  writeList(constants);
  forEachMember(enumeration, [](const DebugTypeRow& c) { row(c.lowBound).kind = ROW_ECON_WRITTEN; });
}

bool isTypeRow(int32_t number) { return row(number).defined & 1; }

// Indexes in the order in which the records will be written: the type records, then the
// lists of every record and enumeration (an aggregate without members still gets its
// lists, so that its record never names row 0).
void numberRows() {
  DebugTypeState& d = debugTypes;
  for (int32_t n = 0; n <= d.highestTypeNumber; ++n) {
    if (!isTypeRow(n)) continue;
    DebugTypeRow& r = row(n);
    // A pointer directly to a primitive needs no record, because its index is computed from the
    // target's. A pointer to such a pointer fails the test, since its target has ROW_POINTER set,
    // and keeps a record of its own.
    if (r.kind == ROW_PTR && (row(r.link).typeFlags & (ROW_PRIMITIVE | ROW_POINTER)) == ROW_PRIMITIVE)
      row(n).typeFlags |= ROW_PRIMITIVE;
    if (!(row(n).typeFlags & ROW_PRIMITIVE)) d.indexes[size_t(n)] = takeIndex();
  }
  for (int32_t n = 0; n <= d.highestTypeNumber; ++n) {
    if (!isTypeRow(n)) continue;
    if (row(n).kind == ROW_REC) {
      // Two consecutive indexes, for the name list and the type list; only the first is
      // remembered.
      row(n).listIndex = takeIndex();
      takeIndex();
      if (!d.cvStyle)
        forEachMember(row(n), [](DebugTypeRow& m) {
          if (isBitField(m)) m.bitFieldIndex = takeIndex();
        });
    } else if (row(n).kind == ROW_ENUM) {
      row(n).listIndex = takeIndex();
    }
  }
}

// Lives outside debugTypes, so resetDebugTypes has to clear it separately.
bool typesBuilt = false;

void buildTypeRecords() {
  // More than one ENDP can have a phase of 1 or lower; a second pass would take new indexes and
  // write the records again.
  if (typesBuilt) return;
  typesBuilt = true;
  // All indexes must be known before the first record is built, since a type may refer to one with
  // a higher number.
  numberRows();
  DebugTypeState& d = debugTypes;
  // The condition and the ascending order must stay the same as in numberRows.
  for (int32_t n = 0; n <= d.highestTypeNumber; ++n)
    if (isTypeRow(n) && !(row(n).typeFlags & ROW_PRIMITIVE)) d.cvStyle ? buildCvRecord(n) : buildHllRecord(n);
  for (int32_t n = 0; n <= d.highestTypeNumber; ++n) {
    if (!isTypeRow(n)) continue;
    if (row(n).kind == ROW_REC) buildMemberLists(row(n));
    else if (row(n).kind == ROW_ENUM) buildConstantList(row(n));
  }
}

}  // namespace

// Callers depend on this not returning: several value-returning functions end in a call to it.
void debugInternalError(int32_t line) {
  reportMessage(MOD_QWDEBUG, msg::KJT4005, line, 0);
  backEndExit(16);
}

void initDebugInfo() {
  DebugTypeState& d = debugTypes;
  // Read again on every call, while the table is set up only on the first.
  d.cvStyle = optionValues[OPTION_DEBUG_INFO] == 2;
  if (d.active) return;
  d.active = true;
  growDebugTypeTable(0);
}

void growDebugTypeTable(int32_t number) {
  if (number < 0 || number > maxRowNumber) debugInternalError(__LINE__);
  // Rounds up to a multiple of 512 with a few rows to spare: 508 gives 512 rows, 509 gives 1024.
  // The table never shrinks, and indexes grows along with rows because both are subscripted by row
  // number.
  size_t capacity = size_t((number + 4 + rowGrowth - 1) / rowGrowth * rowGrowth);
  if (capacity <= debugTypes.rows.size()) return;
  debugTypes.rows.resize(capacity, DebugTypeRow{});
  debugTypes.indexes.resize(capacity, 0);
}

void noteDebugTypeRange(WcodeNode* def) {
  switch (def->value1) {
    case 11: return;
    case 12:
      debugTypes.rangeFirst = def->value2;
      // Bounds the numbering and building loops and is the floor for member row numbers, so it has
      // to be set before the first member arrives; otherwise a member could land inside the type
      // range.
      debugTypes.highestTypeNumber = def->value3;
      if (def->value3 < 0 || def->value3 > maxRowNumber) debugInternalError(__LINE__);
      return;
    case 13:
      debugTypes.blockRange[0] = def->value2, debugTypes.blockRange[1] = def->value3;
      return;
    default: debugInternalError(__LINE__);
  }
}

// Needs numberRows to have run for types that are not primitive. The step limit ends a cycle of
// typedefs, which only the CV style follows.
uint16_t debugTypeIndex(int32_t number) {
  for (size_t steps = 0; steps <= debugTypes.rows.size(); ++steps) {
    const DebugTypeRow& r = row(number);
    if (r.typeFlags & ROW_PRIMITIVE) {
      if (r.typeFlags & ROW_POINTER) {
        const DebugTypeRow& target = row(r.link);
        // The pointer form lies 0x20 above the target: a signed integer of 4 bytes is 0x82, a
        // pointer to it 0xA2.
        return uint16_t(primitiveIndex(target.dataType, target.size) + 0x20);
      }
      return primitiveIndex(r.dataType, r.size);
    }
    if (debugTypes.cvStyle && r.kind == ROW_TDEF && r.link) {
      number = r.link;
      continue;
    }
    if (debugTypes.cvStyle && r.kind == ROW_ENUM) return primitiveIndex(WDT_SIGNED, r.size);
    int32_t index = debugTypes.indexes[size_t(number)];
    // Zero means that no index was taken, either because the row was never defined or because
    // numbering has not happened yet.
    if (index == 0) debugInternalError(__LINE__);
    return uint16_t(index);
  }
  debugInternalError(__LINE__);  // typedefs that name each other
}

void* debugPrim(WcodeNode* node) {
  DebugTypeRow& r = defineRow(node->value1, ROW_PRIM);
  r.dataType = int16_t(node->value2);
  r.primExtra = int16_t(node->value3);
  r.size = fourthOperand(node);
  r.typeFlags = ROW_PRIMITIVE;
  return nullptr;
}

void* debugPtr(WcodeNode* node) {
  // Makes room for the target before r is taken; growing the table afterwards would leave r
  // dangling.
  row(node->value2);
  DebugTypeRow& r = defineRow(node->value1, ROW_PTR);
  r.link = node->value2;
  r.dataType = WDT_POINTER;
  r.size = 4;
  r.typeFlags = ROW_POINTER;
  return nullptr;
}

void* debugFunc(WcodeNode* node) {
  row(node->value2);
  DebugTypeRow& r = defineRow(node->value1, ROW_FUNC);
  r.link = node->value2;
  r.attributes = fourthOperand(node);
  r.highBound = 0;
  r.typeFlags = ROW_FUNCTION;
  return nullptr;
}

// The size is not computed here but in arraySize, when the records are built.
void* debugArry(WcodeNode* node) {
  row(node->value2);
  DebugTypeRow& r = defineRow(node->value1, ROW_ARRY);
  r.link = node->value2;
  r.attributes = 0;
  r.lowBound = node->value3;
  r.highBound = fourthOperand(node);
  return nullptr;
}

// Opens the aggregate: the RMEM rows that follow are chained to it, and a TAG in this phase names
// it, until ENDR closes it.
void* debugRec(WcodeNode* node) {
  debugTypes.memberCount = 0;
  debugTypes.currentAggregate = node->value1;
  DebugTypeRow& r = defineRow(node->value1, ROW_REC);
  r.size = node->value2;
  r.attributes = node->value3;
  return nullptr;
}

void* debugVrec(WcodeNode* node) { return debugRec(node); }

void* debugEndr(WcodeNode*) {
  DebugTypeState& d = debugTypes;
  // The count is known only now, after the RMEM statements have been counted; an enumeration gets
  // its count from its own statement.
  if (d.currentAggregate) row(d.currentAggregate).count = d.memberCount;
  d.currentAggregate = 0;
  d.memberCount = 0;
  return nullptr;
}

void* debugEnum(WcodeNode* node) {
  // Nothing closes an enumeration explicitly; it stays current until another statement replaces it
  // or an ENDR clears it.
  debugTypes.currentAggregate = node->value1;
  DebugTypeRow& r = defineRow(node->value1, ROW_ENUM);
  r.count = node->value2;
  r.lowBound = node->value3;
  r.highBound = fourthOperand(node);
  sizeEnumeration(r);
  return nullptr;
}

void* debugEcon(WcodeNode* node) {
  newMemberRow(node, ROW_ECON).value = node->value3;
  return nullptr;
}

void* debugRmem(WcodeNode* node) {
  ++debugTypes.memberCount;
  DebugTypeRow& m = newMemberRow(node, ROW_RMEM);
  m.attributes = node->value2;
  m.value = node->value3;
  m.count = node->value4;
  return nullptr;
}

void* debugTdef(WcodeNode* node) {
  // A typedef takes no members, but being current lets a following TAG give it its name.
  debugTypes.currentAggregate = node->value1;
  // Copied as a value, because defineRow may move the table.
  int32_t targetSize = row(node->value2).size;
  DebugTypeRow& r = defineRow(node->value1, ROW_TDEF);
  r.link = node->value2;
  r.size = targetSize;
  return nullptr;
}

void* debugEndp(WcodeNode* node) {
  // The symbol handlers read this phase too: from 1 on a TAG writes a symbol record instead of
  // naming a row, and after 2 a file-scope TEST is no longer written at once.
  debugTypes.debugPhase = node->value1;
  if (node->value1 <= 1) buildTypeRecords();
  return nullptr;
}

void nameCurrentAggregate(const char* name, int32_t length) {
  DebugTypeRow& r = row(debugTypes.currentAggregate);
  r.name = name;
  r.nameLength = int16_t(name ? std::min<int32_t>(length, maxNameLength) : 0);
}

void flushDebugTypes() {
  std::vector<uint8_t>& staged = debugTypes.staged;
  writeOut(staged.data(), staged.size());
  // Cleared even when no object file is requested, so the buffer does not pile up.
  staged.clear();
}

void resetDebugTypes() {
  debugTypes = DebugTypeState{};
  typesBuilt = false;
}
