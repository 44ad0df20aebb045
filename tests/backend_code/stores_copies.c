/* Structure copies of 16, 20 and 6 bytes, the last into a member after a short. */
struct s16 { int a[4]; } a16, b16;
struct s20 { int a[5]; } a20, b20;
struct s6 { short a[3]; };
struct holder { short pad; struct s6 six; };
void use(struct holder *h);
void f(struct s6 *p) {
  struct holder h;
  a16 = b16;
  a20 = b20;
  h.six = *p;
  use(&h);
}
