/* Shifts by a variable count: the count goes to ECX and the shift takes CL, also when
   the shifted value and the count come from the same place. */
int a, n;
unsigned u;
void f(int k)
{
    a = a << n;
    u = u >> k;
    a = (a >> (n & 7)) + (u << k);
}
