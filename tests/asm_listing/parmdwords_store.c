/* A dword store of a register that holds a byte value: the listing names the register the
   object's code stores, EAX (__parmdwords' count is read as a byte, stored as a dword). */
int _Builtin __parmdwords(void);
static double ratio;
void _System count(int a) { ratio = __parmdwords(); }
