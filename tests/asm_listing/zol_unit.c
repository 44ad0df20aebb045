/* The ZOL model (the test makes option c 101): the code segment ZOQCODE, the ZOL1 to ZOL4
   segments, and without procedure tables the module's own block behind the code, with
   the object's flags and tag bytes, named by ZOL3. */
static int one(void) { return 1; }
int main(void) { return one() + 2; }
