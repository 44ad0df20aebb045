/*
 * Writes one W-code stream either to a temporary file or to a shared memory block that overflows
 * into such a file. A write goes to the file whenever one is open, otherwise to the block; the
 * first write that does not fit opens the spill file, and from then on the block gets no more
 * data. The block's header is kept in step with the data after each copy. Once a stream is marked
 * failed, further writes to it take nothing.
 */
#include "driver/wcode_streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "shared_stream_header.h"

namespace {

constexpr char sharedMemPrefix[] = "\\SHAREMEM\\";

// Codes of reportStreamFailure.
enum StreamFailure : int {
  SF_NO_MEMORY = 5,
  SF_NOT_AVAILABLE = 26,
  SF_WRITE_FAILED = 27,
  SF_CLOSE_FAILED = 29,
  SF_BAD_TEMP_PATH = 30,
};

// The fatal path closes the open streams with closing records; a stream whose own
// failure is being reported takes none, or a failing spill would be retried forever.
void failStream(WcodeOutputStream* stream, int code) {
  stream->failed = true;
  reportStreamFailure(code);
}

std::FILE* openTempFile(const char* name) {
  char path[spillPathLimit];
  outputSpillPath(path, sizeof path, name);
  return std::fopen(vtxHostPath(path).c_str(), "wb");
}

// A block must hold its header, and the capacity handed over must lie within it.
bool holdsCapacity(uint32_t blockSize, uint32_t capacity) {
  return capacity >= sharedStreamHeaderSize && capacity <= blockSize;
}

bool attachBlock(WcodeOutputStream* stream) {
  std::string veltixName = sharedMemPrefix;
  veltixName += stream->name ? stream->name : "";
  void* base = nullptr;
  uint32_t blockSize = 0;
  stream->accessResult = vtxGetSharedMem(veltixName.c_str(), &base, &blockSize);
  if (stream->accessResult != VTX_RC_OK) return false;
  SharedStreamHeader header{static_cast<uint8_t*>(base)};
  // On arrival the end offset holds the capacity, so it must be read before setEndOffset below
  // replaces it with the end of the data. A block too small for a header is not read; its capacity
  // becomes 0 and the check rejects it.
  uint32_t capacity = blockSize >= sharedStreamHeaderSize ? header.endOffset() : 0;
  if (!holdsCapacity(blockSize, capacity)) {
    vtxFreeMem(base);
    return false;
  }
  stream->block = header.block;
  stream->capacity = capacity;
  header.setWord0(0);
  header.setEndOffset(sharedStreamHeaderSize);
  header.setSpilled(false);
  return true;
}

bool openFileStream(WcodeOutputStream* stream) {
  stream->file = openTempFile(stream->name);
  return stream->file != nullptr;
}

uint32_t writeToFile(const uint8_t* bytes, uint32_t length, WcodeOutputStream* stream) {
  // The bytes go out as a single item, so a partial write counts as a failure and reports 0 taken.
  if (std::fwrite(bytes, length, 1, stream->file) != 1) {
    failStream(stream, SF_WRITE_FAILED);
    return 0;
  }
  return length;
}

bool beginSpill(WcodeOutputStream* stream) {
  stream->failed = true;  // until the spill file is open: a bad spill path is fatal
  stream->file = openTempFile(stream->name);
  if (!stream->file) {
    reportStreamFailure(SF_NOT_AVAILABLE);
    return false;
  }
  stream->failed = false;
  // Set only after the spill file is open, so the header does not announce a file that could not
  // be created.
  SharedStreamHeader{stream->block}.setSpilled(true);
  return true;
}

// With room for 10 bytes and a length of 25, 10 are copied, the spill file is opened and the other
// 15 go there, giving 25. The subtraction cannot wrap: dataEnd starts at the header size, which
// capacity is at least, and grows only by what fits.
uint32_t writeToBlock(const uint8_t* bytes, uint32_t length, WcodeOutputStream* stream) {
  uint32_t taken = std::min(stream->capacity - stream->dataEnd, length);
  std::memcpy(stream->block + stream->dataEnd, bytes, taken);
  stream->dataEnd += taken;
  SharedStreamHeader{stream->block}.setEndOffset(stream->dataEnd);
  if (taken == length || !beginSpill(stream)) return taken;
  return taken + writeToFile(bytes + taken, length - taken, stream);
}

}  // namespace

void outputSpillPath(char* buffer, size_t size, const char* name) {
  std::string path;
  // The strict comparison leaves room for the terminating null: a buffer of 261 takes a path of up
  // to 260 characters.
  if (buffer && vtxTempFilePath(name, size, &path) == VTX_RC_OK && path.size() < size) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return;
  }
  if (buffer && size) buffer[0] = 0;
  reportStreamFailure(SF_BAD_TEMP_PATH);
}

// The record keeps the name pointer, not a copy, because beginSpill may need it much later; the
// name must outlive the stream.
WcodeOutputStream* openOutputStream(const char* name, bool sharedMemory, uint32_t) {
  auto* stream = static_cast<WcodeOutputStream*>(std::malloc(sizeof(WcodeOutputStream)));
  if (!stream) {
    reportStreamFailure(SF_NO_MEMORY);
    return nullptr;
  }
  *stream = WcodeOutputStream{nullptr, nullptr, VTX_RC_OK, name, 0, sharedStreamHeaderSize, false};
  if (sharedMemory ? attachBlock(stream) : openFileStream(stream)) return stream;
  // Freed before the report, since the report ends the run.
  std::free(stream);
  reportStreamFailure(SF_NOT_AVAILABLE);
  return nullptr;
}

uint32_t writeOutputStream(const void* data, uint32_t length, WcodeOutputStream* stream) {
  // fwrite of an empty item reports 0 items: an empty write is not a failure.
  if (!stream || stream->failed || length == 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return stream->file ? writeToFile(bytes, length, stream) : writeToBlock(bytes, length, stream);
}

void closeOutputStream(WcodeOutputStream* stream) {
  if (!stream) return;
  std::FILE* file = stream->file;
  // Cleared first because fclose gives up the FILE even when it returns an error, so the pointer
  // must not be used again.
  stream->file = nullptr;
  if (file && std::fclose(file) != 0) failStream(stream, SF_CLOSE_FAILED);
  // A spilled stream has both a file and a block, so both are released.
  if (stream->block) vtxFreeMem(stream->block);
  std::free(stream);
}
