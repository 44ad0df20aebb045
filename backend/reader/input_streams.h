// The three W-code streams as the back end reads them: blocks of named shared memory
// (continued, when the writer ran out of room, in a spill file in the temporary
// directory) or files in the temporary directory.
#pragma once
#include <cstddef>
#include <cstdint>

struct WcodeInputStream;

// The value of an environment variable, or null when it is not set.
const char* getEnvironmentValue(const char* name);

// The temporary-directory path of name into buffer (size characters with the
// terminator; callers pass 261). A malformed or too long TMP ends the run (message 24).
void inputSpillPath(char* buffer, size_t size, const char* name);

// Opens a stream by its name; never null (a stream that cannot be opened ends the run).
WcodeInputStream* openInputStream(const char* name, bool sharedMemory);

// Copies up to count bytes; fewer only at the end of the stream, 0 for ever after it.
uint32_t readInputStream(void* destination, uint32_t count, WcodeInputStream* stream);
