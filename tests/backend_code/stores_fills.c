/* Source of stores_fills.wcode: its code stream has each call of fill replaced by a FILL record of p's or buf's bytes with c's value or the byte 7 (11, 12, 12 and 7 bytes). */
char buf[16];
void fill(char *p, int c);
void f(char *p, int c) {
  fill(p, c);
  fill(buf, c);
  fill(buf, 7);
  fill(p, 7);
}
