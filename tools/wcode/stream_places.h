// Where the wcode tool reads and writes a stream: a file, or a block of named shared
// memory ("\SHAREMEM\" + NAME) that may continue in its spill file in the temporary
// directory, as the compiler's programs hand streams to one another.
#pragma once
#include <cstdint>
#include <string>

#include "wcode_text.h"

struct StreamPlace {
  bool shared = false;
  std::string name;       // a file's path, or the block's NAME
  uint32_t capacity = 0;  // a block to create: its usable size, header included; 0 for
                          // just big enough
};

// "shm:NAME" or a file path; an output may add ":CAPACITY" to a block's name. False
// with the message for an argument that names no place.
bool parseStreamPlace(const std::string& argument, bool output, StreamPlace* place,
                      std::string* message);

// The stream's bytes: the whole file, or the block's data up to its end-of-data
// offset followed, when the spill flag is set, by the whole spill file.
bool readStream(const StreamPlace& place, WcodeBytes* bytes, std::string* message);

// Writes the file, or creates the block with its header (word 0 cleared, end-of-data
// offset, spill flag) and puts what does not fit into the spill file.
bool writeStream(const StreamPlace& place, const WcodeBytes& bytes, std::string* message);
