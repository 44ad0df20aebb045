/* Linear search over arrays of elements of any size. */
#ifndef _SEARCH_H
#define _SEARCH_H

void* lfind(const void* key, const void* base, unsigned* count, unsigned width,
            int (*compare)(const void*, const void*));
/* As lfind; a key not found is appended to the array, and the count grows by one. */
void* lsearch(const void* key, void* base, unsigned* count, unsigned width,
              int (*compare)(const void*, const void*));

#endif
