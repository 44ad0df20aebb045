// What omfrun makes of its object files: the combined segments with their bytes, the
// publics and commons by name, and the fixups still to apply once the segments have
// their addresses.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A file that cannot be loaded: the text says why; omfrun reports it with exit code 2.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Segments of the same name and class from every object, one piece after the other.
struct CombinedSegment {
  std::string name;
  std::string className;
  uint32_t alignment = 1;
  std::vector<uint8_t> bytes;  // its length is the segment's length
  uint32_t address = 0;        // set by the layout
  bool use16 = false;          // a 16-bit segment: it gets 64 KB tiles of its own
};

struct SymbolPlace {
  size_t segment = 0;
  uint32_t offset = 0;
};

enum class TargetKind { absolute, segment, external };

// The forms of the fields that fixups complete (the OMF location types).
enum class FieldForm { offset32, offset16, selector, far16, far32 };

// What a fixup's offset is counted from: flat memory, or a 16-bit segment when the
// frame is one (a segment, the field's segment, an external's or the target's).
enum class FrameKind { flat, segment, field, external, target };

// A field to complete: its place, and the target's address plus the addend is added
// to it (less the address behind the field for a self-relative one).
struct PendingFixup {
  SymbolPlace field;
  bool selfRelative = false;
  FieldForm form = FieldForm::offset32;
  TargetKind kind = TargetKind::absolute;
  size_t segment = 0;     // TargetKind::segment
  std::string external;   // TargetKind::external
  uint32_t addend = 0;
  FrameKind frame = FrameKind::flat;
  size_t frameSegment = 0;     // FrameKind::segment
  std::string frameExternal;   // FrameKind::external
  std::string file;       // for the message of an unresolved external
};

struct ObjectImage {
  std::vector<CombinedSegment> segments;
  std::map<std::string, SymbolPlace> publics;
  std::map<std::string, uint32_t> commons;  // the largest size any object gave
  std::vector<PendingFixup> fixups;
  uint64_t segmentBytes = 0;  // the length of all segments together
  std::vector<std::string> defaultLibraries;  // of the comment records, each once, in order
};

// Reads one object file into the image; a file it cannot load throws LoadError.
void readObjectFile(const std::string& path, ObjectImage& image);
// Reads object bytes; the name goes into messages.
void readObjectBytes(const std::string& name, const std::vector<uint8_t>& bytes,
                     ObjectImage& image);
