/* options: -O2 */
/* A dense switch becomes a jump table in the code: its entries are data, and the
   instructions behind the table start where it ends. */
int pick(int x)
{
  switch (x) {
  case 0: return 3;
  case 1: return 13;
  case 2: return 23;
  case 3: return 33;
  case 4: return 43;
  case 5: return 53;
  case 6: return 63;
  case 7: return 73;
  case 8: return 83;
  }
  return 7;
}
