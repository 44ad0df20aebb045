/* Switches on int, unsigned and char operands, with fall-through and a default ahead of other
   cases. */
int i, n;
unsigned u;
char c;
void f(void)
{
  switch (i) {
  case 1: n = 1; break;
  /* An unmatched i sets n to 0 and then falls into the next case, which leaves 2. */
  default: n = 0;
  case -1: n = 2;
  case 0: break;
  }
  switch (u) { case 3: n = 3; default: n = 4; }
  switch (c) case 'a': n = 5;
  while (n) {
    /* The break ends only the switch, so n still goes down; continue skips that and returns to the
       while test. */
    switch (i) { case 1: break; case 2: continue; }
    n = n - 1;
  }
}
