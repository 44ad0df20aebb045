/* Local CSE forwards q's load to the quotient and pairs the remainder with it; the second
   walk then drops the store to q, which leaves the quotient one holder: the pair stays,
   and one IDIV gives both. */
int f(int a, int b)
{
    int q, r;
    q = a / b;
    r = a % b;
    return q + r;
}
