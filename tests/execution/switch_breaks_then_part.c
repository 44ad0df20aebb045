/* A switch at the end of the then-part of an if/else: its breaks go on after the whole
   if statement (over the else-part), not out of the procedure; and a switch right before
   a return, whose breaks may return at once. */
int printf(const char *, ...);

static int lastSeen;

static int afterThenPart(int x, int y)
{
    int r = 100;
    if (y > 0) {
        switch (x & 3) {
        case 0:
            r = 1;
            break;
        case 2:
            r = 3;
            break;
        }
    } else {
        r = -1;
    }
    return r + 1000 * y;
}

static void beforeReturn(int x)
{
    switch (x) {
    case 1:
        lastSeen = 10;
        break;
    case 2:
        lastSeen = 20;
        break;
    }
}

int main(void)
{
    int x, y;
    for (y = -1; y <= 1; y++)
        for (x = 0; x < 4; x++)
            printf("then %d %d: %d\n", x, y, afterThenPart(x, y));
    for (x = 0; x < 4; x++) {
        beforeReturn(x);
        printf("return %d: %d\n", x, lastSeen);
    }
    return 0;
}
