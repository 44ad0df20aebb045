/* #pragma data_seg and alloc_text: the named segments follow the standard ones, in the
   order of the names' first appearance; objects and functions go to theirs. */
#pragma data_seg(first_data)
int a = 1;
static int b = 2;
#pragma data_seg()
int c = 3;
#pragma alloc_text(text_one, f, g)
int f(void) { return a + b; }
int g(void) { return c; }
#pragma data_seg(second_data)
int d = 4;
#pragma data_seg(first_data)
int e = 5;
int main(void) { return f() + g() + d + e; }
