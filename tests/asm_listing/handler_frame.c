/* #pragma handler: the exception registration through FS:[0] takes a size word, which a
   PUSH and a POP of memory need (PUSH DWORD PTR FS:[0H], the override behind the size). */
#pragma handler(guarded)
int guarded(int x) { return x + 1; }
int main(void) { return guarded(1) - 2; }
