/*
 * Walks an object module record by record, appending a listing to one string and a line per fault
 * to another. Each record is framed first, then the table of record kinds picks a decoder, which
 * reads the fields in their stored order and adds names, segments, groups and externals to lists
 * that later records refer to by index. A fault inside a record is reported and the walk goes on;
 * only lost framing stops it. Code data is held back until the fixups that follow it have been
 * gathered, and debug data until the end, so both come out later than the record that carried
 * them.
 */
#include "omf_dump.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "code_listing.h"
#include "debug_tables.h"
#include "omf_fields.h"
#include "omf_record_types.h"

namespace {

// The result is cut at 159 characters. Names from the file can be longer, so callers join them on
// with quoted() instead of passing them through a pattern.
std::string format(const char* pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// A name between quotes, bytes outside printable ASCII as \xNN.
std::string quoted(std::string_view chars) {
  std::string text = "\"";
  for (unsigned char c : chars) {
    // The quote and the backslash are escaped too, so the closing quote and each \x stay
    // unambiguous: a"b comes out as "a\x22b".
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
      text += char(c);
    else
      text += format("\\x%02X", c);
  }
  return text + "\"";
}

std::string hexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) text += format(text.empty() ? "%02x" : " %02x", b);
  return text;
}

constexpr const char* detail = "        ";

// What later records need of a SEGDEF: ledata() checks offsets against the length, picks code by
// the class name and takes the 16 or 32 bit mode from bit 0 of acbp.
struct Segment {
  std::string name;
  std::string className;
  uint8_t acbp = 0;
  uint32_t length = 0;
};

// A thread of FIXUPP: its method and datum, once defined.
struct Thread {
  bool defined = false;
  uint32_t method = 0;
  uint32_t datum = 0;
};

// The data record that the following FIXUPP records patch.
struct DataRecord {
  // Set by the first LEDATA or LIDATA and not cleared again; a fixup met before that has nothing
  // to patch and is reported.
  bool present = false;
  bool iterated = false;
  // Stays 0 for iterated data, whose expanded size is not worked out; fixup() leaves out its range
  // check there.
  uint32_t length = 0;
  bool code = false;  // listed with the disassembly
  CodeBlock block;
};

// The HLL form of a LINNUM32 run of one segment: a first entry of line 0 announces the
// line entries, then the file-name table follows; the run may go on in further records,
// and a further run may follow it.
struct LineRun {
  enum Stage { header, lines, fileTable, fileNames, done } stage = header;
  uint32_t entryType = 0;
  uint32_t linesLeft = 0;
  uint32_t filesLeft = 0;
  // Counts the names read so far, so the first file of a run is number 1 even when the names are
  // spread over several records.
  uint32_t fileNumber = 0;
};

// Location types of a fixup: name and size of the field.
struct Location {
  const char* name;
  uint32_t size;
};
// Null for a type outside the table. The size is what fixup() uses to tell whether the field still
// fits in the data.
const Location* locationOf(uint32_t type) {
  static const std::map<uint32_t, Location> locations = {
      {0, {"low-byte", 1}},  {1, {"offset16", 2}},  {2, {"selector", 2}},
      {3, {"pointer16:16", 4}}, {4, {"high-byte", 1}}, {5, {"loader-offset16", 2}},
      {9, {"offset32", 4}},  {11, {"pointer16:32", 6}}, {13, {"loader-offset32", 4}},
  };
  auto found = locations.find(type);
  return found == locations.end() ? nullptr : &found->second;
}

// Indexed by the top three bits of acbp, and the table below by bits 2 to 4. Both need all eight
// entries, since the index is not checked.
constexpr const char* alignments[] = {"absolute", "byte", "word", "para", "page", "dword", "align6", "align7"};
constexpr const char* combinations[] = {"private", "combine1", "public", "combine3",
                                        "public4", "stack", "common", "public7"};

struct RecordKind;

// State of one pass over one module. The lists grow in record order and an index in a record means
// the entry as listed so far, so records must be decoded in file order and an object must not be
// run twice. The file, the options and both strings are held by reference and have to outlive it.
class ModuleDump {
 public:
  ModuleDump(std::span<const uint8_t> file, const OmfDumpOptions& options, std::string* out,
             std::string* err)
      : file_(file), options_(options), out_(*out), err_(*err) {}

  bool run();

  // The decoders are public because the table of record kinds, outside the class, takes their
  // addresses. They append to the line that listRecord() has begun and rely on wide_ being set for
  // their record.
  void theadr(OmfFields& f);
  void coment(OmfFields& f);
  void modend(OmfFields& f);
  void extdef(OmfFields& f);
  void pubdef(OmfFields& f);
  void linnum(OmfFields& f);
  void lnames(OmfFields& f);
  void segdef(OmfFields& f);
  void grpdef(OmfFields& f);
  void fixupp(OmfFields& f);
  void ledata(OmfFields& f);
  void lidata(OmfFields& f);
  void comdef(OmfFields& f);

 private:
  bool frameRecord(size_t start, size_t* next);
  void listRecord(const RecordKind* kind, std::span<const uint8_t> record);
  void checkChecksum(std::span<const uint8_t> record);
  void bad(const std::string& message);
  std::string lname(uint32_t index);
  std::string nameChars(uint32_t index) const;
  template <typename NameOf>
  std::string indexText(const char* list, uint32_t index, size_t count, NameOf nameOf);
  std::string segmentNumber(uint32_t index);
  std::string segmentText(uint32_t index);
  std::string groupText(uint32_t index);
  std::string externalText(uint32_t index);
  std::string datumText(uint32_t method, uint32_t datum, bool frame);
  std::string methodDatum(OmfFields& f, uint32_t method, bool frame);
  std::string threadText(const Thread* threads, uint32_t number, bool frame);
  std::string endData(OmfFields& f, uint32_t fixData, bool withDisplacement);
  void fixup(OmfFields& f, uint32_t first);
  void thread(OmfFields& f, uint32_t first);
  void iteratedBlock(OmfFields& f, int depth);
  void lineEntries(OmfFields& f, LineRun& run);
  void lineHeader(OmfFields& f, LineRun& run);
  void lineEntry(OmfFields& f, LineRun& run);
  void fileTable(OmfFields& f, LineRun& run);
  void fileName(OmfFields& f, LineRun& run);
  void hexView(uint32_t offset, std::span<const uint8_t> bytes);
  void finishCode();
  void keepDebugData(const std::string& segment, uint32_t offset, std::span<const uint8_t> bytes);
  void listDebugTables();

  std::span<const uint8_t> file_;
  const OmfDumpOptions& options_;
  std::string& out_;
  std::string& err_;
  // Cleared by bad() and never set again; it becomes the result of run().
  bool sound_ = true;
  // Bit 0 of the current record's type: the odd types are the 32-bit forms, whose offsets and
  // lengths are wider.
  bool wide_ = false;
  size_t recordStart_ = 0;
  std::string recordName_;
  bool ended_ = false;
  bool lineNumbersPaired_ = false;  // the debug comment names the paired line form
  // These lists are indexed from 1 in the file, so entry N sits at N - 1; index 0 means no name,
  // segment or group.
  std::vector<std::string> lnames_;
  std::vector<Segment> segments_;
  std::vector<std::string> groups_;
  // EXTDEF, LEXTDEF, COMDEF and LCOMDEF share this one numbering. A kind that failed to add its
  // names would shift the index of every later external.
  std::vector<std::string> externals_;
  // Threads keep their meaning from one FIXUPP record to the next until they are redefined.
  Thread frameThreads_[4];
  Thread targetThreads_[4];
  DataRecord data_;
  // Keyed by segment index. An entry, once made, sends all later LINNUM records of that segment
  // through the run's stages.
  std::map<uint32_t, LineRun> lineRuns_;
  std::vector<uint8_t> debugTypes_, debugSymbols_;  // the debug segments' data by offset
};

struct RecordKind {
  uint8_t type;
  void (ModuleDump::*decode)(OmfFields&);
};

// The 16 and 32 bit forms of a record share a decoder that asks wide_ for the field size, and the
// local forms share the decoder of their public counterparts. A type missing here is reported as
// unknown and shown in hex.
constexpr RecordKind recordKinds[] = {
    {RECORD_THEADR, &ModuleDump::theadr},   {RECORD_LHEADR, &ModuleDump::theadr},
    {RECORD_COMENT, &ModuleDump::coment},   {RECORD_MODEND, &ModuleDump::modend},
    {RECORD_MODEND32, &ModuleDump::modend}, {RECORD_EXTDEF, &ModuleDump::extdef},
    {RECORD_PUBDEF, &ModuleDump::pubdef},   {RECORD_PUBDEF32, &ModuleDump::pubdef},
    {RECORD_LINNUM, &ModuleDump::linnum},   {RECORD_LINNUM32, &ModuleDump::linnum},
    {RECORD_LNAMES, &ModuleDump::lnames},   {RECORD_SEGDEF, &ModuleDump::segdef},
    {RECORD_SEGDEF32, &ModuleDump::segdef}, {RECORD_GRPDEF, &ModuleDump::grpdef},
    {RECORD_FIXUPP, &ModuleDump::fixupp},   {RECORD_FIXUPP32, &ModuleDump::fixupp},
    {RECORD_LEDATA, &ModuleDump::ledata},   {RECORD_LEDATA32, &ModuleDump::ledata},
    {RECORD_LIDATA, &ModuleDump::lidata},   {RECORD_LIDATA32, &ModuleDump::lidata},
    {RECORD_COMDEF, &ModuleDump::comdef},   {RECORD_LEXTDEF, &ModuleDump::extdef},
    {RECORD_LPUBDEF, &ModuleDump::pubdef},  {RECORD_LPUBDEF32, &ModuleDump::pubdef},
    {RECORD_LCOMDEF, &ModuleDump::comdef},
};

const RecordKind* recordKindOf(uint8_t type) {
  for (const RecordKind& kind : recordKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

// Reports against the record set by frameRecord() and returns, so the caller decides whether to go
// on. Several faults may be reported for one record.
void ModuleDump::bad(const std::string& message) {
  std::string name = recordName_.empty() ? "" : " " + recordName_;
  err_ += format("omfdump: record at 0x%06zx", recordStart_) + name + ": " + message + "\n";
  sound_ = false;
}

// The characters of a name index, empty for 0 or an index past the names.
std::string ModuleDump::nameChars(uint32_t index) const {
  return index && index <= lnames_.size() ? lnames_[index - 1] : "";
}

// For the listing: quotes the name and reports an index past the list. nameChars() gives the raw
// characters without a report, so a decoder that needs both does not report the same index twice.
std::string ModuleDump::lname(uint32_t index) {
  if (index == 0) return "\"\"";
  if (index > lnames_.size()) {
    bad(format("name index %u names no name", index));
    return "?";
  }
  return quoted(lnames_[index - 1]);
}

// "N "name"" for an index into one of the module's lists; an index that names nothing
// is a fault.
template <typename NameOf>
std::string ModuleDump::indexText(const char* list, uint32_t index, size_t count, NameOf nameOf) {
  // Tested before nameOf is called, which may therefore index its list unchecked. Zero is a fault
  // here, so callers for which 0 is valid, such as the group of PUBDEF, test for it first.
  if (index == 0 || index > count) {
    bad(format("%s index %u names no %s", list, index, list));
    return format("%u ?", index);
  }
  return format("%u ", index) + quoted(nameOf(index - 1));
}

std::string ModuleDump::segmentNumber(uint32_t index) {
  return indexText("segment", index, segments_.size(), [&](size_t i) { return segments_[i].name; });
}

std::string ModuleDump::segmentText(uint32_t index) { return "segment " + segmentNumber(index); }

std::string ModuleDump::groupText(uint32_t index) {
  return "group " + indexText("group", index, groups_.size(), [&](size_t i) { return groups_[i]; });
}

std::string ModuleDump::externalText(uint32_t index) {
  return "external " +
         indexText("external", index, externals_.size(), [&](size_t i) { return externals_[i]; });
}

// A frame or target datum by its method (frame F0-F6, target T0-T3).
std::string ModuleDump::datumText(uint32_t method, uint32_t datum, bool frame) {
  switch (method) {
    case 0: return segmentText(datum);
    case 1: return groupText(datum);
    case 2: return externalText(datum);
    case 3: return format("frame 0x%04x", datum);
    case 4: return frame ? "of the location" : "?";
    case 5: return frame ? "of the target" : "?";
    default: return "none";
  }
}

// Reads just the bytes the method calls for: an index for 0 to 2, a word for 3 and nothing above
// that. Reading too much or too little would shift every field after it.
std::string ModuleDump::methodDatum(OmfFields& f, uint32_t method, bool frame) {
  uint32_t datum = 0;
  if (method < 3) datum = f.index();
  else if (method == 3) datum = f.word();
  if (frame && method > 5) bad(format("frame method %u", method));
  return datumText(method, datum, frame);
}

// Resolves the thread as defined at this moment. The text is built straight away, so a later
// THREAD that redefines the number leaves earlier fixups as they were.
std::string ModuleDump::threadText(const Thread* threads, uint32_t number, bool frame) {
  const Thread& t = threads[number];
  if (!t.defined) bad(format("%s thread %u is not defined", frame ? "frame" : "target", number));
  return format("thread %u = ", number) + (t.defined ? datumText(t.method, t.datum, frame) : "?");
}

// Fix data (or a MODEND's end data) with its datums and displacement.
std::string ModuleDump::endData(OmfFields& f, uint32_t fixData, bool withDisplacement) {
  std::string text = format("fixdata %02X, frame ", fixData);
  // Bit 7 says whether these three bits are a method or, in their low two, a thread number.
  // Example: fix data 56 gives frame method 5, the target's own frame, with no datum; target
  // method 2, an external index; and, as bit 2 is set, no displacement.
  uint32_t frameBits = fixData >> 4 & 7;
  text += fixData & 0x80 ? threadText(frameThreads_, frameBits & 3, true)
                         : methodDatum(f, frameBits, true);
  // The frame's datum is stored before the target's, and the displacement last, so these steps
  // cannot change places.
  text += ", target ";
  text += fixData & 0x08 ? threadText(targetThreads_, fixData & 3, false)
                         : methodDatum(f, fixData & 3, false);
  if (withDisplacement && !(fixData & 0x04)) text += format(", disp 0x%x", f.offset(wide_));
  return text;
}

void ModuleDump::theadr(OmfFields& f) { out_ += " " + quoted(f.name()); }

void ModuleDump::coment(OmfFields& f) {
  uint32_t attribute = f.byte();
  uint32_t commentClass = f.byte();
  std::span<const uint8_t> text = f.rest();
  std::string chars(text.begin(), text.end());
  out_ += format(" attr %02X class %02X ", attribute, commentClass) + quoted(chars);
  // Has to come before the LINNUM records it affects. Each comment of this class sets the flag
  // afresh, so a later one without "CV" clears it.
  if (commentClass == 0xA1) lineNumbersPaired_ = chars.find("CV") != std::string::npos;
}

void ModuleDump::modend(OmfFields& f) {
  uint32_t type = f.byte();
  out_ += format(" type %02X", type);
  if (type & 0x80) out_ += " main";
  // The start address is coded like a fixup's fix data, threads included, so endData() serves
  // both.
  if (type & 0x40) out_ += " start " + endData(f, f.byte(), true);
  // listRecord() reports whatever record comes after this point, but still lists it.
  ended_ = true;
}

void ModuleDump::extdef(OmfFields& f) {
  while (!f.atEnd() && !f.cutOff()) {
    std::string name = f.name();
    uint32_t type = f.index();
    // The type is read first because it follows the name; the position in this list after the push
    // is the number printed and the index FIXUPP uses.
    externals_.push_back(name);
    out_ += format("\n%s%zu ", detail, externals_.size()) + quoted(name) + format(" type %u", type);
  }
}

void ModuleDump::pubdef(OmfFields& f) {
  uint32_t group = f.index();
  uint32_t segment = f.index();
  out_ += " " + (group ? groupText(group) : std::string("group 0"));
  // The frame word is present only when the segment index is 0, for absolute symbols; reading it
  // otherwise would eat the first name.
  if (segment) out_ += " " + segmentText(segment);
  else out_ += format(" frame 0x%04x", f.word());
  while (!f.atEnd() && !f.cutOff()) {
    std::string name = f.name();
    uint32_t offset = f.offset(wide_);
    uint32_t type = f.index();
    out_ += std::string("\n") + detail + quoted(name) + format(" offset 0x%08x type %u", offset, type);
  }
}

// The first entry of a run: line 0, the entry type and the number of line entries.
void ModuleDump::lineHeader(OmfFields& f, LineRun& run) {
  f.word();
  run.entryType = f.byte();
  f.byte();
  run.linesLeft = f.word();
  f.word();
  out_ += format("lines: entry type %u, %u entries", run.entryType, run.linesLeft);
  if (run.entryType != 0 && run.entryType != 2) bad(format("line entry type %u", run.entryType));
  // An empty run goes straight to the file table, so lineEntry() is entered only with linesLeft
  // above 0 and its countdown cannot wrap.
  run.stage = run.linesLeft ? LineRun::lines : LineRun::fileTable;
}

void ModuleDump::lineEntry(OmfFields& f, LineRun& run) {
  uint32_t line = f.word();
  uint32_t file = f.byte();
  uint32_t flags = f.byte();
  out_ += format("line %u file %u flags %02X", line, file, flags);
  // Type 2 entries carry two more dwords between the flags and the offset: 16 bytes in place of 8.
  if (run.entryType == 2) {
    uint32_t third = f.dword();
    uint32_t second = f.dword();
    out_ += format(" words 0x%x 0x%x", third, second);
  }
  out_ += format(" offset 0x%08x", f.dword());
  if (--run.linesLeft == 0) run.stage = LineRun::fileTable;
}

void ModuleDump::fileTable(OmfFields& f, LineRun& run) {
  uint32_t firstLine = f.dword();
  uint32_t count = f.dword();
  run.filesLeft = f.dword();
  out_ += format("files: first line %u, %u entries, %u files", firstLine, count, run.filesLeft);
  // With no files the run is done at once, which keeps the countdown in fileName() from starting
  // at 0.
  run.stage = run.filesLeft ? LineRun::fileNames : LineRun::done;
}

void ModuleDump::fileName(OmfFields& f, LineRun& run) {
  out_ += format("file %u ", ++run.fileNumber) + quoted(f.name());
  if (--run.filesLeft == 0) run.stage = LineRun::done;
}

// Decodes one entry per turn according to the stage. The stage lives in the run, not here, so a
// record that ends between two entries is taken up by the segment's next LINNUM.
void ModuleDump::lineEntries(OmfFields& f, LineRun& run) {
  while (!f.atEnd() && !f.cutOff()) {
    out_ += std::string("\n") + detail;
    switch (run.stage) {
      case LineRun::header: lineHeader(f, run); break;
      case LineRun::lines: lineEntry(f, run); break;
      case LineRun::fileTable: fileTable(f, run); break;
      case LineRun::fileNames: fileName(f, run); break;
      case LineRun::done:
        // A segment with more lines than one run can announce goes on in a further run.
        if (f.zeroWordNext()) {
          // Clears the counters as well as the stage, so file numbers start at 1 again in the new
          // run.
          run = LineRun{};
          lineHeader(f, run);
          break;
        }
        bad("line entries after the file-name table");
        // Uses up the remaining fields; otherwise the loop would meet the same bytes and report
        // them again without end.
        f.rest();
        break;
    }
  }
}

void ModuleDump::linnum(OmfFields& f) {
  uint32_t group = f.index();
  uint32_t segment = f.index();
  out_ += format(" group %u ", group) + segmentText(segment);
  auto run = lineRuns_.find(segment);
  // A run starts only in a 32-bit record whose first word is 0, and only when no debug comment has
  // named the paired form. Anything else, with no run open for the segment, is read below as plain
  // pairs of line and offset.
  bool hllStart = run == lineRuns_.end() && !lineNumbersPaired_ && wide_ && f.zeroWordNext();
  if (hllStart) run = lineRuns_.emplace(segment, LineRun{}).first;
  if (run != lineRuns_.end()) return lineEntries(f, run->second);
  while (!f.atEnd() && !f.cutOff()) {
    uint32_t line = f.word();
    out_ += format("\n%sline %u offset 0x%08x", detail, line, f.offset(wide_));
  }
}

void ModuleDump::lnames(OmfFields& f) {
  while (!f.atEnd() && !f.cutOff()) {
    lnames_.push_back(f.name());
    out_ += format("\n%s%zu ", detail, lnames_.size()) + quoted(lnames_.back());
  }
}

void ModuleDump::segdef(OmfFields& f) {
  Segment segment;
  segment.acbp = uint8_t(f.byte());
  // Example: acbp A9 is 101 010 0 1 in bits, so alignment 5 (dword), combination 2 (public), not
  // big, use32.
  uint32_t alignment = segment.acbp >> 5;
  std::string absolute;
  // Only an absolute segment has a frame and offset here, ahead of the length. The frame is read
  // in a statement of its own, as the order in which arguments are evaluated is not fixed.
  if (alignment == 0) {
    uint32_t frame = f.word();
    absolute = format(" at %04x:%02x", frame, f.byte());
  }
  segment.length = f.offset(wide_);
  uint32_t nameIndex = f.index();
  uint32_t classIndex = f.index();
  uint32_t overlayIndex = f.index();
  segment.name = nameChars(nameIndex);
  segment.className = nameChars(classIndex);
  out_ += format(" %zu ", segments_.size() + 1) + lname(nameIndex) + " class " + lname(classIndex);
  if (overlayIndex) out_ += " overlay " + lname(overlayIndex);
  out_ += format(" acbp %02X %s %s%s%s%s length 0x%x", segment.acbp, alignments[alignment],
                 combinations[segment.acbp >> 2 & 7], segment.acbp & 2 ? " big" : "",
                 segment.acbp & 1 ? " use32" : " use16", absolute.c_str(), segment.length);
  // Added even when its name indexes were bad, so that the numbers of later segments stay right.
  segments_.push_back(segment);
}

void ModuleDump::grpdef(OmfFields& f) {
  uint32_t nameIndex = f.index();
  std::string name = lname(nameIndex);
  // Added even for a bad name, to keep later group indexes in step.
  groups_.push_back(nameChars(nameIndex));
  out_ += format(" %zu ", groups_.size()) + name;
  while (!f.atEnd() && !f.cutOff()) {
    uint32_t component = f.byte();
    uint32_t segment = f.index();
    if (component != 0xFF) bad(format("group component type %02X", component));
    out_ += " " + segmentNumber(segment);
  }
}

// Bit 6 tells a frame thread from a target thread, bits 2 to 4 hold the method and bits 0 and 1
// the number. Example: 49 defines frame thread 1 with method 2, so an external index follows. A
// target method has only two bits.
void ModuleDump::thread(OmfFields& f, uint32_t first) {
  bool frame = first & 0x40;
  uint32_t method = first >> 2 & (frame ? 7 : 3);
  uint32_t number = first & 3;
  Thread& t = (frame ? frameThreads_ : targetThreads_)[number];
  t.method = method;
  t.datum = method < 3 ? f.index() : method == 3 ? f.word() : 0;
  t.defined = true;
  out_ += format("\n%sTHREAD %s %u = ", detail, frame ? "frame" : "target", number) +
          datumText(method, t.datum, frame);
}

void ModuleDump::fixup(OmfFields& f, uint32_t first) {
  // The offset into the data has ten bits, two from the first byte and eight from the next.
  // Example: E5 05 gives offset 105, location type 9 (offset32), segment-relative.
  uint32_t dataOffset = (first & 3) << 8 | f.byte();
  uint32_t locationType = first >> 2 & 0xF;
  const Location* location = locationOf(locationType);
  std::string text = format("at %03x %s %s, ", dataOffset, location ? location->name : "?",
                            first & 0x40 ? "segment-relative" : "self-relative");
  // Read before the checks below, since the fix data must be used up even for a faulty fixup, or
  // the next one would start in the wrong place.
  text += endData(f, f.byte(), true);
  out_ += std::string("\n") + detail + "FIXUP " + text;
  if (!location) return bad(format("location type %u", locationType));
  if (!data_.present) return bad("fixup without a data record before it");
  // The field may end exactly at the last byte: a 4-byte field at 00c fits 16 bytes of data, at
  // 00d it does not.
  if (!data_.iterated && dataOffset + location->size > data_.length)
    bad(format("fixup field at %03x goes past the %u data bytes", dataOffset, data_.length));
  // Only data waiting for finishCode() collects its fixups; for other data the line above is their
  // whole listing.
  if (data_.code) data_.block.fixups.push_back({dataOffset, location->size, text});
}

void ModuleDump::fixupp(OmfFields& f) {
  while (!f.atEnd() && !f.cutOff()) {
    uint32_t first = f.byte();
    // Bit 7 marks a fixup; without it the byte starts a thread definition. Both kinds can be mixed
    // in one record.
    if (first & 0x80) fixup(f, first);
    else thread(f, first);
  }
}

void ModuleDump::hexView(uint32_t offset, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); i += 16)
    out_ += format("\n%s%08x: ", detail, uint32_t(offset + i)) +
            hexBytes(bytes.subspan(i, std::min<size_t>(16, bytes.size() - i)));
}

void ModuleDump::ledata(OmfFields& f) {
  uint32_t segmentIndex = f.index();
  uint32_t offset = f.offset(wide_);
  std::span<const uint8_t> bytes = f.rest();
  out_ += " " + segmentText(segmentIndex) + format(" offset 0x%08x length %zu", offset, bytes.size());
  // Replaces the previous data before any early return, so fixups after a bad segment index are
  // still checked against this record's length and not an older one.
  data_ = DataRecord{true, false, uint32_t(bytes.size()), false, {}};
  if (segmentIndex == 0 || segmentIndex > segments_.size()) return hexView(offset, bytes);
  const Segment& segment = segments_[segmentIndex - 1];
  // Added in 64 bits: offset fffffff0 with 32 bytes would wrap to 10 in 32 bits and pass. Data
  // that goes too far is reported and still listed.
  if (uint64_t(offset) + bytes.size() > segment.length)
    bad(format("data up to 0x%llx goes past the segment's length 0x%x",
               (unsigned long long)(uint64_t(offset) + bytes.size()), segment.length));
  if (options_.debug) keepDebugData(segment.name, offset, bytes);
  data_.code = options_.code && segment.className == "CODE";
  if (!data_.code) return hexView(offset, bytes);
  // No bytes are printed yet. The FIXUPP records that follow add to this block, and finishCode()
  // lists it when another kind of record or the end is reached.
  data_.block = CodeBlock{bool(segment.acbp & 1), offset, {bytes.begin(), bytes.end()}, {}};
}

// Deeper nesting is taken for a garbled record rather than followed down the stack.
constexpr int maxBlockNesting = 32;

// One iterated data block: repeat count, block count, then the blocks or the content.
void ModuleDump::iteratedBlock(OmfFields& f, int depth) {
  // The first call has depth 0, so 33 levels are followed. Taking the rest of the fields then
  // leaves the outer blocks nothing to read.
  if (depth > maxBlockNesting) {
    bad(format("iterated blocks nested deeper than %d", maxBlockNesting));
    f.rest();
    return;
  }
  // The count is printed, not carried out: contents are shown once, whatever the repeat.
  uint32_t repeat = f.offset(wide_);
  uint32_t blocks = f.word();
  std::string indent = detail + std::string(2 * depth, ' ');
  // A block count of 0 marks the innermost level, where one length byte and that many content
  // bytes follow.
  if (blocks == 0) {
    std::span<const uint8_t> content = f.take(f.byte());
    out_ += "\n" + indent + format("repeat %u: ", repeat) + hexBytes(content);
    return;
  }
  out_ += "\n" + indent + format("repeat %u of %u blocks:", repeat, blocks);
  // The count comes from the file and can be up to 65535, so the loop also ends as soon as the
  // fields are cut off.
  for (uint32_t i = 0; i < blocks && !f.cutOff(); ++i) iteratedBlock(f, depth + 1);
}

void ModuleDump::lidata(OmfFields& f) {
  uint32_t segmentIndex = f.index();
  uint32_t offset = f.offset(wide_);
  out_ += " " + segmentText(segmentIndex) + format(" offset 0x%08x", offset);
  // Marked as iterated and never as code, so its fixups are listed without a range check and
  // nothing is disassembled.
  data_ = DataRecord{true, true, 0, false, {}};
  while (!f.atEnd() && !f.cutOff()) iteratedBlock(f, 0);
}

// A COMDEF length: one byte below 0x81, else 0x81, 0x84 or 0x88 and 2, 3 or 4 bytes.
uint32_t communalLength(OmfFields& f) {
  uint32_t first = f.byte();
  switch (first) {
    case 0x81: return f.word();
    case 0x84: return f.word() | f.byte() << 16;
    case 0x88: return f.dword();
    default: return first;
  }
}

void ModuleDump::comdef(OmfFields& f) {
  while (!f.atEnd() && !f.cutOff()) {
    std::string name = f.name();
    uint32_t type = f.index();
    uint32_t dataType = f.byte();
    // Communal names take external indexes, in step with extdef().
    externals_.push_back(name);
    out_ += format("\n%s%zu ", detail, externals_.size()) + quoted(name) + format(" type %u", type);
    if (dataType == 0x61) {
      // Read into a variable first: the count of elements comes before the element size in the
      // record, and two calls among the arguments could run in either order.
      uint32_t count = communalLength(f);
      out_ += format(" far %u x 0x%x", count, communalLength(f));
    } else {
      std::string kind = dataType == 0x62 ? "near" : format("data type %02X", dataType);
      out_ += " " + kind + format(" size 0x%x", communalLength(f));
    }
  }
}

// Clearing the flag stops a second listing and also keeps later fixups from being added to a block
// already printed. Harmless to call when no code is waiting.
void ModuleDump::finishCode() {
  if (data_.code && !data_.block.bytes.empty()) listCode(data_.block, &out_);
  data_.code = false;
}

// Checks one record's framing and lists it; false when the framing is lost, so that
// nothing after it can be read.
bool ModuleDump::frameRecord(size_t start, size_t* next) {
  recordStart_ = start;
  recordName_ = "";
  size_t left = file_.size() - start;
  if (left < 3) {
    bad(format("the record's header is cut off after %zu bytes", left));
    return false;
  }
  uint8_t type = file_[start];
  // Low byte first. The length counts the bytes after the 3-byte header, checksum included: a
  // record at 10 with length 4 has 3 bytes of fields, and the next begins at 17 (all hex).
  uint32_t length = uint32_t(file_[start + 1]) | uint32_t(file_[start + 2]) << 8;
  const RecordKind* kind = recordKindOf(type);
  recordName_ = kind ? omfRecordName(type) : format("type %02X", type);
  // Must be refused here, because listRecord() takes the checksum off by subtracting 4 from the
  // record's size, which would wrap for a 3-byte record.
  if (length == 0) {
    bad("length 0 leaves no room for the checksum");
    return false;
  }
  // Compared with what is left after the header, so the record handed on lies wholly inside the
  // file. On failure next stays untouched and run() still holds the start of the bad record.
  if (length > left - 3) {
    bad(format("length %u goes past the end of the file (%zu bytes left)", length, left - 3));
    return false;
  }
  *next = start + 3 + length;
  listRecord(kind, file_.subspan(start, 3 + length));
  return true;
}

void ModuleDump::listRecord(const RecordKind* kind, std::span<const uint8_t> record) {
  uint8_t type = record[0];
  // Must come before this record's line is written, so that held-back code appears under its own
  // LEDATA and fixups. FIXUPP records are let through because they add to that code.
  if (type != RECORD_FIXUPP && type != RECORD_FIXUPP32) finishCode();
  if (ended_) bad("record after the module's end");
  out_ += format("%06zx ", recordStart_) + recordName_;
  wide_ = type & 1;
  // Leaves out the 3 header bytes and the final checksum, so decoders see fields only and can read
  // until the end.
  OmfFields fields(record.subspan(3, record.size() - 4));
  if (kind) (this->*kind->decode)(fields);
  else {
    bad("unknown record type");
    hexView(0, fields.rest());
  }
  out_ += "\n";
  // Fields cut short and fields left over are told apart here, once for all decoders, which
  // therefore need no checks of their own after their last read.
  if (fields.cutOff()) bad("the fields run past the record's end");
  else if (!fields.atEnd()) bad(format("%zu bytes after the fields", fields.left()));
  checkChecksum(record);
}

// A checksum of 0 is not computed; any other makes the record's bytes sum to 0.
void ModuleDump::checkChecksum(std::span<const uint8_t> record) {
  uint8_t checksum = record.back();
  if (checksum == 0) return;
  uint8_t sum = 0;
  // The sum is kept to 8 bits and takes in the header and the checksum itself: if the other bytes
  // sum to F0, the checksum must be 10.
  for (uint8_t b : record) sum = uint8_t(sum + b);
  if (sum != 0) bad(format("checksum %02X leaves the record's bytes summing to %02X, not 0", checksum, sum));
}

// Debug data beyond this offset is taken for a garbled record, not kept.
constexpr uint32_t maxDebugData = 1u << 24;

// Places the bytes at their offset, so a segment split over several records comes together
// whatever their order. Gaps are filled with zeros and overlapping data replaces what was there.
// Other segments, and data beyond the limit, are passed over without a report.
void ModuleDump::keepDebugData(const std::string& segment, uint32_t offset, std::span<const uint8_t> bytes) {
  std::vector<uint8_t>* data = segment == "$$TYPES" ? &debugTypes_ : segment == "$$SYMBOLS" ? &debugSymbols_ : nullptr;
  if (!data || uint64_t(offset) + bytes.size() > maxDebugData) return;
  // The sum cannot wrap here, as the 64-bit test above has already limited it to maxDebugData.
  if (data->size() < offset + bytes.size()) data->resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), data->begin() + offset);
}

// Runs after the last record because a table may be spread over many, and because the debug
// comment that sets lineNumbersPaired_ must have been seen. Both headings are printed even when no
// debug data was found.
void ModuleDump::listDebugTables() {
  if (!options_.debug) return;
  out_ += "$$TYPES\n" + decodeDebugTypes(debugTypes_, lineNumbersPaired_);
  out_ += "$$SYMBOLS\n" + decodeDebugSymbols(debugSymbols_, lineNumbersPaired_);
}

bool ModuleDump::run() {
  size_t position = 0;
  while (position < file_.size())
    if (!frameRecord(position, &position)) break;
  // Lists code that no further record has pushed out, as when the framing is lost right after it.
  finishCode();
  listDebugTables();
  recordStart_ = position;
  recordName_ = "(end)";
  // A missing MODEND is reported only if nothing else went wrong, since after an earlier fault,
  // such as lost framing, it would tell the reader nothing new.
  if (file_.empty()) bad("the file holds no records");
  else if (sound_ && !ended_) bad("the module has no MODEND record");
  return sound_;
}

constexpr char usageText[] = "usage: omfdump [--code] [--debug] OBJECT\n";

}  // namespace

int dumpObjectModule(std::span<const uint8_t> file, const OmfDumpOptions& options,
                     std::string* out, std::string* err) {
  ModuleDump dump(file, options, out, err);
  return dump.run() ? 0 : omfdumpBadRecordCode;
}

int runOmfdump(const std::vector<std::string>& args, std::string* out, std::string* err) {
  OmfDumpOptions options;
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    if (arg == "--code") options.code = true;
    else if (arg == "--debug") options.debug = true;
    else paths.push_back(arg);
  }
  // An unknown option has landed among the paths and is turned away here by its leading dash. A
  // file whose name begins with a dash has to be given as ./-name.
  if (paths.size() != 1 || paths[0].empty() || paths[0][0] == '-') {
    *err += usageText;
    return omfdumpUsageCode;
  }
  std::ifstream in(paths[0], std::ios::binary);
  std::vector<uint8_t> bytes;
  // An empty file that opens is not a read error; it goes on to run(), which reports that it holds
  // no records.
  if (in.is_open()) bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.is_open() || in.bad()) {
    *err += "omfdump: cannot read " + paths[0] + "\n";
    return omfdumpBadRecordCode;
  }
  return dumpObjectModule(bytes, options, out, err);
}
