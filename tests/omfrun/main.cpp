// omfrun OBJECT...: loads object modules into flat memory, links them against each
// other and a small host library, and runs their main; main's result is the exit code.
// omfrun --libraries OBJECT... [-- ARGUMENT...]: links them the same way and hands the
// image to omfrun386, the freestanding build, which loads the libraries that the
// objects' default-library records name, binds the other externals to their exports and
// enters the program through the start-up of the libraries, with the first object's
// name and the arguments as its command line; 16-bit segments, each in 64 KB tiles of
// its own, and 16:16 pointers run only there. A module that cannot be loaded is refused
// with a message and exit code 2 before any of its code runs.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host_bridge.h"
#include "object_image.h"
#include "run_image.h"

namespace {

constexpr uint32_t commonAlignment = 16;
constexpr uint32_t tileSize = 0x10000;

uint32_t alignUp(uint64_t value, uint32_t alignment) {
  uint64_t aligned = (value + alignment - 1) / alignment * alignment;
  if (aligned > 0xFFFFFFFFu) throw LoadError("the image does not fit into 32-bit memory");
  return uint32_t(aligned);
}

struct Layout {
  uint32_t size = 0;
  std::map<std::string, uint32_t> commonOffsets;  // of the commons no object defines
};

// Segments one after the other, each at its alignment, then the commons that no
// public defines; every address an offset from the image's start. A 16-bit segment
// starts a 64 KB tile and nothing else shares its tile.
Layout planLayout(ObjectImage& image) {
  Layout layout;
  uint64_t cursor = 0;
  for (CombinedSegment& segment : image.segments) {
    if (segment.use16 && segment.bytes.size() > tileSize)
      throw LoadError("16-bit segment " + segment.name + " is larger than 64 KB");
    segment.address = alignUp(cursor, segment.use16 ? tileSize : segment.alignment);
    cursor = uint64_t(segment.address) + segment.bytes.size();
    if (segment.use16) cursor = alignUp(cursor, tileSize);
  }
  for (const auto& [name, size] : image.commons) {
    if (image.publics.count(name)) continue;
    layout.commonOffsets[name] = alignUp(cursor, commonAlignment);
    cursor = uint64_t(layout.commonOffsets[name]) + size;
  }
  layout.size = alignUp(cursor ? cursor : 1, 4096);
  return layout;
}

// The image at offset 0: the fixups whose targets lie in it are applied (with a
// relocation where the base still has to be added), the others are imports.
struct LinkedImage {
  struct Import {
    uint32_t field = 0;
    uint32_t form = IMPORT_OFFSET32;
    std::string name;
    std::string file;
  };
  std::vector<uint8_t> bytes;
  uint32_t entry = 0;
  uint32_t matherr = RUN_IMAGE_NONE;
  std::vector<uint32_t> relocations;
  std::vector<uint32_t> tileRelocations;  // 16-bit selector fields of the image's tiles
  std::vector<Import> imports;
  std::vector<uint32_t> codeTiles;  // offset and size of each 16-bit code segment
  std::vector<std::string> libraries;
};

uint32_t readField(const std::vector<uint8_t>& bytes, uint32_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

void writeField(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

uint16_t readWord(const std::vector<uint8_t>& bytes, uint32_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

void writeWord(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
}

// The flat selectors of this process are the program's: omfrun386 runs on the same
// system.
uint16_t flatSelector(bool code) {
  uint16_t selector;
  if (code) __asm__("movw %%cs, %0" : "=r"(selector));
  else __asm__("movw %%ds, %0" : "=r"(selector));
  return selector;
}

bool isCodeClass(const std::string& className) {
  return className.size() >= 4 && className.compare(className.size() - 4, 4, "CODE") == 0;
}

// Where a target lies: in the image (at an offset, in a segment unless it is a common)
// or outside it (an import, or an absolute address).
struct Place {
  bool inImage = false;
  uint32_t offset = 0;
  const CombinedSegment* segment = nullptr;
};

// Publics first, then commons; the rest are imports.
Place externalPlace(const ObjectImage& image, const Layout& layout, const std::string& name) {
  if (auto p = image.publics.find(name); p != image.publics.end()) {
    const CombinedSegment& segment = image.segments[p->second.segment];
    return {true, segment.address + p->second.offset, &segment};
  }
  if (auto c = layout.commonOffsets.find(name); c != layout.commonOffsets.end()) return {true, c->second, nullptr};
  return {};
}

Place targetPlace(const ObjectImage& image, const Layout& layout, const PendingFixup& fixup) {
  if (fixup.kind == TargetKind::segment) {
    const CombinedSegment& segment = image.segments[fixup.segment];
    return {true, segment.address, &segment};
  }
  if (fixup.kind == TargetKind::external) return externalPlace(image, layout, fixup.external);
  return {};
}

// The 16-bit segment that a fixup's offset counts from, or null for flat memory.
const CombinedSegment* frameSegment(const ObjectImage& image, const Layout& layout, const PendingFixup& fixup,
                                    const Place& target) {
  const CombinedSegment* frame = nullptr;
  switch (fixup.frame) {
    case FrameKind::flat: break;
    case FrameKind::segment: frame = &image.segments[fixup.frameSegment]; break;
    case FrameKind::field: frame = &image.segments[fixup.field.segment]; break;
    case FrameKind::external: frame = externalPlace(image, layout, fixup.frameExternal).segment; break;
    case FrameKind::target: frame = target.segment; break;
  }
  return frame && frame->use16 ? frame : nullptr;
}

// One fixup's field completed in the image, or an import recorded for it.
class FieldWriter {
 public:
  FieldWriter(LinkedImage& linked, const PendingFixup& fixup, const CombinedSegment& home, const Place& target,
              const CombinedSegment* frame)
      : linked_(linked), fixup_(fixup), home_(home), field_(home.address + fixup.field.offset), target_(target),
        frame_(frame) {}
  void write();

 private:
  [[noreturn]] void refuse(const std::string& why) const { throw LoadError(fixup_.file + ": " + why); }
  void import(uint32_t form) { linked_.imports.push_back({field_, form, fixup_.external, fixup_.file}); }
  bool imported() const { return !target_.inImage && fixup_.kind == TargetKind::external; }
  // The selector of the tile that an image offset lies in, completed at load.
  void putTileSelector(uint32_t at, uint32_t offset) {
    writeWord(linked_.bytes, at, (offset >> 16) << 3 | 7);
    linked_.tileRelocations.push_back(at);
  }
  uint32_t frameOffset(uint64_t value) const;
  void offset32();
  void offset16();
  void selector();
  void far16();
  void far32();

  LinkedImage& linked_;
  const PendingFixup& fixup_;
  const CombinedSegment& home_;  // the field's segment
  uint32_t field_;
  Place target_;
  const CombinedSegment* frame_;
};

// The target plus addend as an offset in the 16-bit frame, where it must fit.
uint32_t FieldWriter::frameOffset(uint64_t value) const {
  if (!target_.inImage || target_.offset < frame_->address || value - frame_->address > 0xFFFF)
    refuse("a 16-bit offset beyond 64 KB of segment " + frame_->name + " cannot be placed");
  return uint32_t(value - frame_->address);
}

void FieldWriter::offset32() {
  std::vector<uint8_t>& bytes = linked_.bytes;
  uint32_t value = readField(bytes, field_) + fixup_.addend;
  if (fixup_.kind == TargetKind::absolute && fixup_.selfRelative)
    refuse("a self-relative fixup to an absolute target is not loaded");
  if (fixup_.selfRelative) value -= field_ + 4;
  if (frame_ && !fixup_.selfRelative) {
    value = frameOffset(uint64_t(value) + target_.offset);
  } else if (target_.inImage) {
    value += target_.offset;
    if (!fixup_.selfRelative) linked_.relocations.push_back(field_);
  } else if (imported()) {
    import(fixup_.selfRelative ? IMPORT_SELF_RELATIVE : IMPORT_OFFSET32);
  }
  writeField(bytes, field_, value);
}

// A 16-bit offset: from the field within its own segment, or in the 16-bit frame.
void FieldWriter::offset16() {
  uint64_t value = uint64_t(readWord(linked_.bytes, field_)) + fixup_.addend;
  if (fixup_.selfRelative) {
    if (!target_.inImage || target_.segment != &home_)
      refuse("a self-relative 16-bit fixup that leaves its segment cannot be placed");
    value += target_.offset - (field_ + 2);
  } else if (frame_) {
    value = frameOffset(value + target_.offset);
  } else if (fixup_.kind != TargetKind::absolute || value > 0xFFFF) {
    refuse("a 16-bit offset of a flat address beyond 64 KB cannot be placed");
  }
  writeWord(linked_.bytes, field_, uint32_t(value));
}

// A 16-bit frame's tile, else the flat selector of code or data.
void FieldWriter::selector() {
  if (frame_) return putTileSelector(field_, frame_->address);
  if (imported()) refuse("the selector of " + fixup_.external + " is not loaded");
  writeWord(linked_.bytes, field_, flatSelector(target_.segment && isCodeClass(target_.segment->className)));
}

// A 16:16 pointer: the offset in the 16-bit frame and its tile, else the tile of the
// flat address (the image lies below 512 MB) or the import's 16:16 address.
void FieldWriter::far16() {
  uint64_t value = uint64_t(readWord(linked_.bytes, field_)) + fixup_.addend;
  if (imported()) {
    writeWord(linked_.bytes, field_, uint32_t(value));
    return import(IMPORT_FAR16);
  }
  if (!target_.inImage) refuse("a 16:16 pointer to an absolute address is not loaded");
  if (frame_) {
    writeWord(linked_.bytes, field_, frameOffset(value + target_.offset));
    return putTileSelector(field_ + 2, frame_->address);
  }
  uint32_t flat = uint32_t(value + target_.offset);
  writeWord(linked_.bytes, field_, flat & 0xFFFF);
  putTileSelector(field_ + 2, flat);
}

// A 16:32 pointer: in the 16-bit frame and its tile, else flat with the flat selector.
void FieldWriter::far32() {
  if (frame_) {
    uint64_t value = uint64_t(readField(linked_.bytes, field_)) + fixup_.addend;
    writeField(linked_.bytes, field_, frameOffset(value + target_.offset));
    return putTileSelector(field_ + 4, frame_->address);
  }
  bool code = imported() || (target_.segment && isCodeClass(target_.segment->className));
  writeWord(linked_.bytes, field_ + 4, flatSelector(code));
  if (imported()) {
    writeField(linked_.bytes, field_, readField(linked_.bytes, field_) + fixup_.addend);
    return import(IMPORT_FAR32);
  }
  offset32();
}

void FieldWriter::write() {
  switch (fixup_.form) {
    case FieldForm::offset32: return offset32();
    case FieldForm::offset16: return offset16();
    case FieldForm::selector: return selector();
    case FieldForm::far16: return far16();
    case FieldForm::far32: return far32();
  }
}

LinkedImage link(ObjectImage& image) {
  auto main = image.publics.find("main");
  if (main == image.publics.end()) throw LoadError("no object defines main");
  Layout layout = planLayout(image);
  LinkedImage linked;
  linked.bytes.assign(layout.size, 0);
  for (const CombinedSegment& segment : image.segments)
    std::copy(segment.bytes.begin(), segment.bytes.end(), linked.bytes.begin() + segment.address);
  linked.entry = image.segments[main->second.segment].address + main->second.offset;
  if (auto m = image.publics.find("matherr"); m != image.publics.end())
    linked.matherr = image.segments[m->second.segment].address + m->second.offset;
  linked.libraries = image.defaultLibraries;
  for (const PendingFixup& fixup : image.fixups) {
    Place target = targetPlace(image, layout, fixup);
    const CombinedSegment& home = image.segments[fixup.field.segment];
    FieldWriter(linked, fixup, home, target, frameSegment(image, layout, fixup, target)).write();
  }
  for (const CombinedSegment& segment : image.segments)
    if (segment.use16 && isCodeClass(segment.className) && !segment.bytes.empty())
      linked.codeTiles.insert(linked.codeTiles.end(), {segment.address, uint32_t(segment.bytes.size())});
  return linked;
}

// The host run: every import must be a row of the host table before anything is copied;
// 16-bit code and the tiles are the libraries' run's.
int runOnTheHost(LinkedImage& linked, int argc, char** argv) {
  if (!linked.tileRelocations.empty() || !linked.codeTiles.empty())
    throw LoadError("16-bit code and 16:16 pointers run only with --libraries");
  std::vector<uint32_t> addresses;
  for (const LinkedImage::Import& import : linked.imports) {
    if (import.form == IMPORT_FAR16 || import.form == IMPORT_FAR32)
      throw LoadError(import.file + ": far pointers to " + import.name + " run only with --libraries");
    uint32_t address = hostEntryAddress(import.name);
    if (address == 0) throw LoadError(import.file + ": unresolved external " + import.name);
    addresses.push_back(address);
  }
  void* memory = mmap(nullptr, linked.bytes.size(), PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED)
    throw LoadError("no memory for an image of " + std::to_string(linked.bytes.size()) + " bytes");
  uint32_t base = uint32_t(uintptr_t(memory));
  for (uint32_t field : linked.relocations) writeField(linked.bytes, field, readField(linked.bytes, field) + base);
  for (size_t i = 0; i < linked.imports.size(); ++i) {
    const LinkedImage::Import& import = linked.imports[i];
    uint32_t value = readField(linked.bytes, import.field) + addresses[i] - (import.form == IMPORT_SELF_RELATIVE ? base : 0);
    writeField(linked.bytes, import.field, value);
  }
  std::memcpy(memory, linked.bytes.data(), linked.bytes.size());
  int result = omfrunCallMain(base + linked.entry, argc, argv);
  std::fflush(stdout);
  return result;
}

void put(std::vector<uint8_t>& out, uint32_t word) {
  uint8_t bytes[4];
  std::memcpy(bytes, &word, 4);
  out.insert(out.end(), bytes, bytes + 4);
}

std::vector<uint8_t> serialised(const LinkedImage& linked) {
  std::vector<uint8_t> names;
  auto nameOffset = [&names](const std::string& name) {
    uint32_t at = uint32_t(names.size());
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(0);
    return at;
  };
  std::vector<uint8_t> tables;
  for (uint32_t field : linked.relocations) put(tables, field);
  for (uint32_t field : linked.tileRelocations) put(tables, field);
  for (const LinkedImage::Import& import : linked.imports) {
    put(tables, import.field);
    put(tables, import.form);
    put(tables, nameOffset(import.name));
    put(tables, nameOffset(import.file));
  }
  for (uint32_t word : linked.codeTiles) put(tables, word);
  for (const std::string& library : linked.libraries) put(tables, nameOffset(library));
  std::vector<uint8_t> out;
  const uint32_t header[] = {RUN_IMAGE_MAGIC,
                             uint32_t(linked.bytes.size()),
                             uint32_t(linked.bytes.size()),
                             linked.entry,
                             linked.matherr,
                             uint32_t(linked.relocations.size()),
                             uint32_t(linked.tileRelocations.size()),
                             uint32_t(linked.imports.size()),
                             uint32_t(linked.codeTiles.size() / 2),
                             uint32_t(linked.libraries.size()),
                             uint32_t(names.size())};
  static_assert(sizeof header == sizeof(RunImageHeader));
  for (uint32_t word : header) put(out, word);
  out.insert(out.end(), tables.begin(), tables.end());
  out.insert(out.end(), names.begin(), names.end());
  out.insert(out.end(), linked.bytes.begin(), linked.bytes.end());
  return out;
}

// The image goes to omfrun386 on descriptor 3, in a memory file.
[[noreturn]] void runWithTheLibraries(const LinkedImage& linked, const std::vector<std::string>& commandLine) {
  std::vector<uint8_t> image = serialised(linked);
  int fd = memfd_create("omfrun image", 0);
  if (fd < 0) throw LoadError(std::string("no memory file for the image: ") + std::strerror(errno));
  for (size_t done = 0; done < image.size();) {
    ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n <= 0) throw LoadError("the image cannot be written");
    done += size_t(n);
  }
  if (fd != RUN_IMAGE_DESCRIPTOR && (dup2(fd, RUN_IMAGE_DESCRIPTOR) < 0 || close(fd) != 0))
    throw LoadError("the image's descriptor cannot be set");
  lseek(RUN_IMAGE_DESCRIPTOR, 0, SEEK_SET);
  std::vector<char*> argv;
  for (const std::string& word : commandLine) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  execv(OMFRUN386_PATH, argv.data());
  throw LoadError(std::string("cannot start " OMFRUN386_PATH ": ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  bool libraries = argc > 1 && std::strcmp(argv[1], "--libraries") == 0;
  int first = libraries ? 2 : 1, end = first;
  while (end < argc && !(libraries && std::strcmp(argv[end], "--") == 0)) ++end;
  if (end == first) {
    std::fprintf(stderr, "usage: omfrun OBJECT...\n       omfrun --libraries OBJECT... [-- ARGUMENT...]\n");
    return 2;
  }
  try {
    ObjectImage image;
    for (int i = first; i < end; ++i) readObjectFile(argv[i], image);
    LinkedImage linked = link(image);
    if (!libraries) return runOnTheHost(linked, 1, argv + first);
    std::vector<std::string> commandLine = {argv[first]};
    for (int i = end + 1; i < argc; ++i) commandLine.push_back(argv[i]);
    runWithTheLibraries(linked, commandLine);
  } catch (const LoadError& error) {
    std::fprintf(stderr, "omfrun: %s\n", error.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "omfrun: no memory for the objects\n");
    return 2;
  }
}
