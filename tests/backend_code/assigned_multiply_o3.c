/* Int products with constants: 0, 1, -1, powers of two, small factors and large ones. */
int r[12];
void products(int x, int y) {
  r[0] = x * 0;
  r[1] = x * 1;
  r[2] = x * -1;
  r[3] = x * 8;
  r[4] = x * 3;
  r[5] = y * 5;
  r[6] = x * 9;
  r[7] = y * 10;
  r[8] = x * 100;
  r[9] = x * (int)0x80000000;
  r[10] = y * 123456789;
  r[11] = x * 12 + y;
}
