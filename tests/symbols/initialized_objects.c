/* The initializers fix the array sizes: counts gets 3 elements and text 5 bytes, with the
   terminating zero. */
int counts[] = {1, 2, 3};
char text[] = "abcd";
struct Flags { unsigned low : 3; unsigned high : 5; } flags = {1, 2};
/* With an initializer this is a definition in spite of extern. */
extern int later = 4;
