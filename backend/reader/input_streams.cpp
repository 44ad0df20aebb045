#include "reader/input_streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "byte_access.h"
#include "shared_stream_header.h"
#include "vtx.h"

struct WcodeInputStream {
  const uint8_t* block;  // the shared block; null for a file stream or once drained
  VtxHandle handle;      // -1 while the stream reads from the block
  VtxRc lastResult;
  const char* name;
  uint32_t endOffset;    // end of data in the block, header included
  uint32_t readOffset;   // the next byte of the block to deliver
};

namespace {

constexpr size_t streamPathSize = 261;
constexpr char sharedMemoryPrefix[] = "\\SHAREMEM\\";

[[noreturn]] void streamFailure(const msg::MessageId& message, const char* what, int32_t place) {
  pushMessageInsert(what);
  reportMessage(MOD_QWCOMM, message, place, 0);
  std::abort();  // severity 16 does not return
}

// The header's end offset lies between the header's end and the block's end; a block
// too small for its header has none.
bool headerFits(const uint8_t* block, uint32_t size, uint32_t* endOffset) {
  if (size < sharedStreamHeaderSize) return false;
  *endOffset = loadU32(block + 4);
  return *endOffset >= sharedStreamHeaderSize && *endOffset <= size;
}

void attachBlock(WcodeInputStream* stream) {
  std::string blockName = std::string(sharedMemoryPrefix) + stream->name;
  const void* base = nullptr;
  uint32_t size = 0;
  stream->lastResult = vtxGetSharedMemReadOnly(blockName.c_str(), &base, &size);
  if (stream->lastResult != VTX_RC_OK) streamFailure(msg::KJT4019, blockName.c_str(), __LINE__);
  stream->block = static_cast<const uint8_t*>(base);
  if (!headerFits(stream->block, size, &stream->endOffset))
    streamFailure(msg::KJT4021, blockName.c_str(), __LINE__);
  stream->readOffset = sharedStreamHeaderSize;
}

void openFile(WcodeInputStream* stream) {
  char path[streamPathSize];
  inputSpillPath(path, sizeof path, stream->name);
  stream->lastResult = vtxOpenRead(path, &stream->handle);
  if (stream->lastResult != VTX_RC_OK) streamFailure(msg::KJT4019, path, __LINE__);
}

// Reads until count bytes or the end of the file: a pipe hands its bytes over in parts.
uint32_t readFile(uint8_t* destination, uint32_t count, WcodeInputStream* stream) {
  uint32_t total = 0;
  while (total < count) {
    uint32_t got = 0;
    stream->lastResult = vtxRead(stream->handle, destination + total, count - total, &got);
    if (stream->lastResult != VTX_RC_OK) {
      char path[streamPathSize];
      inputSpillPath(path, sizeof path, stream->name);
      streamFailure(msg::KJT4021, path, __LINE__);
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

// The block is used up: the stream goes on in its spill file, or ends.
void leaveBlock(WcodeInputStream* stream) {
  bool spilled = stream->block[8] != 0;
  vtxFreeMem(const_cast<uint8_t*>(stream->block));
  stream->block = nullptr;
  if (spilled) openFile(stream);
}

}  // namespace

const char* getEnvironmentValue(const char* name) {
  const char* value = nullptr;
  return vtxScanEnv(name, &value) == VTX_RC_OK ? value : nullptr;
}

void inputSpillPath(char* buffer, size_t size, const char* name) {
  std::string path;
  if (vtxTempFilePath(name, size, &path) != VTX_RC_OK || path.size() >= size) {
    if (size > 0) buffer[0] = 0;
    reportMessage(MOD_QWCOMM, msg::KJT4023, __LINE__, 0);
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
}

WcodeInputStream* openInputStream(const char* name, bool sharedMemory) {
  auto* stream = static_cast<WcodeInputStream*>(std::malloc(sizeof(WcodeInputStream)));
  if (stream == nullptr) reportMessage(MOD_QWCOMM, msg::KJT4004, __LINE__, 0);
  *stream = WcodeInputStream{nullptr, -1, VTX_RC_OK, name, 0, sharedStreamHeaderSize};
  if (sharedMemory) attachBlock(stream);
  else openFile(stream);
  return stream;
}

uint32_t readInputStream(void* destination, uint32_t count, WcodeInputStream* stream) {
  auto* bytes = static_cast<uint8_t*>(destination);
  uint32_t delivered = 0;
  if (stream->block != nullptr) {
    delivered = std::min(count, stream->endOffset - stream->readOffset);
    std::memcpy(bytes, stream->block + stream->readOffset, delivered);
    stream->readOffset += delivered;
    if (delivered == count) return count;
    leaveBlock(stream);
  }
  if (stream->handle == -1) return delivered;
  return delivered + readFile(bytes + delivered, count - delivered, stream);
}
