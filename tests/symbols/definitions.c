/* options: -Gt */
double scale;
static int twice(int n) { n = n + n; }
int main(void) { scale = 2; }
