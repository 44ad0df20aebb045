/*
 * Moves a stream between memory and either a file or a named shared-memory block. parseStreamPlace
 * turns an argument into a StreamPlace, and readStream and writeStream branch on its shared flag.
 * A block begins with a header whose end-of-data offset and spill flag tie two parts together: the
 * writer puts what fits behind the header and the rest into a spill file, and the reader joins
 * them in that order. Both sides derive the spill file's path from the block's name. Failures
 * return false with a message.
 */
#include "stream_places.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "shared_stream_header.h"
#include "vtx.h"

namespace {

constexpr char sharedPrefix[] = "shm:";
constexpr char sharedMemPrefix[] = "\\SHAREMEM\\";
constexpr size_t spillPathLimit = 261;

std::string blockName(const std::string& name) { return sharedMemPrefix + name; }

std::string rcText(VtxRc rc) { return " (return code " + std::to_string(rc) + ")"; }

// ":DIGITS" at the end of a block's name of an output.
bool splitCapacity(StreamPlace* place, std::string* message) {
  // Only the last colon counts, and text that is no number stays in the name: "A:" and "A:x" pass
  // unchanged, while "A:30" becomes "A" with capacity 30.
  size_t colon = place->name.rfind(':');
  if (colon == std::string::npos || colon + 1 == place->name.size()) return true;
  std::string_view digits = std::string_view(place->name).substr(colon + 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  uint64_t capacity = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), capacity);
  // The error code catches numbers beyond 64 bits, the comparisons the rest. The lower bound
  // leaves room for the header, so that fillBlock can subtract its size without wrapping.
  if (ec != std::errc() || capacity < sharedStreamHeaderSize || capacity > UINT32_MAX) {
    *message = "capacity " + std::string(digits) + " must lie between " +
               std::to_string(sharedStreamHeaderSize) + " and " + std::to_string(UINT32_MAX);
    return false;
  }
  place->capacity = uint32_t(capacity);
  place->name.resize(colon);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool appendFile(const std::string& path, WcodeBytes* bytes, std::string* message) {
  File file(std::fopen(vtxHostPath(path.c_str()).c_str(), "rb"));
  if (!file) {
    *message = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t buffer[16384];
  size_t count = 0;
  // fread returns 0 both at the end and on an error, so ferror has to tell them apart afterwards.
  // After an error the bytes read so far stay in the output.
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    bytes->insert(bytes->end(), buffer, buffer + count);
  if (!std::ferror(file.get())) return true;
  *message = "cannot read " + path + ": " + std::strerror(errno);
  return false;
}

bool writeFile(const std::string& path, const uint8_t* bytes, size_t count, std::string* message) {
  std::FILE* file = std::fopen(vtxHostPath(path.c_str()).c_str(), "wb");
  if (!file) {
    *message = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // fwrite returns 0 when asked for 0 bytes, which would pass for a failure, so an empty stream
  // skips it.
  bool written = count == 0 || std::fwrite(bytes, count, 1, file) == 1;
  // fclose stands first so that the file is closed after a failed write too; buffered bytes may
  // also fail only here.
  if (std::fclose(file) == 0 && written) return true;
  *message = "cannot write " + path + ": " + std::strerror(errno);
  return false;
}

bool spillPath(const std::string& name, std::string* path, std::string* message) {
  VtxRc rc = vtxTempFilePath(name.c_str(), spillPathLimit, path);
  if (rc == VTX_RC_OK) return true;
  *message = "no spill-file path for " + name + " in the temporary directory" + rcText(rc);
  return false;
}

// The data of a block, checked against the size that the system reports for it.
bool copyBlockData(const std::string& name, uint8_t* block, uint32_t size, WcodeBytes* bytes,
                   bool* spilled, std::string* message) {
  SharedStreamHeader header{block};
  // The header is read only when the block can hold one; otherwise 0 fails the next check. In a
  // block of 16 bytes the offsets 12 to 16 are valid, and 12 means an empty stream.
  uint32_t end = size >= sharedStreamHeaderSize ? header.endOffset() : 0;
  if (end < sharedStreamHeaderSize || end > size) {
    *message = "shared memory block " + blockName(name) + " of " + std::to_string(size) +
               " bytes has no valid end-of-data offset";
    return false;
  }
  bytes->assign(header.data(), block + end);
  *spilled = header.spilled();
  return true;
}

bool readSharedStream(const std::string& name, WcodeBytes* bytes, std::string* message) {
  void* base = nullptr;
  uint32_t size = 0;
  VtxRc rc = vtxGetSharedMem(blockName(name).c_str(), &base, &size);
  if (rc != VTX_RC_OK) {
    *message = rc == VTX_RC_FILE_NOT_FOUND ? "no shared memory block " + blockName(name)
                                           : "cannot access " + blockName(name) + rcText(rc);
    return false;
  }
  bool spilled = false;
  bool ok = copyBlockData(name, static_cast<uint8_t*>(base), size, bytes, &spilled, message);
  // Data and flag are copied by now, so the block is released on success and failure alike, before
  // the spill file is opened.
  vtxFreeMem(base);
  if (!ok || !spilled) return ok;
  std::string path;
  return spillPath(name, &path, message) && appendFile(path, bytes, message);
}

// What goes into the block, the rest going to the spill file.
bool fillBlock(const StreamPlace& place, const WcodeBytes& bytes, size_t* inBlock,
               std::string* message) {
  // Without a given capacity 60 bytes get a block of 12 + 60 = 72. The sum has 64 bits, so a
  // stream too large is caught rather than wrapped.
  uint64_t capacity = place.capacity ? place.capacity : sharedStreamHeaderSize + bytes.size();
  if (capacity > UINT32_MAX) {
    *message = "a stream of " + std::to_string(bytes.size()) + " bytes does not fit a block";
    return false;
  }
  void* base = nullptr;
  VtxRc rc = vtxAllocSharedMem(blockName(place.name).c_str(), uint32_t(capacity), &base);
  if (rc != VTX_RC_OK) {
    *message = rc == VTX_RC_ALREADY_EXISTS ? blockName(place.name) + " exists already"
                                           : "cannot create " + blockName(place.name) + rcText(rc);
    return false;
  }
  // With capacity 30 and 60 bytes, 18 go into the block, the end offset becomes 30, the flag is
  // set and 42 bytes are left for the spill file.
  SharedStreamHeader header{static_cast<uint8_t*>(base)};
  *inBlock = std::min<size_t>(bytes.size(), capacity - sharedStreamHeaderSize);
  std::copy_n(bytes.begin(), *inBlock, header.data());
  header.setWord0(0);
  header.setEndOffset(uint32_t(sharedStreamHeaderSize + *inBlock));
  header.setSpilled(*inBlock < bytes.size());
  vtxFreeMem(base);
  return true;
}

bool writeSharedStream(const StreamPlace& place, const WcodeBytes& bytes, std::string* message) {
  size_t inBlock = 0;
  // The block is created first: a name already in use then fails before a spill file that may
  // belong to the existing block is overwritten.
  if (!fillBlock(place, bytes, &inBlock, message)) return false;
  if (inBlock == bytes.size()) return true;
  std::string path;
  if (spillPath(place.name, &path, message) &&
      writeFile(path, bytes.data() + inBlock, bytes.size() - inBlock, message))
    return true;
  // A block whose spill file is missing would be a broken stream.
  vtxRemoveSharedMem(blockName(place.name).c_str());
  return false;
}

}  // namespace

bool parseStreamPlace(const std::string& argument, bool output, StreamPlace* place,
                      std::string* message) {
  *place = StreamPlace{};
  place->shared = argument.starts_with(sharedPrefix);
  place->name = place->shared ? argument.substr(sizeof sharedPrefix - 1) : argument;
  // For an input ":30" remains part of the name. The empty-name check comes after the split, so
  // "shm::30" is refused as well.
  if (place->shared && output && !splitCapacity(place, message)) return false;
  if (!place->name.empty()) return true;
  *message = place->shared ? "shm: needs the name of a block" : "an empty file name";
  return false;
}

bool readStream(const StreamPlace& place, WcodeBytes* bytes, std::string* message) {
  bytes->clear();
  return place.shared ? readSharedStream(place.name, bytes, message)
                      : appendFile(place.name, bytes, message);
}

bool writeStream(const StreamPlace& place, const WcodeBytes& bytes, std::string* message) {
  return place.shared ? writeSharedStream(place, bytes, message)
                      : writeFile(place.name, bytes.data(), bytes.size(), message);
}
