/* Stores of element addresses, a pointer copy and a function's address as a _Seg16 pointer. */
int table[8];
int *where;
void _Far16 _Cdecl thunked(void);
void (* _Seg16 _Far16 _Cdecl far16)(void);
void g(void) {
  int *local;
  where = &table[3];
  local = &table[2];
  where = local;
  far16 = thunked;
}
