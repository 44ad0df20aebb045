// Helpers of the W-code tests: a record's bytes as the stream gets them, and the three
// output streams caught in memory.
#pragma once
#include <vector>

#include "wcodegen/wcode_lists.h"

std::vector<uint8_t> bytesOf(const WcodeListNode* node);
std::vector<uint8_t> hexBytes(const char* hex);

// Catches what is written to the three streams while it lives; closeAndRead gives
// what a stream received.
class CapturedStreams {
 public:
  CapturedStreams();
  ~CapturedStreams();
  std::vector<uint8_t> closeAndRead(int stream);
};
