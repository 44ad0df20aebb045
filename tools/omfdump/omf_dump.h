// omfdump's listing of an object module: one line a record with its offset, type and
// fields (lists and data below it, indented), every record's length and checksum
// checked, with the code option the code segments' data disassembled with each fixup
// at the instruction it patches, and with the debug option the debug segments decoded.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int omfdumpBadRecordCode = 1;
inline constexpr int omfdumpUsageCode = 2;

struct OmfDumpOptions {
  bool code = false;  // disassemble the data of segments of class "CODE"
  bool debug = false;  // decode the records of $$TYPES and $$SYMBOLS at the end
};

// Lists the module's records into out and a line per fault into err. Returns 0, or
// omfdumpBadRecordCode when any record is bad.
int dumpObjectModule(std::span<const uint8_t> file, const OmfDumpOptions& options,
                     std::string* out, std::string* err);

// The program: "omfdump [--code] [--debug] OBJECT". Returns the exit code.
int runOmfdump(const std::vector<std::string>& args, std::string* out, std::string* err);
