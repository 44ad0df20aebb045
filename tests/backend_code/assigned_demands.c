/* Register demands: a switch's selector must stand in its register where the dispatch
   reads it (REGASGP), after a byte load into the low byte of a cleared dword (REGRSZ to
   a byte and back). */
int f(unsigned char c)
{
    switch (c) {
    case 1: return 10;
    case 2: return 20;
    case 5: return 50;
    }
    return 0;
}
