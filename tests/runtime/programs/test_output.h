/* How the test programs print: plain writes to standard output, the same in the
   programs on the libraries and in their peers on the host's C library. */
#ifndef TEST_OUTPUT_H
#define TEST_OUTPUT_H

void say(const char* text);
void sayNumber(long value);
void sayHex(unsigned long value);
/* "label [text]\n", or "label null\n" */
void sayText(const char* label, const char* text);
/* "label value\n" */
void sayValue(const char* label, long value);
/* "[bytes]" as C writes them: \r, \n, \xHH for the other control bytes */
void sayBytes(const char* bytes, unsigned long n);

/* What the programs read of their arguments: whether two texts are equal, and
   the value of a text's leading decimal digits. */
int sameText(const char* a, const char* b);
int numberOf(const char* text);

#endif
