/* Dispatch: a large dense switch, a switch on characters with ranges of cases, a table
   of function pointers in static data chosen by index, and strings chosen from arrays. */
int printf(const char *format, ...);

static int big(int k)
{
    /* Cases 0 to 31 leave no gaps, so a single range check can separate them from the default. */
    switch (k) {
    case 0: return 3;   case 1: return 1;   case 2: return 4;   case 3: return 1;
    case 4: return 5;   case 5: return 9;   case 6: return 2;   case 7: return 6;
    case 8: return 5;   case 9: return 3;   case 10: return 5;  case 11: return 8;
    case 12: return 9;  case 13: return 7;  case 14: return 9;  case 15: return 3;
    case 16: return 2;  case 17: return 3;  case 18: return 8;  case 19: return 4;
    case 20: return 6;  case 21: return 2;  case 22: return 6;  case 23: return 4;
    case 24: return 3;  case 25: return 3;  case 26: return 8;  case 27: return 3;
    case 28: return 2;  case 29: return 7;  case 30: return 9;  case 31: return 5;
    default: return -1;
    }
}

static int offset(int k)
{
    /* The gaps at 1003 and 1008, like values outside the range, leave the switch and reach the
       final return of 0. */
    switch (k) {
    case 1000: return 1;
    case 1001: return 2;
    case 1002: return 3;
    case 1004: return 5;
    case 1005: return 8;
    case 1006: return 13;
    case 1007: return 21;
    case 1009: return 34;
    }
    return 0;
}

/* Classifies one character: in main's text '3' and '7' give 8, 'a' and 'f' give 16, '9' gives 10,
   '-' gives -1, and 'z' falls to 0. */
static int kind(char c)
{
    switch (c) {
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
        return 16;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7':
        return 8;
    case '8': case '9':
        return 10;
    case '-':
        return -1;
    default:
        return 0;
    }
}

static int twice(int v) { return v * 2; }
static int negate(int v) { return -v; }
static int square(int v) { return v * v; }
/* The closing null ends the loop in main. The names array has no such end mark, so its entries
   must match these in order and number. */
static int (*const actions[])(int) = { twice, negate, square, 0 };
static const char *const names[] = { "twice", "negate", "square" };

int main(void)
{
    int i;
    unsigned long sum = 0;
    const char *text = "3a-9z7f";
    /* The range runs past both ends of the switch to reach the default. Adding one turns its -1
       into 0 before the unsigned conversion. */
    for (i = -2; i < 35; i++)
        sum = sum * 3 % 1000003ul + (unsigned long)(big(i) + 1);
    printf("big %lu\n", sum);
    sum = 0;
    /* Multiplying by 7 even when offset returns 0 makes the position of each gap count in the sum. */
    for (i = 998; i < 1012; i++)
        sum = sum * 7 + (unsigned long)offset(i);
    printf("offset %lu\n", sum);
    for (i = 0; text[i]; i++)
        printf("%c%d ", text[i], kind(text[i]));
    printf("\n");
    /* The argument grows with the index: twice gets 5 and gives 10, negate gets 6 and gives -6,
       square gets 7 and gives 49. */
    for (i = 0; actions[i]; i++)
        printf("%s %d\n", names[i], actions[i](i + 5));
    return 0;
}
