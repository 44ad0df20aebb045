/* A variadic procedure's entry code: the byte compare and clear of its register name the
   byte register that the object's code uses (CMP BL, XOR BL,BL). */
static int first(int a, ...) { return a; }
int main(void) { return first(1, 2); }
