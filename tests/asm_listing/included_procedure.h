/* A procedure of an included file: its lines are listed from this file. */
static int twice(int v) { return v + v; }
