/*
 * Flattens records and hex dumps into comparable byte vectors, and captures stream output by
 * installing a writer that appends to file-level buffers, which all CapturedStreams objects share.
 */
#include "wcodegen/wcode_test_support.h"

#include <cstdlib>
#include <string>

std::vector<uint8_t> bytesOf(const WcodeListNode* node) {
  RecordBytes r;
  const char* tag = nullptr;
  // A record that recordBytes rejects gives an empty vector, so it fails against a non-empty dump.
  if (!recordBytes(*node, r, tag)) return {};
  std::vector<uint8_t> out(r.fixed, r.fixed + r.fixedSize);
  if (r.tailSize) out.insert(out.end(), r.tail, r.tail + r.tailSize);
  return out;
}

std::vector<uint8_t> hexBytes(const char* hex) {
  std::vector<uint8_t> out;
  for (const char* p = hex; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // The two-character copy stops strtoul from reading a whole run such as 0c000000 as one
    // number.
    out.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
    p += 2;
  }
  return out;
}

namespace {

std::vector<uint8_t> capturedBytes[3];
bool streamClosed[3];

void captureStreamBytes(int stream, const uint8_t* bytes, uint32_t length) {
  // Once closeAndRead has marked a stream closed, later writes to it are dropped.
  if (!streamClosed[stream])
    capturedBytes[stream].insert(capturedBytes[stream].end(), bytes, bytes + length);
}

}  // namespace

CapturedStreams::CapturedStreams() {
  for (int i = 0; i < 3; ++i) {
    capturedBytes[i].clear();
    streamClosed[i] = false;
  }
  wcodeStreamWriter = captureStreamBytes;
}

CapturedStreams::~CapturedStreams() { wcodeStreamWriter = nullptr; }

std::vector<uint8_t> CapturedStreams::closeAndRead(int stream) {
  streamClosed[stream] = true;
  return capturedBytes[stream];
}
