// Helpers of the W-code tests: a record's bytes as the stream gets them, and the three
// output streams as files in a temporary directory.
#pragma once
#include <string>
#include <vector>

#include "wcodegen/wcode_lists.h"

std::vector<uint8_t> bytesOf(const WcodeListNode* node);
std::vector<uint8_t> hexBytes(const char* hex);

// Opens the three streams as files under a fresh TMP directory; stream() gives what a
// stream holds so far (closing flushes it).
class FileStreams {
 public:
  FileStreams();
  ~FileStreams();
  std::vector<uint8_t> closeAndRead(int stream);

 private:
  std::string directory_;
  std::string names_[3];
  std::string savedTmp_;
  bool hadTmp_ = false;
};
