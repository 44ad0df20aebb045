/* Direct console input and output: keys without and with echo, push-back, a
   line, characters and text to the screen, and formatted output and input on
   the console. cgets reads at most buffer[0] characters, stores their number
   in buffer[1] and the text with a NUL from buffer + 2, and returns
   buffer + 2. */
#ifndef _CONIO_H
#define _CONIO_H

int getch(void);
int getche(void);
int kbhit(void);
int ungetch(int character);
char* cgets(char* buffer);
int putch(int character);
int cputs(const char* text);
int cprintf(const char* format, ...);
int cscanf(const char* format, ...);

#endif
