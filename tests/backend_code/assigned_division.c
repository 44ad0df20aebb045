/* Source of assigned_division.wcode: its code stream has the conversions to int of the
   char and short operands and of their quotients and remainders removed, so that each
   divides in its own size. */
signed char cq, cd;
unsigned char bq, bd;
short sq, sd;
int iq, id;
unsigned uq, ud;
void f(void)
{
    cq = cq / cd;
    bq = bq % bd;
    sq = sq % sd;
    iq = iq / id;
    uq = uq % ud;
}
