/* The KJT model (#pragma eib): the code segment begins with @EIBSTART and ends with
   @EIBEND, and KJT2 names both with the unit's exception-information value. */
#pragma eib(0x1234)
static int twice(int x) { return x + x; }
int main(void) { return twice(2); }
