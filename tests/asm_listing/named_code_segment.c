/* A procedure in a named code segment (#pragma alloc_text): its lines stand between the
   segment's SEGMENT and ENDS lines, where the object places its code, and the code segment
   CODE32 resumes for the next procedure. */
#pragma alloc_text(OTHER, helper)
static int helper(int x) { return x * 3; }
int main(void) { return helper(2) - 6; }
