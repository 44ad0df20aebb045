// A stand-in for the input streams while their own implementation is not in the tree:
// every stream is a file of its name in the temporary directory (TMP), read to its
// end. The tests and the wread tool link it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/messages.h"
#include "reader/input_streams.h"
#include "vtx.h"

struct WcodeInputStream {
  VtxHandle handle = -1;
  bool ended = false;
};

WcodeInputStream* openInputStream(const char* name, bool) {
  std::string path;
  auto* stream = new WcodeInputStream;
  if (vtxTempFilePath(name, 261, &path) != VTX_RC_OK || vtxOpenRead(path.c_str(), &stream->handle) != VTX_RC_OK) {
    pushMessageInsert(name);
    reportMessage(MOD_NONE, msg::KJT4019, 16, 0, 0);
  }
  return stream;
}

uint32_t readInputStream(void* destination, uint32_t count, WcodeInputStream* stream) {
  uint32_t total = 0;
  while (total < count && !stream->ended) {
    uint32_t got = 0;
    if (vtxRead(stream->handle, static_cast<uint8_t*>(destination) + total, count - total, &got) != VTX_RC_OK ||
        got == 0)
      stream->ended = true;
    total += got;
  }
  return total;
}
