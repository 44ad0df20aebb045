// omfrun OBJECT...: loads object modules into flat memory, links them against each
// other and a small host library, and runs their main; main's result is the exit code.
// omfrun --libraries OBJECT... [-- ARGUMENT...]: links them the same way and hands the
// image to omfrun386, the freestanding build, which loads the libraries that the
// objects' default-library records name, binds the other externals to their exports and
// enters the program through the start-up of the libraries, with the first object's
// name and the arguments as its command line. A module that cannot be loaded is
// refused with a message and exit code 2 before any of its code runs.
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
// public defines; every address an offset from the image's start.
Layout planLayout(ObjectImage& image) {
  Layout layout;
  uint64_t cursor = 0;
  for (CombinedSegment& segment : image.segments) {
    segment.address = alignUp(cursor, segment.alignment);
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

// The image at offset 0: the fixups whose targets lie in it are applied (with a
// relocation where the base still has to be added), the others are imports.
struct LinkedImage {
  struct Import {
    uint32_t field = 0;
    bool selfRelative = false;
    std::string name;
    std::string file;
  };
  std::vector<uint8_t> bytes;
  uint32_t entry = 0;
  uint32_t matherr = RUN_IMAGE_NONE;
  std::vector<uint32_t> relocations;
  std::vector<Import> imports;
  std::vector<std::string> libraries;
};

uint32_t readField(const std::vector<uint8_t>& bytes, uint32_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

void writeField(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Publics first, then commons; the rest are imports.
bool targetInImage(const ObjectImage& image, const Layout& layout, const std::string& name, uint32_t* offset) {
  if (auto p = image.publics.find(name); p != image.publics.end()) {
    *offset = image.segments[p->second.segment].address + p->second.offset;
    return true;
  }
  if (auto c = layout.commonOffsets.find(name); c != layout.commonOffsets.end()) {
    *offset = c->second;
    return true;
  }
  return false;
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
    uint32_t field = image.segments[fixup.field.segment].address + fixup.field.offset;
    uint32_t value = readField(linked.bytes, field) + fixup.addend;
    uint32_t target = 0;
    bool inImage = fixup.kind == TargetKind::segment;
    if (inImage) target = image.segments[fixup.segment].address;
    if (fixup.kind == TargetKind::external) inImage = targetInImage(image, layout, fixup.external, &target);
    if (fixup.kind == TargetKind::absolute && fixup.selfRelative)
      throw LoadError(fixup.file + ": a self-relative fixup to an absolute target is not loaded");
    if (fixup.selfRelative) value -= field + 4;
    if (inImage) {
      value += target;
      if (!fixup.selfRelative) linked.relocations.push_back(field);
    } else if (fixup.kind == TargetKind::external) {
      linked.imports.push_back({field, fixup.selfRelative, fixup.external, fixup.file});
    }
    writeField(linked.bytes, field, value);
  }
  return linked;
}

// The host run: every import must be a row of the host table before anything is copied.
int runOnTheHost(LinkedImage& linked, int argc, char** argv) {
  std::vector<uint32_t> addresses;
  for (const LinkedImage::Import& import : linked.imports) {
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
    uint32_t value = readField(linked.bytes, import.field) + addresses[i] - (import.selfRelative ? base : 0);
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
  for (const LinkedImage::Import& import : linked.imports) {
    put(tables, import.field);
    put(tables, import.selfRelative);
    put(tables, nameOffset(import.name));
    put(tables, nameOffset(import.file));
  }
  for (const std::string& library : linked.libraries) put(tables, nameOffset(library));
  std::vector<uint8_t> out;
  const uint32_t header[] = {RUN_IMAGE_MAGIC,
                             uint32_t(linked.bytes.size()),
                             uint32_t(linked.bytes.size()),
                             linked.entry,
                             linked.matherr,
                             uint32_t(linked.relocations.size()),
                             uint32_t(linked.imports.size()),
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
