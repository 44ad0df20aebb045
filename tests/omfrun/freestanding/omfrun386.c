/* omfrun386: runs the image that omfrun linked (run_image.h, on descriptor 3)
   over the libraries. It loads each library that the objects' default-library
   records name (mqz7sbs.lib as MQZ7SBS, the system's VTX386.LIB as the
   substitute itself), binds every import to the first library that exports its
   name, and enters the program through the start-up, with the standard
   library's entries. Its own command line is the program's. The image and the
   main thread's stack lie below 512 MB, so that 16-bit code reaches them
   through the tiles; the image's 16-bit code segments become code tiles. What
   cannot be run is refused with a line on standard error and exit code 2
   before the program starts. */
#include "run_image.h"
#include "startup.h"
#include "vtx386.h"

enum { REFUSED = 2, MAX_LIBRARIES = 16, NAME_LIMIT = 64, PAGE = 4096, TILE = 0x10000, MAIN_STACK = 8u << 20 };

static void say(const char* text) {
  uint32_t length = 0, written;
  while (text[length] != 0) ++length;
  vtxWrite(2, text, length, &written);
}

/* "omfrun: " and the parts that are there, then the end. */
__attribute__((noreturn)) static void refuseWith(const char* first, const char* second, const char* third) {
  const char* parts[3] = {first, second, third};
  say("omfrun: ");
  for (int i = 0; i < 3; ++i)
    if (parts[i] != 0) say(parts[i]);
  say("\n");
  vtxExitProcess(REFUSED);
}

__attribute__((noreturn)) static void refuse(const char* what, const char* name) { refuseWith(what, name, 0); }

static void readAll(uint8_t* into, uint32_t size) {
  for (uint32_t done = 0; done < size;) {
    uint32_t got = 0;
    if (vtxRead(RUN_IMAGE_DESCRIPTOR, into + done, size - done, &got) != VTX_RC_OK || got == 0)
      refuse("the image ends too early", 0);
    done += got;
  }
}

static void* allocate(uint32_t size) {
  void* memory = 0;
  if (size == 0) size = 1;
  if (vtxAllocMem(&memory, size) != VTX_RC_OK) refuse("no memory for the image", 0);
  return memory;
}

static void* allocateTiled(uint32_t size, const char* what) {
  void* memory = 0;
  if (vtxAllocTiledMem(&memory, size) != VTX_RC_OK) refuse("no memory below 512 MB for ", what);
  return memory;
}

/* The module of a default library: the name before its '.', in capitals, and
   the import library of a library (a trailing I) is the library; the system's
   library is the substitute. */
static void moduleName(const char* library, char* module) {
  uint32_t n = 0;
  for (; library[n] != 0 && library[n] != '.' && n < NAME_LIMIT - 1; ++n)
    module[n] = library[n] >= 'a' && library[n] <= 'z' ? (char)(library[n] - 'a' + 'A') : library[n];
  module[n] = 0;
  if (n == 8 && module[0] == 'M' && module[7] == 'I') module[7] = 0;
  static const char system[] = "VTX386", substitute[] = "VTXSYS";
  int isSystem = 1;
  for (uint32_t i = 0; i < sizeof system; ++i) isSystem &= module[i] == system[i];
  if (isSystem)
    for (uint32_t i = 0; i < sizeof substitute; ++i) module[i] = substitute[i];
}

static uint32_t handles[MAX_LIBRARIES];
static uint32_t handleCount;

static void* exported(const char* name) {
  for (uint32_t i = 0; i < handleCount; ++i) {
    void* address = 0;
    if (vtxQueryProcAddr(handles[i], name, &address) == VTX_RC_OK) return address;
  }
  return 0;
}

static void* standardEntry(uint32_t handle, const char* name) {
  void* address = 0;
  if (vtxQueryProcAddr(handle, name, &address) != VTX_RC_OK) refuse("the standard library does not export ", name);
  return address;
}

static CrtStartupLinks links;

/* The standard library among the loaded ones: the first that exports _CRT_init. */
static void findStandardLibrary(void) {
  for (uint32_t i = 0; i < handleCount; ++i) {
    void* address = 0;
    if (vtxQueryProcAddr(handles[i], "_CRT_init", &address) != VTX_RC_OK) continue;
    links.crtInit = address;
    links.exceptionProcinit = standardEntry(handles[i], "_exception_procinit");
    links.exeException = (VtxExceptionHandler*)standardEntry(handles[i], "_EXE_Exception");
    links.exit = standardEntry(handles[i], "exit");
    links.malloc = standardEntry(handles[i], "malloc");
    links.printErrMsg = standardEntry(handles[i], "_PrintErrMsg");
    links.terminate = standardEntry(handles[i], "_terminate");
    links.libraryMatherr = standardEntry(handles[i], "_matherr");
    links.environ = (char***)standardEntry(handles[i], "_environ");
    return;
  }
  refuse("no default library is the standard library", 0);
}

static uint32_t word(const uint8_t* bytes) {
  return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

static void put(uint8_t* field, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) field[i] = (uint8_t)(value >> (8 * i));
}

static void addTo(uint8_t* field, uint32_t amount) { put(field, word(field) + amount, 4); }

/* The 16-bit code segments become code tiles; every tile that a 16:16 pointer
   or selector names gets its segment. */
static void makeTiles(uint8_t* image, const RunImageHeader* header, const uint8_t* codeTiles,
                      const uint8_t* tileFields) {
  for (uint32_t i = 0; i < header->codeTiles; ++i, codeTiles += 8) {
    uint32_t offset = word(codeTiles), size = word(codeTiles + 4);
    if (offset % TILE != 0 || offset >= header->size || size > header->size - offset ||
        vtxSetCodeTile16(image + offset, size) == 0)
      refuse("a 16-bit code segment cannot be made", 0);
  }
  uint32_t shift = ((uint32_t)image >> 16) << 3;
  for (uint32_t i = 0; i < header->tileRelocations; ++i, tileFields += 4) {
    uint32_t field = word(tileFields);
    if (field + 2 > header->size) refuse("a bad tile relocation", 0);
    uint32_t selector = (uint32_t)(image[field] | image[field + 1] << 8) + shift;
    put(image + field, selector, 2);
    if (vtxFlatToSel((selector >> 3) << 16) == 0) refuse("a tile of the image cannot be made", 0);
  }
}

/* The export's address as its import's field takes it. An export in the
   library's 16-bit code segment is reached there: its 16:16 or 16:32 pointer
   takes that segment's selector and the offset in it. */
static void bindImport(uint8_t* image, const uint8_t* import, const char* names) {
  uint8_t* field = image + word(import);
  uint32_t address = (uint32_t)exported(names + word(import + 8));
  switch (word(import + 4)) {
    case IMPORT_SELF_RELATIVE: addTo(field, address - (uint32_t)image); return;
    case IMPORT_FAR16: {
      uint32_t flat = address + (uint32_t)(field[0] | field[1] << 8);
      uint32_t far16 = vtxCode16Address((const void*)flat);
      if (far16 == 0) far16 = vtxFlatToSel(flat);
      if (far16 == 0)
        refuseWith(names + word(import + 12), ": no 16:16 address of an export above 512 MB: ",
                   names + word(import + 8));
      put(field, far16, 4);
      return;
    }
    case IMPORT_FAR32: {
      uint32_t code16 = vtxCode16Address((const void*)(address + word(field)));
      if (code16 == 0) break;
      put(field, code16 & 0xFFFF, 4);
      put(field + 4, code16 >> 16, 2);
      return;
    }
    default: break;
  }
  addTo(field, address);
}

/* The program starts on a stack below 512 MB, whose lowest page is read-only
   so that running off it faults. */
__attribute__((noreturn)) static void startOnTiledStack(void* main, void* matherr) {
  uint8_t* stack = allocateTiled(MAIN_STACK, "the stack");
  if (vtxSetMem(stack, PAGE, VTX_PAGE_READ) != VTX_RC_OK) refuse("the stack's guard cannot be set", 0);
  uint32_t* top = (uint32_t*)(stack + MAIN_STACK) - 4;
  top[0] = (uint32_t)&links;
  top[1] = (uint32_t)main;
  top[2] = (uint32_t)matherr;
  void (*start)(const CrtStartupLinks*, void*, void*) = _CrtStartProgram;
  __asm__ volatile("mov %0, %%esp\n\tcall *%1" : : "r"(top), "r"(start) : "memory");
  __builtin_unreachable();
}

/* The program entry, where the start code of the start-up library goes. */
__attribute__((noreturn)) void _exeentry(void) {
  RunImageHeader header;
  readAll((uint8_t*)&header, sizeof header);
  if (header.magic != RUN_IMAGE_MAGIC || header.initialised > header.size) refuse("the image is not omfrun's", 0);
  uint32_t tableWords =
      header.relocations + header.tileRelocations + 4 * header.imports + 2 * header.codeTiles + header.libraries;
  if (header.relocations > 0x100000u || header.tileRelocations > 0x100000u || header.imports > 0x100000u ||
      header.codeTiles > 0x100000u || header.libraries > 0x100000u || tableWords > 0x1000000u ||
      header.namesSize > 0x1000000u)
    refuse("the image's tables are too large", 0);
  uint8_t* tables = allocate(4 * tableWords + header.namesSize + 1);
  readAll(tables, 4 * tableWords + header.namesSize);
  const char* names = (const char*)tables + 4 * tableWords;
  ((uint8_t*)names)[header.namesSize] = 0;
  uint32_t size = (header.size + PAGE - 1) & ~(uint32_t)(PAGE - 1);
  if (size == 0) size = PAGE;
  uint8_t* image = allocateTiled(size, "the image");
  readAll(image, header.initialised);
  vtxClose(RUN_IMAGE_DESCRIPTOR);

  const uint8_t* tileFields = tables + 4 * header.relocations;
  const uint8_t* importTable = tileFields + 4 * header.tileRelocations;
  const uint8_t* codeTiles = importTable + 16 * header.imports;
  const uint8_t* at = codeTiles + 8 * header.codeTiles;
  for (uint32_t i = 0; i < header.libraries; ++i, at += 4) {
    char module[NAME_LIMIT];
    moduleName(names + word(at), module);
    if (handleCount == MAX_LIBRARIES) refuse("too many default libraries", 0);
    if (vtxLoadModule(module, &handles[handleCount]) != VTX_RC_OK) refuse("cannot load the library ", module);
    ++handleCount;
  }
  const uint8_t* import = importTable;
  for (uint32_t i = 0; i < header.imports; ++i, import += 16) {
    if (word(import) + 4 > header.size || word(import + 8) >= header.namesSize || word(import + 12) >= header.namesSize)
      refuse("a bad import", 0);
    if (exported(names + word(import + 8)) == 0)
      refuseWith(names + word(import + 12), ": unresolved external ", names + word(import + 8));
  }
  uint32_t base = (uint32_t)image;
  for (uint32_t i = 0; i < header.relocations; ++i) {
    uint32_t field = word(tables + 4 * i);
    if (field + 4 > header.size) refuse("a bad relocation", 0);
    addTo(image + field, base);
  }
  makeTiles(image, &header, codeTiles, tileFields);
  import = importTable;
  for (uint32_t i = 0; i < header.imports; ++i, import += 16) bindImport(image, import, names);
  if (vtxSetMem(image, size, VTX_PAGE_READ | VTX_PAGE_WRITE | VTX_PAGE_EXECUTE) != VTX_RC_OK)
    refuse("the image cannot be made executable", 0);
  findStandardLibrary();
  if (header.entry >= header.size) refuse("main lies outside the image", 0);
  void* matherr = header.matherr != RUN_IMAGE_NONE && header.matherr < header.size ? image + header.matherr : 0;
  startOnTiledStack(image + header.entry, matherr);
}
