/* Mixes signed, unsigned and pointer operands, and sizes arrays by constants in which 1 / 0 stands
   both in skipped and in evaluated places. */
unsigned u;
int i, a[10], *p;
int fits[1 ? 1 : 1 / 0], unevaluated[1 || 1 / 0];
int overflows[2147483647 + 1], divides[1 / 0];
void f(void)
{
  i = i >> 2;
  i = u >> 2;
  /* The left operand alone sets the type of a shift, so 2u leaves this one signed. */
  i = i >> 2u;
  p = 3 + p;
  p = p + i;
  i = 2147483647 + 1;
  i = -i + ~u * !p;
  i = (u < (1u << 31)) == (i % 3 != 0);
  i = sizeof a / sizeof(int);
  i + 1;
}
