/* Sets naturally aligned offsets beside _Packed ones: with a 4-byte int, i lies at 4 in struct S
   but at 1 when packed. */
struct S { char c; int i; short h; };
struct T { int x; struct S a[4]; };
typedef struct S Styp;
typedef _Packed struct S Ptyp;
int natural[__offsetof(struct S, i)];
int packed[__offsetof(_Packed struct S, i)];
int n;
void f(void)
{
  n = __offsetof(struct T, a[3].i);
  n = __offsetof(_Packed struct T, a[3].h);
  /* The packed h lies at 5 and the natural one at 8, so n becomes 13. */
  n = __offsetof(Styp _Packed, h) + __offsetof(Styp, h);
  n = __offsetof(Ptyp, h);
  n = sizeof natural - sizeof packed;
}
