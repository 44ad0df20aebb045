/* The program loader: the program interpreter of every i386 test program. It
   relocates itself, maps the libraries that the program needs (ELF shared
   objects, NAME.DLL along LIBPATH and then beside the program), binds their
   imports by name in load order, runs each load entry with its handle and 0,
   and enters the program. At the end of the process the unload entries run with
   1 in reverse load order. The loader is itself the module VTXSYS, whose
   exports are the system's services. */
#include "command_line.h"
#include "elf.h"
#include "substitute.h"

/* Keeps a table of modules, where slot index plus one is the handle callers see, and an array of
   slot indexes in load order. Loading by name and walking a module's needs call each other, so
   needs enter the order ahead of the library that asked for them. Startup and vtxLoadModule then
   make the same passes over the new part of the order: relocate every module, then run the load
   entries. Symbol lookup and the unload entries walk that order too. The program has a slot in the
   table but no place in the order, so lookup and relocation name it separately. */
enum { MAX_MODULES = 32, MAX_NEEDED = 16, NAME_SIZE = 64, PAGE = 4096 };

/* A slot filled with zeros is a free one, as inUse is 0 then. The load order and the needed lists
   refer to a module by slot index, so a module must stay in its slot while it is loaded. */
typedef struct {
  char name[NAME_SIZE];
  /* Added to an address in the module's file to give the address in memory. It equals mapStart
     only when the lowest segment lies in page 0 of the file's addresses. */
  uint32_t bias;
  uint32_t mapStart, mapSize; /* 0 for the loader and the program */
  const ElfDynamic* dynamic;
  const ElfSymbol* symbols;
  const char* strings;
  const uint32_t* hash; /* nbucket, nchain, buckets, chains */
  uint32_t entry;       /* the load entry, 0 when none */
  /* Slot indexes, one for each DT_NEEDED entry. isNeeded reads them to keep a library mapped while
     another module still uses it. */
  uint32_t needed[MAX_NEEDED];
  uint32_t neededCount;
  uint32_t references;  /* loads by name still outstanding */
  int initialised;
  int inUse;
  int resident;         /* loaded before the program was entered: stays to the end */
} Module;

static struct {
  Module modules[MAX_MODULES];
  uint32_t order[MAX_MODULES]; /* load order: every module after what it needs */
  uint32_t orderCount;
} loader;

/* Fixed slots: the loader has handle 1 and the program handle 2. freeModuleSlot searches only
   above them. */
enum { SELF = 0, PROGRAM = 1 };

/* Hidden visibility binds these two symbols within the loader's own image, so their addresses can
   be had before relocateSelf has run. */
extern const ElfDynamic _DYNAMIC[] __attribute__((visibility("hidden")));
extern const ElfHeader __ehdr_start __attribute__((visibility("hidden")));

/* Gives 0 for an absent tag, which the callers take as "no such table". Only DT_NULL ends the
   walk. */
static uint32_t dynamicValue(const ElfDynamic* dynamic, int32_t tag) {
  for (; dynamic->tag != DT_NULL; ++dynamic)
    if (dynamic->tag == tag) return dynamic->value;
  return 0;
}

/* Before the loader's own relocations are done nothing may read a pointer from
   its data: this walks its tables through the load address alone. */
static void relocateSelf(uint32_t base) {
  const ElfDynamic* dynamic = _DYNAMIC;
  /* The loader's dynamic section holds addresses relative to its load address, so base is added to
     each by hand. */
  const ElfSymbol* symbols = (const ElfSymbol*)(base + dynamicValue(dynamic, DT_SYMTAB));
  const uint32_t tags[2][2] = {{DT_REL, DT_RELSZ}, {DT_JMPREL, DT_PLTRELSZ}};
  for (int t = 0; t < 2; ++t) {
    uint32_t at = dynamicValue(dynamic, (int32_t)tags[t][0]);
    uint32_t size = dynamicValue(dynamic, (int32_t)tags[t][1]);
    const ElfRel* rel = (const ElfRel*)(base + at);
    /* An absent table has at 0, and rel then points at the ELF header; the test keeps the loop
       from reading that as relocations. */
    for (uint32_t i = 0; at != 0 && i < size / sizeof(ElfRel); ++i) {
      uint32_t* place = (uint32_t*)(base + rel[i].offset);
      uint32_t type = rel[i].info & 0xFF;
      /* info holds the symbol index above the low 8 bits and the type in them: 0x507 is symbol 5,
         type 7. */
      const ElfSymbol* symbol = &symbols[rel[i].info >> 8];
      /* No lookup by name happens here: a symbol is taken as the loader's own definition, at base
         plus its value. A RELATIVE word that holds 0x1200 becomes 0xF7F01200 with base 0xF7F00000. */
      if (type == R_386_RELATIVE) *place += base;
      else if (type == R_386_GLOB_DAT || type == R_386_JMP_SLOT) *place = base + symbol->value;
      else if (type == R_386_32) *place += base + symbol->value;
    }
  }
}

static void describe(Module* module, uint32_t bias, const ElfDynamic* dynamic) {
  module->bias = bias;
  module->dynamic = dynamic;
  module->symbols = (const ElfSymbol*)(bias + dynamicValue(dynamic, DT_SYMTAB));
  module->strings = (const char*)(bias + dynamicValue(dynamic, DT_STRTAB));
  /* A module without DT_HASH gets a null table; definitionIn then finds nothing in it, so none of
     its symbols can be bound by name. */
  uint32_t hash = dynamicValue(dynamic, DT_HASH);
  module->hash = hash != 0 ? (const uint32_t*)(bias + hash) : 0;
  module->inUse = 1;
}

static void setName(Module* module, const char* name) {
  /* A longer name is cut to 63 bytes, so that the zero byte still fits. */
  size_t n = _vtxStrLen(name);
  if (n >= NAME_SIZE) n = NAME_SIZE - 1;
  _vtxCopy(module->name, name, n);
  module->name[n] = 0;
}

/* The hash function of the ELF format. It must match the one the linker used to fill DT_HASH, or
   lookups search the wrong bucket. */
static uint32_t elfHash(const char* name) {
  uint32_t h = 0;
  for (; *name != 0; ++name) {
    h = (h << 4) + (uint8_t)*name;
    /* The top four bits are folded into bits 4 to 7 and cleared, so h stays below 2^28 and the
       next shift loses nothing. "ab" gives 0x61, then 0x610 + 0x62 = 0x672. */
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

/* The module's definition of name, or null. */
static const ElfSymbol* definitionIn(const Module* module, const char* name, uint32_t hash) {
  if (module->hash == 0) return 0;
  /* The table is nbucket, nchain, the buckets, then the chains, hence the 2. With 3 buckets the
     chains start at word 5. */
  uint32_t buckets = module->hash[0];
  const uint32_t* chains = module->hash + 2 + buckets;
  /* The hash only picks a bucket, so each symbol on the chain is compared by name. Symbol 0 is the
     reserved undefined symbol and ends the chain. */
  for (uint32_t i = module->hash[2 + hash % buckets]; i != 0; i = chains[i]) {
    const ElfSymbol* symbol = &module->symbols[i];
    /* A module's symbol table also lists its imports; skipping SHN_UNDEF keeps an import from
       being taken for a definition. */
    if (symbol->section != SHN_UNDEF && (symbol->info >> 4) != STB_LOCAL &&
        _vtxStrEq(module->strings + symbol->name, name))
      return symbol;
  }
  return 0;
}

/* Binding looks at the program first, then the libraries in load order. */
static int resolve(const char* name, uint32_t* address) {
  uint32_t hash = elfHash(name);
  /* The program is not in the load order, so it is searched on its own. A symbol it defines takes
     the place of the same name in any library. */
  const ElfSymbol* found = definitionIn(&loader.modules[PROGRAM], name, hash);
  if (found != 0) {
    *address = loader.modules[PROGRAM].bias + found->value;
    return 1;
  }
  /* The loader stands first in the order, so its services win over equal names in the libraries. */
  for (uint32_t i = 0; i < loader.orderCount; ++i) {
    const Module* module = &loader.modules[loader.order[i]];
    found = definitionIn(module, name, hash);
    if (found != 0) {
      *address = module->bias + found->value;
      return 1;
    }
  }
  return 0;
}

/* Must run just once for a module: RELATIVE, 32 and PC32 add to what the word already holds, and a
   second run would add the address again. Every module it may bind to must be mapped and described
   first. */
static void relocate(const Module* module) {
  /* Segments are mapped with their final protection and are not opened for writing here, so
     relocations in read-only text (DT_TEXTREL) are refused. RELA tables keep the addend in the
     entry, while the code below reads it from the word itself. */
  if (dynamicValue(module->dynamic, DT_RELA) != 0 || dynamicValue(module->dynamic, DT_TEXTREL) != 0)
    _vtxDie("relocations the loader does not take", module->name, 127);
  const int32_t tags[2][2] = {{DT_REL, DT_RELSZ}, {DT_JMPREL, DT_PLTRELSZ}};
  for (int t = 0; t < 2; ++t) {
    uint32_t at = dynamicValue(module->dynamic, tags[t][0]);
    uint32_t size = dynamicValue(module->dynamic, tags[t][1]);
    const ElfRel* rel = (const ElfRel*)(module->bias + at);
    for (uint32_t i = 0; at != 0 && i < size / sizeof(ElfRel); ++i) {
      uint32_t* place = (uint32_t*)(module->bias + rel[i].offset);
      uint32_t type = rel[i].info & 0xFF;
      const ElfSymbol* symbol = &module->symbols[rel[i].info >> 8];
      uint32_t value = 0;
      /* Needs only the bias, so it is done before the symbol's name is looked at. */
      if (type == R_386_RELATIVE) {
        *place += module->bias;
        continue;
      }
      if (type == R_386_NONE) continue;
      /* Other types, R_386_COPY among them, end the process instead of leaving a word unset. */
      if (type != R_386_32 && type != R_386_PC32 && type != R_386_GLOB_DAT && type != R_386_JMP_SLOT)
        _vtxDie("a relocation the loader does not take", module->name, 127);
      const char* name = module->strings + symbol->name;
      if (!resolve(name, &value)) {
        /* A weak import may stay undefined and is bound as address 0, which the module can test
           for. */
        if ((symbol->info >> 4) != STB_WEAK) _vtxDie("unresolved import", name, 127);
        value = 0;
      }
      /* A 32 word that holds 4, with the symbol at 0x40001000, becomes 0x40001004. A PC32 word is
         relative to its own place: holding -4 at 0x40002000 it becomes -0x1004. GLOB_DAT and
         JMP_SLOT words carry no addend and are overwritten. */
      if (type == R_386_32) *place += value;
      else if (type == R_386_PC32) *place += value - (uint32_t)place;
      else *place = value;
    }
  }
}

static int32_t tryOpen(const char* dir, size_t dirLength, const char* name) {
  char path[4096];
  /* The join gets four bytes less than the array holds. The copy below puts ".DLL" and its zero
     byte, five bytes in all, starting on the join's zero byte. */
  if (!_vtxJoinPath(path, sizeof path - 4, dir, dirLength, name)) return -LX_ENAMETOOLONG;
  _vtxCopy(path + _vtxStrLen(path), ".DLL", 5);
  return _vtxSyscall(LX_OPEN, (uint32_t)path, LX_O_RDONLY | LX_O_CLOEXEC, 0, 0, 0, 0);
}

/* NAME.DLL in each directory of LIBPATH, then beside the program. */
static int32_t openLibrary(const char* name) {
  const char* list = _vtxEnv("LIBPATH");
  /* The first file that opens is taken, even if mapLibrary then rejects it; the search does not go
     on to later directories. */
  while (list != 0 && *list != 0) {
    const char* end = list;
    while (*end != 0 && *end != ';') ++end;
    /* Empty entries are skipped: "/a;;/b" tries /a and /b. */
    if (end > list) {
      int32_t fd = tryOpen(list, (size_t)(end - list), name);
      if (!_vtxFailed(fd)) return fd;
    }
    list = *end == ';' ? end + 1 : end;
  }
  /* The length is cut back to just after the last '/', so "/opt/app/run" gives "/opt/app/". The
     result of this last try, error or not, is what the caller gets. */
  const char* program = _vtxProcess.programPath;
  size_t dirLength = _vtxStrLen(program);
  while (dirLength > 0 && program[dirLength - 1] != '/') --dirLength;
  return tryOpen(program, dirLength, name);
}

static uint32_t protection(uint32_t flags) {
  return ((flags & PF_R) ? LX_PROT_READ : 0) | ((flags & PF_W) ? LX_PROT_WRITE : 0) |
         ((flags & PF_X) ? LX_PROT_EXEC : 0);
}

/* Maps the file's segments into one reserved span; 0 when it is not a library
   of this system. */
static int mapLibrary(int32_t fd, Module* module) {
  /* A single read must bring in the ELF header and all program headers; a file whose program
     headers reach past its first 4096 bytes is refused. */
  uint8_t head[PAGE];
  int32_t n = _vtxSyscall(LX_READ, (uint32_t)fd, (uint32_t)head, sizeof head, 0, 0, 0);
  const ElfHeader* header = (const ElfHeader*)head;
  if (_vtxFailed(n) || (uint32_t)n < sizeof(ElfHeader) || header->ident[0] != 0x7F || header->ident[1] != 'E' ||
      header->ident[2] != 'L' || header->ident[3] != 'F' || header->ident[4] != 1 ||
      header->type != ELF_TYPE_DYN || header->machine != ELF_MACHINE_386 ||
      header->phoff + (uint32_t)header->phnum * sizeof(ElfSegment) > (uint32_t)n)
    return 0;
  const ElfSegment* segments = (const ElfSegment*)(head + header->phoff);
  uint32_t low = 0xFFFFFFFFu, high = 0, dynamic = 0;
  for (uint32_t i = 0; i < header->phnum; ++i) {
    /* Thread-local storage is not set up for libraries, so a file that has it is refused before
       anything is mapped. */
    if (segments[i].type == PT_TLS) return 0;
    if (segments[i].type == PT_DYNAMIC) dynamic = segments[i].vaddr;
    if (segments[i].type != PT_LOAD) continue;
    /* The lowest and highest addresses of the loadable segments give the span. Segments at 0 with
       size 0x1234 and at 0x3000 with size 0x500 give high 0x3500, and span 0x4000. */
    if (segments[i].vaddr < low) low = segments[i].vaddr;
    if (segments[i].vaddr + segments[i].memsz > high) high = segments[i].vaddr + segments[i].memsz;
  }
  if (high == 0 || dynamic == 0) return 0;
  low &= ~(uint32_t)(PAGE - 1);
  uint32_t span = ((high + PAGE - 1) & ~(uint32_t)(PAGE - 1)) - low;
  /* The whole span is reserved without access first. The fixed mappings below then replace only
     pages of this reservation, and the segments keep the distances that the file's code relies on. */
  int32_t reserved = _vtxSyscall(LX_MMAP2, 0, span, LX_PROT_NONE, LX_MAP_PRIVATE | LX_MAP_ANONYMOUS,
                                 (uint32_t)-1, 0);
  if (_vtxFailed(reserved)) return 0;
  uint32_t bias = (uint32_t)reserved - low;
  for (uint32_t i = 0; i < header->phnum; ++i) {
    const ElfSegment* s = &segments[i];
    if (s->type != PT_LOAD) continue;
    /* A mapping must start on a page, so it begins skew bytes early in memory and in the file
       alike. Address 0x2F10, offset 0x1F10 and bias 0x40000000 give start 0x40002000, skew 0xF10
       and file page 1. mmap2 counts its offset in pages of 4096 bytes. */
    uint32_t start = (s->vaddr + bias) & ~(uint32_t)(PAGE - 1);
    uint32_t skew = (s->vaddr + bias) - start;
    uint32_t prot = protection(s->flags);
    if (s->filesz > 0 &&
        _vtxFailed(_vtxSyscall(LX_MMAP2, start, s->filesz + skew, prot, LX_MAP_PRIVATE | LX_MAP_FIXED,
                               (uint32_t)fd, (s->offset - skew) / PAGE)))
      return 0;
    /* Memory past filesz must read as zero. With filesz 0x200 and memsz 0x1500 in the same
       example, fileEnd is 0x40003110 and memEnd 0x40004410: the rest of the page up to 0x40004000
       is cleared, as it holds other bytes of the file. */
    uint32_t fileEnd = s->vaddr + bias + s->filesz, memEnd = s->vaddr + bias + s->memsz;
    uint32_t filePagesEnd = s->filesz > 0 ? (fileEnd + PAGE - 1) & ~(uint32_t)(PAGE - 1) : start;
    if (memEnd > fileEnd && s->filesz > 0) _vtxFill((void*)fileEnd, 0, (filePagesEnd < memEnd ? filePagesEnd : memEnd) - fileEnd);
    /* Pages wholly past the file's data come from anonymous memory, which Linux gives zeroed:
       0x410 bytes from 0x40004000 in the example. */
    if (memEnd > filePagesEnd &&
        _vtxFailed(_vtxSyscall(LX_MMAP2, filePagesEnd, memEnd - filePagesEnd, prot,
                               LX_MAP_PRIVATE | LX_MAP_FIXED | LX_MAP_ANONYMOUS, (uint32_t)-1, 0)))
      return 0;
  }
  module->mapStart = (uint32_t)reserved;
  module->mapSize = span;
  /* An entry of 0 means that the library has none, so the bias must not be added to it. */
  module->entry = header->entry != 0 ? header->entry + bias : 0;
  /* describe sets inUse, and comes last: a file refused above leaves the slot free. */
  describe(module, bias, (const ElfDynamic*)(dynamic + bias));
  return 1;
}

static uint32_t findLoaded(const char* name) {
  for (uint32_t i = 0; i < MAX_MODULES; ++i)
    if (loader.modules[i].inUse && _vtxStrEq(loader.modules[i].name, name)) return i;
  return MAX_MODULES;
}

/* Gives MAX_MODULES when the table is full, as findLoaded does for a name that is not loaded. */
static uint32_t freeModuleSlot(void) {
  for (uint32_t i = PROGRAM + 1; i < MAX_MODULES; ++i)
    if (!loader.modules[i].inUse) return i;
  return MAX_MODULES;
}

/* Loads what the module needs, each before the module itself in the load order. */
static VtxRc loadNeeded(uint32_t index);

/* Set at the start of each loadByName. A failure goes straight up through the recursion, so this
   still names the library that failed, not the one that asked for it. */
static const char* failedName;

static VtxRc loadByName(const char* name, uint32_t* index) {
  failedName = name;
  /* A loaded library is shared: neither its place in the order nor its references change here.
     References are counted in vtxLoadModule alone. */
  uint32_t found = findLoaded(name);
  if (found != MAX_MODULES) {
    *index = found;
    return VTX_RC_OK;
  }
  uint32_t slot = freeModuleSlot();
  if (slot == MAX_MODULES) return VTX_RC_NOT_ENOUGH_MEMORY;
  int32_t fd = openLibrary(name);
  if (_vtxFailed(fd)) return VTX_RC_FILE_NOT_FOUND;
  Module* module = &loader.modules[slot];
  _vtxFill(module, 0, sizeof *module);
  int mapped = mapLibrary(fd, module);
  _vtxSyscall(LX_CLOSE, (uint32_t)fd, 0, 0, 0, 0, 0);
  if (!mapped) {
    if (module->mapSize != 0) _vtxUnpages((void*)module->mapStart, module->mapSize);
    _vtxFill(module, 0, sizeof *module);
    return VTX_RC_INVALID_NAME;
  }
  /* The name is set before the needs are loaded. When two libraries need each other, the inner
     search finds this one by name and the recursion ends. */
  setName(module, name);
  VtxRc rc = loadNeeded(slot);
  if (rc != VTX_RC_OK) return rc;
  /* Entered after its needs: if the program needs A in slot 2 and A needs B in slot 3, the order
     is 0, 3, 2. */
  loader.order[loader.orderCount++] = slot;
  *index = slot;
  return VTX_RC_OK;
}

static VtxRc loadNeeded(uint32_t index) {
  for (const ElfDynamic* d = loader.modules[index].dynamic; d->tag != DT_NULL; ++d) {
    if (d->tag != DT_NEEDED) continue;
    /* The value of a DT_NEEDED entry is an offset into the module's own string table. */
    const char* name = loader.modules[index].strings + d->value;
    uint32_t needed = 0;
    VtxRc rc = loadByName(name, &needed);
    if (rc != VTX_RC_OK) return rc;
    Module* module = &loader.modules[index];
    /* More than 16 needed libraries fail the load. */
    if (module->neededCount == MAX_NEEDED) return VTX_RC_NOT_ENOUGH_MEMORY;
    module->needed[module->neededCount++] = needed;
  }
  return VTX_RC_OK;
}

typedef uint32_t LoadEntry(uint32_t handle, uint32_t flag);

/* A refused load ends the process: the entries that ran cannot be undone. */
static void initialise(uint32_t first) {
  /* orderCount is read anew each round: a load entry may itself call vtxLoadModule and lengthen
     the order. */
  for (uint32_t i = first; i < loader.orderCount; ++i) {
    Module* module = &loader.modules[loader.order[i]];
    if (module->initialised) continue;
    /* Set before the call, so a nested load that comes past this module does not run its entry a
       second time. */
    module->initialised = 1;
    /* The entry gets the module's handle, slot index plus one, and refuses the load by returning
       0. */
    if (module->entry != 0 && ((LoadEntry*)module->entry)(loader.order[i] + 1, 0) == 0) {
      _vtxSay("VTXSYS: the load entry refused the load: ");
      _vtxSay(module->name);
      _vtxSay("\n");
      /* The system call ends the process at once, with status 8, so the unload entries do not run. */
      _vtxSyscall(LX_EXIT_GROUP, 8, 0, 0, 0, 0, 0);
    }
  }
}

void _vtxRunUnloadEntries(void) {
  /* Backwards, so a library still has what it needs when its own unload entry runs. */
  for (uint32_t i = loader.orderCount; i-- > 0;) {
    Module* module = &loader.modules[loader.order[i]];
    /* Modules whose load entry was never started are left out. The mark is cleared before the
       call, so a second run through the order does not repeat an entry. */
    if (module->initialised && module->entry != 0) {
      module->initialised = 0;
      ((LoadEntry*)module->entry)(loader.order[i] + 1, 1);
    }
  }
}

/* The loader is passed over because relocateSelf has done it already, and a second run would add
   its base twice. */
static void bind(uint32_t first) {
  for (uint32_t i = first; i < loader.orderCount; ++i)
    if (loader.order[i] != SELF) relocate(&loader.modules[loader.order[i]]);
}

/* A program that vtxExecProgram starts finds its argument string in this
   variable, which the process's environment block leaves out. */
static const char argumentsVariable[] = "VTX_ARGUMENTS=";

static int isArgumentsEntry(const char* entry) {
  /* The array's closing zero byte is left out of the length, so this compares the name with its
     '=' and accepts whatever value follows. */
  return _vtxStrNEq(entry, argumentsVariable, sizeof argumentsVariable - 1);
}

/* The environment of the process block: the strings, each ended by a zero
   byte, and an empty one at the end. */
static const char* environmentBlock(char** environment) {
  /* Starts at 1 for the closing empty string. The variable left out below is counted too, so the
     block can be larger than needed: "A=1" and "VTX_ARGUMENTS=x" ask for 21 bytes and fill 5. */
  uint32_t size = 1;
  for (char** e = environment; *e != 0; ++e) size += (uint32_t)_vtxStrLen(*e) + 1;
  char* block = _vtxPages(size);
  if (block == 0) _vtxDie("no memory for the environment", 0, 127);
  uint32_t at = 0;
  for (char** e = environment; *e != 0; ++e) {
    if (isArgumentsEntry(*e)) continue;
    size_t n = _vtxStrLen(*e) + 1;
    _vtxCopy(block + at, *e, n);
    at += (uint32_t)n;
  }
  block[at] = 0;
  return block;
}

/* The program name, a zero byte, the argument string, a zero byte: the string
   that the starting program gave, or the arguments quoted and joined. */
static const char* commandLine(int argc, char** argv, char** environment) {
  /* Points just past the '=' within the environment string. If the variable occurs twice, the last
     one counts. */
  const char* given = 0;
  for (char** e = environment; *e != 0; ++e)
    if (isArgumentsEntry(*e)) given = *e + sizeof argumentsVariable - 1;
  const char* name = argc > 0 ? argv[0] : "";
  uint32_t nameLength = (uint32_t)_vtxStrLen(name);
  /* With a null target _vtxJoinArguments only measures; the second call below must get the same
     arguments, or the text would not match the space. */
  uint32_t argumentsLength = given != 0 ? (uint32_t)_vtxStrLen(given)
                                        : _vtxJoinArguments(0, argc > 0 ? argc - 1 : 0, argv + 1);
  /* The 2 is for both zero bytes: "prog" with the string "x y" takes 4 + 3 + 2 = 9 bytes. */
  char* line = _vtxPages(nameLength + argumentsLength + 2);
  if (line == 0) _vtxDie("no memory for the command line", 0, 127);
  _vtxCopy(line, name, nameLength + 1);
  if (given != 0) _vtxCopy(line + nameLength + 1, given, argumentsLength + 1);
  else _vtxJoinArguments(line + nameLength + 1, argc > 0 ? argc - 1 : 0, argv + 1);
  return line;
}

static uint32_t processId(void) {
  const char* fixed = _vtxEnv("VTX_PID");
  /* Digits are read up to the first other character: "12x" gives 12, and a value that starts with
     no digit gives 0. An unset or empty variable leaves the real process id. */
  if (fixed != 0 && *fixed != 0) {
    uint32_t value = 0;
    for (; *fixed >= '0' && *fixed <= '9'; ++fixed) value = value * 10 + (uint32_t)(*fixed - '0');
    return value;
  }
  return (uint32_t)_vtxSyscall(LX_GETPID, 0, 0, 0, 0, 0, 0);
}

/* Called by the start code with the initial stack; returns the program's entry. */
__attribute__((used)) uint32_t _vtxLoaderMain(uint32_t* stack) {
  uint32_t base = (uint32_t)&__ehdr_start;
  /* Has to come before anything that uses a relocated pointer. */
  relocateSelf(base);
  /* The kernel leaves argc, the argv pointers and a null, the environment pointers and a null,
     then the auxiliary vector in pairs of type and value. */
  int argc = (int)stack[0];
  char** argv = (char**)(stack + 1);
  char** environment = argv + argc + 1;
  uint32_t* aux = (uint32_t*)environment;
  while (*aux != 0) ++aux;
  ++aux;
  uint32_t phdr = 0, phnum = 0, entry = 0;
  for (; aux[0] != AT_NULL; aux += 2) {
    if (aux[0] == AT_PHDR) phdr = aux[1];
    else if (aux[0] == AT_PHNUM) phnum = aux[1];
    else if (aux[0] == AT_ENTRY) entry = aux[1];
  }
  _vtxProcess.environment = environment;
  int32_t n = _vtxSyscall(LX_READLINK, (uint32_t) "/proc/self/exe", (uint32_t)_vtxProcess.programPath,
                          sizeof _vtxProcess.programPath - 1, 0, 0, 0);
  /* readlink writes no zero byte; the size passed above leaves room for this one. On failure the
     path is empty. */
  _vtxProcess.programPath[_vtxFailed(n) ? 0 : n] = 0;
  _vtxHooksInit();
  _vtxProcess.info.processId = processId();
  _vtxProcess.info.moduleHandle = PROGRAM + 1;
  _vtxProcess.info.environment = environmentBlock(environment);
  _vtxProcess.info.commandLine = commandLine(argc, argv, environment);
  _vtxThreadsInit();
  _vtxExceptionsInit();

  Module* self = &loader.modules[SELF];
  setName(self, "VTXSYS");
  describe(self, base, _DYNAMIC);
  Module* program = &loader.modules[PROGRAM];
  const ElfSegment* segments = (const ElfSegment*)phdr;
  const ElfDynamic* dynamic = 0;
  uint32_t bias = 0;
  /* The kernel has mapped the program already. AT_PHDR is where its headers are and PT_PHDR where
     the file puts them: 0x56555034 against 0x34 gives bias 0x56555000. The bias must be known
     before the loop for PT_DYNAMIC uses it. */
  for (uint32_t i = 0; i < phnum; ++i)
    if (segments[i].type == PT_PHDR) bias = phdr - segments[i].vaddr;
  for (uint32_t i = 0; i < phnum; ++i)
    if (segments[i].type == PT_DYNAMIC) dynamic = (const ElfDynamic*)(segments[i].vaddr + bias);
  if (dynamic == 0) _vtxDie("the program has no dynamic section", argv[0], 127);
  describe(program, bias, dynamic);
  setName(program, argv[0]);
  /* Puts the loader first in the order, so its services can be bound; a program that needs VTXSYS
     finds it by name and no file is opened. */
  loader.order[loader.orderCount++] = SELF;
  VtxRc rc = loadNeeded(PROGRAM);
  if (rc != VTX_RC_OK) _vtxDie(rc == VTX_RC_FILE_NOT_FOUND ? "library not found" : "not a library", failedName, 127);
  /* Only now are all libraries mapped, so every import can be looked up. */
  relocate(program);
  bind(1);
  initialise(1);
  /* Libraries that a load entry has loaded by now count as resident too. */
  for (uint32_t i = 0; i < MAX_MODULES; ++i) loader.modules[i].resident = loader.modules[i].inUse;
  return entry;
}

VTX_EXPORT VtxRc vtxLoadModule(const char* name, uint32_t* handle) {
  VtxRc rc;
  /* When the hook returns nonzero, rc already holds the result and the service itself is not
     carried out. */
  if (_vtxHookEnter(VTX_SVC_LoadModule, &rc)) return rc;
  if (name == 0 || handle == 0 || _vtxStrLen(name) >= NAME_SIZE) return VTX_RC_INVALID_NAME;
  _vtxLock();
  /* Everything from this position on was added by this call. If the library was loaded before,
     nothing was, and bind and initialise find no work. */
  uint32_t first = loader.orderCount, index = 0;
  rc = loadByName(name, &index);
  if (rc == VTX_RC_OK) {
    /* Each successful load adds one, even for a library already present, and so takes one
       vtxFreeModule to undo. */
    ++loader.modules[index].references;
    bind(first);
  }
  _vtxUnlock();
  if (rc != VTX_RC_OK) return rc == VTX_RC_FILE_NOT_FOUND ? VTX_RC_FILE_NOT_FOUND : rc;
  /* The load entries run with the lock released, and before the caller has the handle. */
  initialise(first);
  *handle = index + 1;
  return VTX_RC_OK;
}

/* Whether another loaded module needs the module. */
static int isNeeded(uint32_t index) {
  for (uint32_t i = 0; i < MAX_MODULES; ++i) {
    const Module* module = &loader.modules[i];
    for (uint32_t k = 0; module->inUse && i != index && k < module->neededCount; ++k)
      if (module->needed[k] == index) return 1;
  }
  return 0;
}

/* The last free of a library loaded by name runs its unload entry and unmaps it;
   what it needed stays. Libraries loaded with the program stay to its end. */
VTX_EXPORT VtxRc vtxFreeModule(uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_FreeModule, &rc)) return rc;
  uint32_t index = handle - 1;
  /* Handles of modules not loaded by name have no references and are refused, the loader's and the
     program's included. */
  if (handle == 0 || index >= MAX_MODULES || !loader.modules[index].inUse || loader.modules[index].references == 0)
    return VTX_RC_INVALID_HANDLE;
  _vtxLock();
  Module* module = &loader.modules[index];
  /* The count goes down in any case. A library that another still needs stays loaded with no
     references; loading and freeing it by name later can still unload it. */
  int unload = --module->references == 0 && !module->resident && !isNeeded(index);
  if (unload) {
    uint32_t at = 0;
    while (loader.order[at] != index) ++at;
    /* The later modules move down one place, which keeps the order that the unload entries depend
       on. */
    for (; at + 1 < loader.orderCount; ++at) loader.order[at] = loader.order[at + 1];
    --loader.orderCount;
  }
  _vtxUnlock();
  if (unload) {
    /* The unload entry is code inside the mapping, so it must finish before the pages go. */
    if (module->initialised && module->entry != 0) ((LoadEntry*)module->entry)(handle, 1);
    _vtxUnpages((void*)module->mapStart, module->mapSize);
    /* Zeroing frees the slot, so a later load may give the same handle to another library. */
    _vtxFill(module, 0, sizeof *module);
  }
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxQueryProcAddr(uint32_t handle, const char* name, void** address) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryProcAddr, &rc)) return rc;
  uint32_t index = handle - 1;
  if (handle == 0 || index >= MAX_MODULES || !loader.modules[index].inUse) return VTX_RC_INVALID_HANDLE;
  /* Looks in this module alone, not in the libraries it needs. Handle 1 reaches the loader's own
     services. */
  const ElfSymbol* symbol = definitionIn(&loader.modules[index], name, elfHash(name));
  if (symbol == 0) return VTX_RC_PROC_NOT_FOUND;
  *address = (void*)(loader.modules[index].bias + symbol->value);
  return VTX_RC_OK;
}
