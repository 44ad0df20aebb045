/* options: -O3 */
/* Loops whose invariant values move before the loop's label: k * m before a jump and
   k + m after it, while the load through p and the division after it stay; a store of
   an invariant to x, which the loop reads first, stays and one to y moves; a comparison
   with a constant and a widened char stay, their operands move; g's load stays after a
   call and moves past a built-in that only reads; a product that two statements share
   moves once; and y + 1 after a jump moves in a second scan, once the store of y has. */
unsigned _Builtin __strlen(const char *);
void f(void);
int g;
char buffer[8];

int afterJump(int n, int k, int m, int d, int *p)
{
    int i, s = 0;
    for (i = 0; i < n; i++) {
        s += k * m;
        if (d) {
            s += k + m;
            s += *p;
            s += k / d;
        }
    }
    return s;
}

int stores(int n, int k, int x)
{
    int i, s = 0, y = 0;
    for (i = 0; i < n; i++) {
        s += x;
        x = k;
        y = k;
        if (s > 3) s += y + 1;
    }
    return s + x + y;
}

int staying(int n, int k, int m, char c)
{
    int i, s = 0;
    for (i = 0; i < n; i++) {
        if (k + m > 4) s++;
        s += c;
    }
    return s;
}

int calls(int n)
{
    int i, s = 0;
    for (i = 0; i < n; i++) s += (int)__strlen(buffer) + g * 2;
    for (i = 0; i < n; i++) {
        s += g * 3;
        f();
    }
    return s;
}

int shared(int n, int k, int m)
{
    int i, s = 0, x, y;
    for (i = 0; i < n; i++) {
        x = k * m + i;
        y = k * m - i;
        s += x ^ y;
    }
    return s;
}
