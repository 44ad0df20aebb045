/* Updates that read and write the same variable; 0xFFFF00FF clears just bits 8 to 15. */
int x;
unsigned short h;
void f(int y) {
  x = x + 1;
  x = x & 0xFFFF00FF;
  x = x | 0x100;
  x = x - 1;
  x = x + 5;
  x = x - y;
  x = ~x;
  x = -x;
  x = x ^ y;
  x = x ^ 6;
  h = h & 0xFF;
}
