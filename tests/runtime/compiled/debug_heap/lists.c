/* A list built with _debug_calloc and a table grown with _debug_realloc, dumped
   with their first 12 bytes (the nodes' links left out) and without contents,
   then taken apart; _debug_heapmin and _heap_check find nothing wrong. A node
   freed a second time ends the program. */
#include <stdio.h>
#include <stdlib.h>

struct node {
  char name[8];
  int value;
  struct node* next;
};

static struct node* push(struct node* list, int value, const char* name) {
  struct node* n = _debug_calloc(1, sizeof *n, "lists.c", (unsigned)(100 + value));
  int i;
  n->next = list;
  n->value = value;
  for (i = 0; i < 7 && name[i] != 0; ++i) n->name[i] = name[i];
  return n;
}

int main(void) {
  static const char* const names[] = {"one", "two", "three"};
  struct node* list = 0;
  struct node* n;
  int* counts;
  int i;
  for (i = 0; i < 3; ++i) list = push(list, i + 1, names[i]);
  counts = _debug_malloc(2 * sizeof *counts, "lists.c", 200);
  counts[0] = 0x11223344;
  counts[1] = 0x7A7A7A7A;
  counts = _debug_realloc(counts, 5 * sizeof *counts, "lists.c", 201);
  for (i = 2; i < 5; ++i) counts[i] = i;
  _dump_allocated(12);
  for (n = list; n != 0; n = n->next) printf("%d %s\n", n->value, n->name);
  n = list->next;
  _debug_free(list, "lists.c", 300);
  _dump_allocated(0);
  printf("heapmin %d check %d\n", _debug_heapmin("lists.c", 301), _heap_check());
  _debug_free(counts, "lists.c", 302);
  _debug_free(n->next, "lists.c", 303);
  _debug_free(n, "lists.c", 304);
  fflush(stdout);
  _debug_free(n, "lists.c", 305);
  puts("not reached");
  return 0;
}
