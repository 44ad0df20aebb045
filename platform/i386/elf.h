/* The ELF records that the loader reads: 32-bit, little-endian, i386. */
#ifndef VTX386_ELF_H
#define VTX386_ELF_H
#include <stdint.h>

/* Lays out the records of a 32-bit ELF image and the constants that select among them. Natural
   alignment gives the format's exact sizes, 52, 32, 8, 16 and 8 bytes, without padding, so field
   order and widths must stay. */
typedef struct {
  uint8_t ident[16];
  uint16_t type, machine;
  uint32_t version, entry, phoff, shoff, flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
} ElfHeader;

typedef struct {
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
} ElfSegment;

typedef struct {
  int32_t tag;
  uint32_t value;
} ElfDynamic;

typedef struct {
  uint32_t name, value, size;
  uint8_t info, other;
  uint16_t section;
} ElfSymbol;

/* There is no addend field: the addend is the word already stored at offset. The low 8 bits of
   info are the type and the rest the symbol index: 0x501 is symbol 5 with R_386_32. */
typedef struct {
  uint32_t offset, info;
} ElfRel;

enum { ELF_TYPE_DYN = 3, ELF_MACHINE_386 = 3 };
enum { PT_LOAD = 1, PT_DYNAMIC = 2, PT_PHDR = 6, PT_TLS = 7 };
enum { PF_X = 1, PF_W = 2, PF_R = 4 };
enum {
  DT_NULL = 0, DT_NEEDED = 1, DT_PLTRELSZ = 2, DT_HASH = 4, DT_STRTAB = 5, DT_SYMTAB = 6,
  DT_RELA = 7, DT_SONAME = 14, DT_REL = 17, DT_RELSZ = 18, DT_TEXTREL = 22, DT_JMPREL = 23,
  DT_INIT_ARRAY = 25,
};
enum { R_386_NONE = 0, R_386_32 = 1, R_386_PC32 = 2, R_386_COPY = 5, R_386_GLOB_DAT = 6,
       R_386_JMP_SLOT = 7, R_386_RELATIVE = 8 };
enum { STB_LOCAL = 0, STB_WEAK = 2, SHN_UNDEF = 0 };
enum { AT_NULL = 0, AT_PHDR = 3, AT_PHNUM = 5, AT_BASE = 7, AT_ENTRY = 9 };

#endif
