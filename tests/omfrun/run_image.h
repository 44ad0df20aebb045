/* The linked image that omfrun hands to its freestanding build (omfrun386) on
   descriptor 3: the objects laid out from offset 0 with their fixups applied
   as far as they are known there. Little-endian words, in this order: the
   header; relocation offsets (each field gets the image's base added); tile
   relocations (each 16-bit selector field is a tile's of the image at offset
   0 and gets (base >> 16) << 3 added, the base being a 64 KB boundary below
   512 MB); imports (each field gets the address of the named export, less the
   base for a self-relative field, or its 16:16 address); the code tiles (the
   offset and the size of each 16-bit code segment, each at a tile of its own);
   library name offsets; the name area of zero-ended names; the initialised
   bytes. C, for both builds. */
#ifndef OMFRUN_RUN_IMAGE_H
#define OMFRUN_RUN_IMAGE_H
#include <stdint.h>

enum { RUN_IMAGE_MAGIC = 0x4E55524Fu, RUN_IMAGE_NONE = 0xFFFFFFFFu, RUN_IMAGE_DESCRIPTOR = 3 };

typedef struct RunImageHeader {
  uint32_t magic;
  uint32_t size;        /* bytes of memory the image takes, page-rounded */
  uint32_t initialised; /* bytes at its start that the file holds */
  uint32_t entry;       /* offset of main */
  uint32_t matherr;     /* offset of the program's matherr, or RUN_IMAGE_NONE */
  uint32_t relocations;
  uint32_t tileRelocations;
  uint32_t imports;
  uint32_t codeTiles;
  uint32_t libraries;
  uint32_t namesSize;
} RunImageHeader;

/* How an import completes its field. */
enum { IMPORT_OFFSET32, IMPORT_SELF_RELATIVE, IMPORT_FAR16, IMPORT_FAR32 };

typedef struct RunImageImport {
  uint32_t field;
  uint32_t form; /* IMPORT_...; IMPORT_FAR32's selector is already in place */
  uint32_t name; /* offset in the name area */
  uint32_t file; /* of the object that refers to it */
} RunImageImport;

#endif
