/* Objects at file scope without a value, beside a static one set explicitly to zero. */
int x;
static int y = 0;
int table[3];
char *name;
