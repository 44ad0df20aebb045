/* Returns values that must be converted to the function's type, and leaves a void function early. */
double d;
int i;
void *vp;
int toInt(void) { return d; }
double toDouble(void) { return i + 1; }
char *fromVoid(void) { return vp; }
char *null(void) { return 0; }
void none(void) { if (i) return; i = 2; }
