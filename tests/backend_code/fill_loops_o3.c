/* Loops that the walk at level 3 turns into one FILL, and those it leaves alone. */
int a[100];
char c[100];
int m[10][20];
int i;
void ints(void) { i = 0; do { a[i] = 0; i++; } while (i < 100); }
void sevens(void) { i = 0; do { a[i] = 7; i++; } while (i < 100); }
void chars(void) { i = 0; do { c[i] = 7; i++; } while (100 > i); }
void atMost(void) { i = 0; do { a[i] = -1; i++; } while (!(i > 98)); }
void notEqual(void) { i = 0; do { a[i] = 0; i++; } while (i != 50); }
void once(void) { i = 0; do { a[i] = 0; i++; } while (i > 99); }
void twoDimensions(void)
{
    int j;
    i = 0;
    do {
        j = 0;
        do { m[i][j] = 0; j++; } while (j < 20);
        i++;
    } while (i < 10);
}
