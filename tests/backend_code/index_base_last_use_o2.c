/* Local CSE shares the array's address between the element store and the argument: the
   store's index operand keeps the address's count only until its own last use, so the
   argument is the address's last use and the LEA goes straight into the argument's
   register, without a copy. */
int lookup(char *name, int k);
int f(int n)
{
    char name[8];
    name[n] = 0;
    return lookup(name, 1);
}
