// The small library that loaded code can call: host functions behind entries that take
// the register calling convention of the compiled code (first three dword arguments in
// EAX, EDX, ECX with their stack slots reserved, the caller removing the arguments).
#pragma once
#include <cstdint>
#include <string>

// The entry address of a host function by its name, 0 when the table has none.
uint32_t hostEntryAddress(const std::string& name);

// Calls the loaded main with (argc, argv) in EAX and EDX and in their stack slots, so
// that a main reading them from either place finds them; keeps the host's EBX, ESI, EDI
// and EBP whatever main does with them.
extern "C" int omfrunCallMain(uint32_t entry, int argc, char** argv);
