// omfrun OBJECT...: loads object modules into flat memory, links them against each
// other and a small host library, and runs their main; main's result is the exit code.
// A module that cannot be loaded is refused with a message and exit code 2 before any
// of its code runs.
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "host_bridge.h"
#include "object_image.h"

namespace {

constexpr uint32_t commonAlignment = 16;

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
// public defines.
Layout planLayout(ObjectImage& image) {
  Layout layout;
  uint64_t cursor = 0;
  for (CombinedSegment& segment : image.segments) {
    segment.address = alignUp(cursor, segment.alignment);  // an offset until placed
    cursor = uint64_t(segment.address) + segment.bytes.size();
  }
  for (const auto& [name, size] : image.commons) {
    if (image.publics.count(name)) continue;
    layout.commonOffsets[name] = alignUp(cursor, commonAlignment);
    cursor = uint64_t(layout.commonOffsets[name]) + size;
  }
  layout.size = alignUp(cursor ? cursor : 1, 4096);
  return layout;
}

class ExternalResolver {
 public:
  ExternalResolver(const ObjectImage& image, const Layout& layout, uint32_t base)
      : image_(image), layout_(layout), base_(base) {}
  // Publics first, then commons, then the host library; 0 when none has the name.
  uint32_t address(const std::string& name) const {
    if (auto p = image_.publics.find(name); p != image_.publics.end())
      return image_.segments[p->second.segment].address + p->second.offset;
    if (auto c = layout_.commonOffsets.find(name); c != layout_.commonOffsets.end())
      return base_ + c->second;
    return hostEntryAddress(name);
  }

 private:
  const ObjectImage& image_;
  const Layout& layout_;
  uint32_t base_;
};

// Every external must resolve before anything is written into the image.
void checkExternals(const ObjectImage& image, const ExternalResolver& resolver) {
  for (const PendingFixup& fixup : image.fixups)
    if (fixup.kind == TargetKind::external && resolver.address(fixup.external) == 0)
      throw LoadError(fixup.file + ": unresolved external " + fixup.external);
}

void applyFixups(const ObjectImage& image, const ExternalResolver& resolver) {
  for (const PendingFixup& fixup : image.fixups) {
    uint32_t target = fixup.addend;
    if (fixup.kind == TargetKind::segment) target += image.segments[fixup.segment].address;
    if (fixup.kind == TargetKind::external) target += resolver.address(fixup.external);
    uint32_t fieldAddress = image.segments[fixup.field.segment].address + fixup.field.offset;
    uint8_t* field = reinterpret_cast<uint8_t*>(uintptr_t(fieldAddress));
    uint32_t value;
    std::memcpy(&value, field, 4);
    value += fixup.selfRelative ? target - (fieldAddress + 4) : target;
    std::memcpy(field, &value, 4);
  }
}

// Lays the image out in fresh memory and links it; returns main's address.
uint32_t loadImage(ObjectImage& image) {
  auto main = image.publics.find("main");
  if (main == image.publics.end()) throw LoadError("no object defines main");
  Layout layout = planLayout(image);
  void* memory = mmap(nullptr, layout.size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw LoadError("no memory for an image of " + std::to_string(layout.size) + " bytes");
  uint32_t base = uint32_t(uintptr_t(memory));
  for (CombinedSegment& segment : image.segments) segment.address += base;
  ExternalResolver resolver(image, layout, base);
  checkExternals(image, resolver);
  for (const CombinedSegment& segment : image.segments)
    if (!segment.bytes.empty())
      std::memcpy(reinterpret_cast<void*>(uintptr_t(segment.address)), segment.bytes.data(), segment.bytes.size());
  applyFixups(image, resolver);
  return image.segments[main->second.segment].address + main->second.offset;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: omfrun OBJECT...\n");
    return 2;
  }
  uint32_t entry = 0;
  try {
    ObjectImage image;
    for (int i = 1; i < argc; ++i) readObjectFile(argv[i], image);
    entry = loadImage(image);
  } catch (const LoadError& error) {
    std::fprintf(stderr, "omfrun: %s\n", error.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "omfrun: no memory for the objects\n");
    return 2;
  }
  int result = omfrunCallMain(entry, 1, argv + 1);
  std::fflush(stdout);
  return result;
}
