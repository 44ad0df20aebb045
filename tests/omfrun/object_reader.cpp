// Reads the records of an object module: names, segments, groups, publics, externals,
// commons, data and their fixups. Every field is read through a bounded cursor, so a
// garbled or cut file ends in a LoadError, never in a stray read.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "object_image.h"
#include "omf_record_types.h"

namespace {

// Readers compare a length with this before adding to it, which keeps the 32-bit offsets in a
// combined segment from wrapping. It also caps the size of a common.
constexpr uint32_t segmentLimit = 16u << 20;  // no segment of a test object is larger
constexpr uint64_t imageLimit = 64u << 20;    // nor all of them together
// Depth counts from 0 for a top-level block, so 17 levels are read and an 18th throws.
constexpr int nestingLimit = 16;              // of iterated data blocks

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The contents of one record, read front to back.
class Cursor {
 public:
  // The cursor borrows the bytes, which must outlive it. The size leaves out the record's checksum
  // byte, so atEnd() means that the contents proper are used up.
  Cursor(const uint8_t* data, size_t size, bool wide) : data_(data), size_(size), wide_(wide) {}
  bool atEnd() const { return pos_ == size_; }
  size_t remaining() const { return size_ - pos_; }
  size_t position() const { return pos_; }
  // Unchecked: pos must be a value that position() gave. Beyond size_ the subtraction in need()
  // would wrap and let reads through.
  void seek(size_t pos) { pos_ = pos; }
  bool wide() const { return wide_; }

  uint8_t byte() {
    need(1);
    return data_[pos_++];
  }
  uint32_t word() { return byte() | uint32_t(byte()) << 8; }
  uint32_t dword() { return word() | word() << 16; }
  // An offset or length: 4 bytes in the 32-bit record forms, 2 in the others.
  uint32_t number() { return wide_ ? dword() : word(); }
  // Unlike the other numbers, a two-byte index has its high part first: 0x05 gives 5, while 0x81
  // 0x02 gives 0x102. The value 0 is passed on, and the caller decides whether it is allowed.
  uint32_t index() {
    uint32_t first = byte();
    return first & 0x80 ? (first & 0x7F) << 8 | byte() : first;
  }
  std::string name() {
    size_t length = byte();
    need(length);
    std::string text(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return text;
  }
  // Returns a pointer into the record, not a copy, so it is good only as long as the record's
  // buffer. A count of 0 is accepted even at the end.
  const uint8_t* bytes(size_t count) {
    need(count);
    const uint8_t* start = data_ + pos_;
    pos_ += count;
    return start;
  }

 private:
  // Compares with what is left instead of computing pos_ + count, which could wrap for a huge
  // count. This relies on pos_ never passing size_.
  void need(size_t count) const {
    if (count > size_ - pos_) throw LoadError("record contents end too early");
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool wide_;
};

// Ties a module's own segment number to its piece of a combined segment. The base stays right when
// later pieces are appended, because pieces are added at the end and not moved.
struct ModuleSegment {
  size_t combined = 0;
  uint32_t base = 0;  // of this module's piece in the combined segment
  uint32_t length = 0;
};

// One contiguous run of an iterated record's contents, with every place it was copied to.
struct IteratedLeaf {
  // Counted from the first block of the record, after the segment index and offset. With a 4-byte
  // repeat count, a 2-byte block count and a length byte in front, the first content byte is at 7.
  uint32_t recordOffset = 0;
  uint32_t length = 0;
  // The values count from the start of the expanded data; fieldPlaces adds the record's own offset
  // to reach the module segment.
  std::vector<uint32_t> copies;  // offsets in the module segment
};

// The data record that the next fixups refer to.
struct LastData {
  // Stays false until a data record has been stored; a fixup that needs a field before then is
  // refused.
  bool present = false;
  size_t segment = 0;  // module segment index, 1-based
  uint32_t offset = 0;
  // The bound for fixups in enumerated data. For iterated data fieldPlaces goes by the leaves
  // instead.
  uint32_t length = 0;
  bool iterated = false;
  std::vector<IteratedLeaf> leaves;
};

// A frame or target that later fixups name by a slot number from 0 to 3. Defining a slot again
// replaces it, and it stays in force across records until then.
struct Thread {
  bool defined = false;
  uint8_t method = 0;
  uint32_t datum = 0;
};

// Turns the records of one module into additions to an image shared by all objects. Names,
// segments, groups and externals are numbered by order of arrival, so records must come in file
// order. Data records write bytes at once and leave their place in last_; the fixups after them
// become PendingFixup entries that no longer depend on module numbering. A LoadError can leave the
// image partly extended.
class ModuleReader {
 public:
  ModuleReader(const std::string& file, ObjectImage& image) : file_(file), image_(image) {}
  // Reads one record; false after the module end.
  bool record(uint8_t type, Cursor& in);

 private:
  void readComment(Cursor& in);
  void readNames(Cursor& in);
  void readSegment(Cursor& in);
  void readGroup(Cursor& in);
  void readPublics(Cursor& in);
  void readExternals(Cursor& in);
  void readCommons(Cursor& in);
  void readEnumeratedData(Cursor& in);
  void readIteratedData(Cursor& in);
  void readFixups(Cursor& in);
  void readThread(uint8_t head, Cursor& in);
  void readFixup(uint8_t head, Cursor& in);
  bool inDebugTable(uint32_t segment) const;
  void checkFrame(uint8_t method, uint32_t datum);
  void setFrame(PendingFixup& fixup, uint8_t method, uint32_t datum);
  PendingFixup target(uint8_t method, uint32_t datum, uint32_t displacement);
  std::vector<uint32_t> fieldPlaces(uint32_t recordOffset, uint32_t width);

  const std::string& nameAt(uint32_t index) const;
  const ModuleSegment& segmentAt(uint32_t index) const;
  uint8_t* dataAt(size_t segment, uint32_t offset, uint32_t count);
  // Externals and commons share this one list, so the order of both record kinds together decides
  // which name an external index means.
  void addExternal(const std::string& name) { externals_.push_back(name); }

  std::string file_;
  ObjectImage& image_;
  std::vector<std::string> names_;
  std::vector<ModuleSegment> segments_;
  std::vector<std::string> groups_;
  std::vector<std::string> externals_;
  LastData last_;
  Thread frameThreads_[4];
  Thread targetThreads_[4];
};

const std::string& ModuleReader::nameAt(uint32_t index) const {
  // Indexes start at 1. The returned reference is good until the next names record makes names_
  // grow.
  if (index == 0 || index > names_.size()) throw LoadError("name index " + std::to_string(index) + " is not defined");
  return names_[index - 1];
}

const ModuleSegment& ModuleReader::segmentAt(uint32_t index) const {
  if (index == 0 || index > segments_.size())
    throw LoadError("segment index " + std::to_string(index) + " is not defined");
  return segments_[index - 1];
}

// The pointer is for immediate use: adding a piece to the same combined segment may move its
// bytes.
uint8_t* ModuleReader::dataAt(size_t segment, uint32_t offset, uint32_t count) {
  const ModuleSegment& s = segmentAt(uint32_t(segment));
  // Testing the offset first keeps the subtraction from wrapping. In a 16-byte segment, 4 bytes at
  // 12 pass, while 4 bytes at 13 exceed the 3 left and throw.
  if (offset > s.length || count > s.length - offset)
    throw LoadError("data at " + hex(offset) + " runs past the end of its segment");
  return image_.segments[s.combined].bytes.data() + s.base + offset;
}

bool ModuleReader::record(uint8_t type, Cursor& in) {
  // The low bit tells the 32-bit form from the 16-bit one, so both share a case; the cursor
  // already knows the width.
  switch (type & 0xFE) {
    case RECORD_THEADR: in.name(); break;
    case RECORD_COMENT: readComment(in); return true;
    case RECORD_LINNUM: return true;  // nothing in them changes what is loaded
    case RECORD_LNAMES: readNames(in); break;
    case RECORD_SEGDEF: readSegment(in); break;
    case RECORD_GRPDEF: readGroup(in); break;
    case RECORD_PUBDEF: readPublics(in); break;
    case RECORD_EXTDEF: readExternals(in); break;
    case RECORD_COMDEF: readCommons(in); break;
    case RECORD_LEDATA: readEnumeratedData(in); break;
    case RECORD_LIDATA: readIteratedData(in); break;
    case RECORD_FIXUPP: readFixups(in); break;
    // The contents of the module end are not read, so a start address in it has no effect.
    case RECORD_MODEND: return false;
    default: throw LoadError("unknown record type " + hex(type));
  }
  // Records that leave the switch by break must be used up exactly. Left-over bytes mean that the
  // fields were read with wrong widths or that the length is wrong. Comments and line numbers
  // return earlier because they may be left unread.
  if (!in.atEnd()) throw LoadError("record length does not match its contents");
  return true;
}

// A default-library comment (class 0x9F) names a library the object needs; the
// other comments change nothing that is loaded.
void ModuleReader::readComment(Cursor& in) {
  // A comment too short to have a class is passed over, not refused.
  if (in.remaining() < 2) return;
  in.byte();  // attributes
  if (in.byte() != 0x9F) return;
  size_t length = in.remaining();
  std::string name(reinterpret_cast<const char*>(in.bytes(length)), length);
  auto& libraries = image_.defaultLibraries;
  if (std::find(libraries.begin(), libraries.end(), name) == libraries.end()) libraries.push_back(name);
}

void ModuleReader::readNames(Cursor& in) {
  while (!in.atEnd()) names_.push_back(in.name());
}

// The code must be below 8, which the caller gets by shifting a byte right by 5. A 0 in the table
// marks an alignment that is refused. For example, attributes 0xA9 give code 5 and an alignment of
// 4.
uint32_t alignmentOf(uint8_t code) {
  static const uint32_t table[8] = {0, 1, 2, 16, 256, 4, 4096, 0};
  return table[code];
}

void ModuleReader::readSegment(Cursor& in) {
  uint8_t attributes = in.byte();
  uint32_t alignment = alignmentOf(attributes >> 5);
  if (alignment == 0) throw LoadError("absolute or unknown segment alignment " + hex(attributes));
  uint32_t length = in.number();
  if (attributes & 0x02) throw LoadError("segment of 4 GB or 64 KB (big flag) is not loaded");
  const std::string& name = nameAt(in.index());
  const std::string& className = nameAt(in.index());
  // Read only to move past it, so the index is not checked.
  in.index();  // overlay name
  if (length > segmentLimit) throw LoadError("segment " + name + " is too large: " + hex(length));
  // The debug tables are never run, whatever their width.
  bool use16 = !(attributes & 0x01) && className != "DEBSYM" && className != "DEBTYP";

  // Pieces join by name and class alone; the combination bits in the attributes are not consulted.
  size_t combined = 0;
  while (combined < image_.segments.size() &&
         (image_.segments[combined].name != name || image_.segments[combined].className != className))
    ++combined;
  if (combined == image_.segments.size()) image_.segments.push_back(CombinedSegment{name, className, 1, {}, 0, use16});
  // Taken after the push_back, which may move the vector's elements and would leave an earlier
  // reference dangling.
  CombinedSegment& target = image_.segments[combined];
  if (target.use16 != use16) throw LoadError("segment " + name + " is 16-bit in one object and 32-bit in another");
  // The combined segment needs the strictest alignment of its pieces, since each base is aligned
  // only relative to its start.
  if (alignment > target.alignment) target.alignment = alignment;
  // Rounds the present end up to this piece's alignment: with 5 bytes there and an alignment of 4,
  // (5 + 3) / 4 * 4 = 8.
  uint32_t base = uint32_t((target.bytes.size() + alignment - 1) / alignment * alignment);
  if (base + uint64_t(length) > segmentLimit) throw LoadError("segment " + name + " is too large");
  // Counts the padding as well as the piece: 5 bytes grown by 16 at base 8 add 8 + 16 - 5 = 19.
  // Both limits are checked before the resize, so an excessive length does not get its memory.
  image_.segmentBytes += base + length - target.bytes.size();
  if (image_.segmentBytes > imageLimit) throw LoadError("the segments are too large together");
  // The new bytes are zero, so padding and places that no data record fills read as 0.
  target.bytes.resize(base + length);
  segments_.push_back({combined, base, length});
}

void ModuleReader::readGroup(Cursor& in) {
  // Only the group's name is kept, because checkFrame judges a group by it. The members are read
  // to check that their indexes are defined.
  groups_.push_back(nameAt(in.index()));
  while (!in.atEnd()) {
    if (in.byte() != 0xFF) throw LoadError("group component is not a segment index");
    segmentAt(in.index());
  }
}

void ModuleReader::readPublics(Cursor& in) {
  in.index();  // the base group says nothing in flat memory
  uint32_t segment = in.index();
  if (segment == 0) throw LoadError("absolute public names are not loaded");
  const ModuleSegment& s = segmentAt(segment);
  while (!in.atEnd()) {
    std::string name = in.name();
    uint32_t offset = in.number();
    in.index();  // type
    // An offset equal to the length is accepted: a label may stand just behind the last byte.
    if (offset > s.length) throw LoadError("public " + name + " lies beyond its segment");
    // The map spans all objects, so this also catches a name that two different objects define.
    if (!image_.publics.emplace(name, SymbolPlace{s.combined, s.base + offset}).second)
      throw LoadError("public " + name + " is defined twice");
  }
}

void ModuleReader::readExternals(Cursor& in) {
  while (!in.atEnd()) {
    addExternal(in.name());
    in.index();  // type
  }
}

// A common's length: one byte below 0x81, else a marker giving 2, 3 or 4 bytes.
uint32_t commonLength(Cursor& in) {
  uint8_t first = in.byte();
  switch (first) {
    case 0x81: return in.word();
    case 0x84: return in.word() | uint32_t(in.byte()) << 16;
    case 0x88: return in.dword();
    default:
      // A first byte of 0x80 is still a plain length, 128.
      if (first < 0x81) return first;
      throw LoadError("common length marker " + hex(first) + " is not valid");
  }
}

void ModuleReader::readCommons(Cursor& in) {
  while (!in.atEnd()) {
    std::string name = in.name();
    in.index();  // type
    uint8_t kind = in.byte();
    uint64_t size = 0;
    if (kind == 0x62) {
      size = commonLength(in);
    } else if (kind == 0x61) {
      uint64_t count = commonLength(in);
      // Here the size is a number of elements times the size of one. Two 32-bit factors fit a
      // 64-bit product, so the limit check sees the true size.
      size = count * commonLength(in);
    } else {
      throw LoadError("common " + name + " has data type " + hex(kind));
    }
    if (size > segmentLimit) throw LoadError("common " + name + " is too large");
    // A new name starts at 0 and the largest size wins: 4, 16 and 8 from three objects give 16. A
    // common of size 0 still gets its entry.
    uint32_t& known = image_.commons[name];
    if (size > known) known = uint32_t(size);
    // Gives the common its external index, by which fixups refer to it.
    addExternal(name);
  }
}

void ModuleReader::readEnumeratedData(Cursor& in) {
  uint32_t segment = in.index();
  uint32_t offset = in.number();
  // The record has no count of its own: the data is whatever follows the index and offset.
  uint32_t length = uint32_t(in.remaining());
  const uint8_t* data = in.bytes(length);
  std::copy(data, data + length, dataAt(segment, offset, length));
  // Replaces the whole state, so fixups from here on count from this record and leaves of an
  // earlier one are gone.
  last_ = {true, segment, offset, length, false, {}};
}

// Expands one block of iterated data into image; a repeat count of 0 still reads the
// block, and repeats that add nothing are not walked again.
void expandBlock(Cursor& in, size_t contentsStart, std::vector<uint8_t>& image,
                 std::vector<IteratedLeaf>& leaves, uint32_t limit, int depth, bool write) {
  if (depth > nestingLimit) throw LoadError("iterated data is nested too deeply");
  uint32_t repeat = in.number();
  uint32_t blocks = in.word();
  // No inner blocks means a leaf: a length byte and that many content bytes follow. Otherwise that
  // many blocks follow, each with its own repeat count.
  if (blocks == 0) {
    uint32_t length = in.byte();
    uint32_t recordOffset = uint32_t(in.position() - contentsStart);
    const uint8_t* content = in.bytes(length);
    // The content has been consumed by now, so the cursor stands behind the block even when
    // nothing is written.
    if (!write || repeat == 0 || length == 0) return;
    // The product needs 64 bits: 0xFFFFFFFF repeats of 4 bytes would wrap in 32. The test comes
    // before the first insert and keeps image.size() within limit, so the subtraction cannot wrap.
    if (uint64_t(repeat) * length > limit - image.size())
      throw LoadError("iterated data runs past the end of its segment");
    IteratedLeaf leaf{recordOffset, length, {}};
    for (uint32_t r = 0; r < repeat; ++r) {
      leaf.copies.push_back(uint32_t(image.size()));
      image.insert(image.end(), content, content + length);
    }
    leaves.push_back(std::move(leaf));
    return;
  }
  size_t blockStart = in.position();
  // Each round walks the same inner blocks again. Two rounds around a leaf of three 4-byte repeats
  // give 24 bytes and two leaves with the same record offset, with copies at 0, 4, 8 and at 12,
  // 16, 20.
  for (uint32_t r = 0; r < (repeat ? repeat : 1); ++r) {
    in.seek(blockStart);
    size_t before = image.size();
    for (uint32_t b = 0; b < blocks; ++b)
      expandBlock(in, contentsStart, image, leaves, limit, depth + 1, write && repeat);
    // The next round would add nothing either, so a huge repeat count around empty blocks ends
    // after one walk. The cursor is already behind the block.
    if (image.size() == before) break;
  }
}

void ModuleReader::readIteratedData(Cursor& in) {
  uint32_t segment = in.index();
  uint32_t offset = in.number();
  const ModuleSegment& s = segmentAt(segment);
  // Must come before s.length - offset below, which would otherwise wrap to a huge limit.
  if (offset > s.length) throw LoadError("data at " + hex(offset) + " lies beyond its segment");
  // Fixup offsets for this record count from here, in the unexpanded contents.
  size_t contentsStart = in.position();
  std::vector<uint8_t> expanded;
  std::vector<IteratedLeaf> leaves;
  while (!in.atEnd()) expandBlock(in, contentsStart, expanded, leaves, s.length - offset, 0, true);
  uint32_t length = uint32_t(expanded.size());
  std::copy(expanded.begin(), expanded.end(), dataAt(segment, offset, length));
  last_ = {true, segment, offset, uint32_t(in.position() - contentsStart), true, std::move(leaves)};
}

void ModuleReader::readFixups(Cursor& in) {
  while (!in.atEnd()) {
    uint8_t head = in.byte();
    // Bit 7 tells a fixup from a thread definition. One record may mix them, and a thread serves
    // the fixups that follow it.
    if (head & 0x80)
      readFixup(head, in);
    else
      readThread(head, in);
  }
}

// The datum that a frame or target method carries: an index, a frame number, or none.
uint32_t datumOf(uint8_t method, Cursor& in) {
  // A frame number is refused when it is used, but its two bytes must still be read here to keep
  // the cursor in step.
  if (method == 3) return in.word();
  return method < 3 ? in.index() : 0;
}

void ModuleReader::readThread(uint8_t head, Cursor& in) {
  if (head & 0x20) throw LoadError("fixup thread " + hex(head) + " is not valid");
  bool frame = head & 0x40;
  // For example, 0x45 has 0x40 set, so it defines a frame thread: method (0x45 >> 2) & 7 = 1, a
  // group, in slot 0x45 & 3 = 1. 0x01 defines target thread 1 with method 0, a segment.
  uint8_t method = (head >> 2) & 7;
  if (!frame) method &= 3;  // a target thread's method has two bits
  // The datum is stored unchecked; setFrame and target check it when a fixup uses the thread.
  Thread thread{true, method, datumOf(method, in)};
  (frame ? frameThreads_ : targetThreads_)[head & 3] = thread;
}

// A group frame must be one of the flat groups; the others name what the link
// finds flat or 16-bit.
void ModuleReader::checkFrame(uint8_t method, uint32_t datum) {
  if (method == 3 || method > 5) throw LoadError("frame method " + std::to_string(method) + " is not loaded");
  // Called only for the error it throws on an undefined index.
  if (method == 0) segmentAt(datum);
  if (method == 2 && (datum == 0 || datum > externals_.size()))
    throw LoadError("external index " + std::to_string(datum) + " is not defined");
  if (method != 1) return;
  if (datum == 0 || datum > groups_.size())
    throw LoadError("group index " + std::to_string(datum) + " is not defined");
  const std::string& group = groups_[datum - 1];
  if (group != "FLAT" && group != "DGROUP") throw LoadError("group " + group + " is not flat");
}

void ModuleReader::setFrame(PendingFixup& fixup, uint8_t method, uint32_t datum) {
  // Comes first because the cases below index externals_ without a check of their own.
  checkFrame(method, datum);
  switch (method) {
    case 0:
      fixup.frame = FrameKind::segment;
      // The image outlives this module's numbering, so the fixup keeps the index of the combined
      // segment.
      fixup.frameSegment = segmentAt(datum).combined;
      return;
    case 2:
      fixup.frame = FrameKind::external;
      fixup.frameExternal = externals_[datum - 1];
      return;
    case 4: fixup.frame = FrameKind::field; return;
    case 5: fixup.frame = FrameKind::target; return;
    // Only method 1, a flat group, gets here; checkFrame has refused 3 and those above 5.
    default: fixup.frame = FrameKind::flat; return;
  }
}

PendingFixup ModuleReader::target(uint8_t method, uint32_t datum, uint32_t displacement) {
  PendingFixup fixup;
  fixup.addend = displacement;
  fixup.file = file_;
  switch (method) {
    case 0: {
      const ModuleSegment& s = segmentAt(datum);
      fixup.kind = TargetKind::segment;
      fixup.segment = s.combined;
      // Makes the addend relative to the combined segment. Unsigned wrapping lets a negative
      // displacement work: 0xFFFFFFFC plus a base of 8 gives 4.
      fixup.addend += s.base;
      return fixup;
    }
    case 1:
      if (datum == 0 || datum > groups_.size())
        throw LoadError("group index " + std::to_string(datum) + " is not defined");
      checkFrame(1, datum);
      return fixup;  // a flat group starts at address 0
    case 2:
      if (datum == 0 || datum > externals_.size())
        throw LoadError("external index " + std::to_string(datum) + " is not defined");
      fixup.kind = TargetKind::external;
      fixup.external = externals_[datum - 1];
      return fixup;
    default:
      throw LoadError("fixup target by frame number is not loaded");
  }
}

// Where a field of width bytes at the record offset lies in the module segment: once
// in an enumerated record, at every copy in an iterated one.
std::vector<uint32_t> ModuleReader::fieldPlaces(uint32_t recordOffset, uint32_t width) {
  if (!last_.iterated) {
    // The whole field must fit: in 21 bytes of data a 4-byte field at 18 would end at 22 and is
    // refused.
    if (recordOffset + width > last_.length)
      throw LoadError("fixup at " + hex(recordOffset) + " lies outside its data record");
    return {last_.offset + recordOffset};
  }
  // A field must lie within the content of a single leaf. All leaves are searched, since outer
  // repeats produce several for the same record offset. A leaf at 7 with copies at 0, 4 and 8 puts
  // a field at record offset 7 in those three places.
  std::vector<uint32_t> places;
  for (const IteratedLeaf& leaf : last_.leaves)
    if (recordOffset >= leaf.recordOffset && recordOffset + width <= leaf.recordOffset + leaf.length)
      for (uint32_t copy : leaf.copies) places.push_back(last_.offset + copy + recordOffset - leaf.recordOffset);
  // Content repeated zero times leaves no leaf, so a fixup into it ends here too.
  if (places.empty()) throw LoadError("fixup at " + hex(recordOffset) + " lies outside the iterated contents");
  return places;
}

// The location types that are loaded, with their fields' forms and widths (5 and 13
// are the loader-resolved twins of 1 and 9).
struct LocationRow {
  uint8_t location;
  FieldForm form;
  uint32_t width;
};
// A pointer's width includes its 2-byte selector: 2 + 2 for far16 and 4 + 2 for far32.
constexpr LocationRow locationRows[] = {
    {1, FieldForm::offset16, 2}, {2, FieldForm::selector, 2}, {3, FieldForm::far16, 4},
    {5, FieldForm::offset16, 2}, {9, FieldForm::offset32, 4}, {11, FieldForm::far32, 6},
    {13, FieldForm::offset32, 4},
};

const LocationRow& locationRow(uint8_t location, bool selfRelative) {
  if (location == 0 || location == 4) throw LoadError("8-bit fixups are not loaded");
  for (const LocationRow& row : locationRows) {
    if (row.location != location) continue;
    // Self-relative arithmetic is accepted for plain offsets only.
    if (selfRelative && row.form != FieldForm::offset32 && row.form != FieldForm::offset16)
      throw LoadError("a self-relative pointer or selector fixup is not loaded");
    return row;
  }
  throw LoadError("unknown fixup location type " + std::to_string(location));
}

// The debug tables are a debugger's: the program never reads them, so their fixups
// (selectors among them) are read and not applied.
bool ModuleReader::inDebugTable(uint32_t segment) const {
  const std::string& className = image_.segments[segmentAt(segment).combined].className;
  return className == "DEBSYM" || className == "DEBTYP";
}

void ModuleReader::readFixup(uint8_t head, Cursor& in) {
  // The ten-bit offset has its top two bits in head. For the bytes 0xE4 0x07 0x9D the offset is 7,
  // 0x40 is set so the field is not self-relative, and the location is (0xE4 >> 2) & 15 = 9, a
  // 32-bit offset. 0x9D then names frame thread 1 and target thread 1 and says that no
  // displacement follows.
  uint32_t recordOffset = (head & 3u) << 8 | in.byte();
  bool selfRelative = !(head & 0x40);
  uint8_t location = (head >> 2) & 0x0F;
  uint8_t fixData = in.byte();

  // The same bits hold a method or, when 0x80 is set, a thread number; in that case the stored
  // thread replaces this value.
  Thread frame{true, uint8_t((fixData >> 4) & 7), 0};
  if (fixData & 0x80) {
    frame = frameThreads_[frame.method & 3];
    if (!frame.defined) throw LoadError("fixup names a frame thread that is not defined");
  } else {
    frame.datum = datumOf(frame.method, in);
  }
  // Likewise for the target, where 0x08 makes the two bits a thread number.
  Thread goal{true, uint8_t(fixData & 3), 0};
  if (fixData & 0x08) {
    goal = targetThreads_[fixData & 3];
    if (!goal.defined) throw LoadError("fixup names a target thread that is not defined");
  } else {
    goal.datum = datumOf(goal.method, in);
  }
  uint32_t displacement = fixData & 0x04 ? 0 : in.number();

  // Stands after the last field is read, so the cursor is at the next fixup, and before
  // locationRow, so location types that are refused elsewhere do no harm in a debug table.
  if (last_.present && inDebugTable(uint32_t(last_.segment))) return;
  const LocationRow& row = locationRow(location, selfRelative);
  if (!last_.present) throw LoadError("fixup without a data record before it");
  PendingFixup fixup = target(goal.method, goal.datum, displacement);
  setFrame(fixup, frame.method, frame.datum);
  fixup.selfRelative = selfRelative;
  fixup.form = row.form;
  const ModuleSegment& s = segmentAt(uint32_t(last_.segment));
  // Iterated data gives one pending fixup per copy, alike except for the field's place.
  for (uint32_t place : fieldPlaces(recordOffset, row.width)) {
    fixup.field = {s.combined, s.base + place};
    image_.fixups.push_back(fixup);
  }
}

}  // namespace

void readObjectBytes(const std::string& name, const std::vector<uint8_t>& bytes, ObjectImage& image) {
  ModuleReader module(name, image);
  size_t pos = 0;
  while (pos < bytes.size()) {
    std::string where = name + ": record at " + hex(uint32_t(pos));
    if (bytes.size() - pos < 3) throw LoadError(where + ": file ends inside a record header (truncated)");
    uint8_t type = bytes[pos];
    size_t length = bytes[pos + 1] | size_t(bytes[pos + 2]) << 8;
    // The length counts the checksum byte, so 0 is impossible, and length - 1 below would wrap.
    if (length == 0) throw LoadError(where + ": record length 0");
    if (length > bytes.size() - pos - 3) throw LoadError(where + ": record runs past the end of the file (truncated)");
    const uint8_t* record = bytes.data() + pos;
    uint8_t sum = 0;
    for (size_t i = 0; i < length + 3; ++i) sum = uint8_t(sum + record[i]);
    // A right checksum makes all bytes of the record add up to 0 modulo 256. A stored 0 means that
    // none was computed, and the sum is then ignored.
    if (record[length + 2] != 0 && sum != 0) throw LoadError(where + ": bad checksum");
    Cursor in(record + 3, length - 1, type & 1);
    pos += length + 3;
    try {
      // Bytes after the module end are not looked at.
      if (!module.record(type, in)) return;
    } catch (const LoadError& error) {
      // The readers know only their own record, so its file, position and type are added to the
      // message here.
      throw LoadError(where + " (type " + hex(type) + "): " + error.what());
    }
  }
  // Also reached by an empty file and by one cut exactly between two records.
  throw LoadError(name + ": no module end record (truncated)");
}

void readObjectFile(const std::string& path, ObjectImage& image) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw LoadError(path + ": cannot be opened");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  readObjectBytes(path, bytes, image);
}
