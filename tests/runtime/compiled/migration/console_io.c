/* The console functions from compiled code: keys of the scripted keyboard
   (console_io.keys) through getch, kbhit, ungetch, cgets, cscanf and getche,
   and putch, cputs and cprintf onto the capture log, which the program prints
   at its end. */
#include <conio.h>
#include <stdio.h>
#include <stdlib.h>

static void showLog(void) {
  FILE* log = fopen(getenv("VTX_CONSOLE_LOG"), "rb");
  int c;
  if (log == NULL) {
    printf("no log\n");
    return;
  }
  printf("log:\n");
  while ((c = getc(log)) != EOF) putchar(c);
  fclose(log);
}

int main(void) {
  char line[12], word[8];
  int first, between, second, number = 0, count;
  double value = 0;
  first = getch();
  between = kbhit();
  second = getch();
  printf("arrow %d %d, kbhit between %d\n", first, second, between);
  printf("ungetch x %d\n", ungetch('x'));
  printf("ungetch y %d\n", ungetch('y'));
  printf("getch %c\n", getch());
  printf("ungetch -1 %d\n", ungetch(-1));
  line[0] = 0;
  printf("cgets of 0 [%s]\n", cgets(line));
  line[0] = 8;
  printf("cgets [%s]", cgets(line));
  printf(" of %d\n", line[1]);
  printf("putch %d\n", putch('*'));
  printf("cputs %d\n", cputs("text\r\n"));
  printf("cprintf %d\n", cprintf("%F %5.2f %d %s\r\n", 1.25, 3.14159, 7, "seven"));
  count = cscanf("%d %lf %s", &number, &value, word);
  printf("cscanf %d: %d %.2f %s\n", count, number, value, word);
  printf("getche %d\n", getche());
  printf("kbhit at the end %d\n", kbhit());
  showLog();
  return 0;
}
