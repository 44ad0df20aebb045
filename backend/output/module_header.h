// The records that open the object module ahead of the code: the module name, the
// comments, the names, segments and groups, the fixup threads, the external and common
// names (which number the externals and commons for the fixups), the link pass
// separator, and the static data records. They go into the header buffer that openObjectFile prepared.
#pragma once
#include <cstdint>

// Lengths the module end knows and no table of the unit keeps.
struct ModuleLengths {
  uint32_t symbolsLength = 0;       // $$SYMBOLS
  uint32_t typesLength = 0;         // $$TYPES
};
extern ModuleLengths moduleLengths;

// The fixed names' first free name index by model and debug setting.
uint32_t firstFreeNameIndex();
// Numbers the externals, the extra names and the commons once the module's symbols are
// known, before any fixup names them; the header writes them in that order.
void numberModuleNames();
// Opens the object file and writes the header records in their order, then the static
// data records.
void writeModuleHeader();
// The static data's LEDATA32 and LIDATA32 records with their fixups, region by region,
// then the ZOL entry descriptor.
void writeStaticDataRecords();
