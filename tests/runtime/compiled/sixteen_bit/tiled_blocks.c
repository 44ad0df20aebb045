/* Tiled memory read by 16-bit code: blocks of _tmalloc, _tcalloc and
   _trealloc passed as 16:16 pointers to the callees of tiled16.asm, which sum
   their bytes and read single bytes, the last of a whole 64 KB segment among
   them. The 16-bit keywords are the compiler's: for another compiler they stand
   for nothing. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef __VTX__
#define _Far16
#define _Cdecl
#define _Seg16
#endif

long _Far16 _Cdecl sum16(char * _Seg16 block, unsigned short count);
short _Far16 _Cdecl byte16(char * _Seg16 block, unsigned short offset);

/* The sum of the bytes here, to set beside the 16-bit one. */
static long sum32(const char* block, unsigned count) {
  long sum = 0;
  unsigned i;
  for (i = 0; i < count; ++i) sum += (unsigned char)block[i];
  return sum;
}

static void fill(char* block, unsigned count, unsigned seed) {
  unsigned i;
  for (i = 0; i < count; ++i) block[i] = (char)(seed + i * 7);
}

static void show(const char* label, char* block, unsigned count) {
  long through16 = sum16(block, (unsigned short)count);
  printf("%s: sum %ld, as here %d, last byte %d\n", label, through16, through16 == sum32(block, count),
         byte16(block, (unsigned short)(count - 1)));
}

int main(void) {
  static const unsigned sizes[] = {1, 17, 100, 1000, 4000, 0xFFF0u};
  char* blocks[6];
  char* grown;
  char* zeroed;
  unsigned i;
  for (i = 0; i < 6; ++i) {
    char label[16];
    blocks[i] = _tmalloc(sizes[i]);
    if (blocks[i] == NULL) {
      printf("no block of %u\n", sizes[i]);
      return 1;
    }
    fill(blocks[i], sizes[i], i);
    sprintf(label, "%u bytes", sizes[i]);
    show(label, blocks[i], sizes[i]);
  }
  for (i = 0; i < 6; ++i) _tfree(blocks[i]);
  zeroed = _tcalloc(50, 20);
  show("calloc 1000", zeroed, 1000);
  fill(zeroed, 1000, 3);
  grown = _trealloc(zeroed, 3000);
  printf("grown: kept %d\n", grown != NULL && sum32(grown, 1000) == sum16(grown, 1000));
  grown = _trealloc(grown, 10);
  show("shrunk to 10", grown, 10);
  _tfree(grown);
  return 0;
}
