/* options: -Gt */
/* 16-bit data without initializers: statics in a 16-bit segment of uninitialised data reached through its common, and publics as far commons. */
static int first;
static char second[3];
int shared;
int sum(void) { return first + second[1] + shared; }
