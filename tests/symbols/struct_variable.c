/* Variables of padded, packed, union, bit-field and enumeration types, where size and layout
   differ from the plain sum of the members. */
struct S { char c; int i; } s;
_Packed struct S ps;
union U { char c; double d; int f:20; } u;
struct B { int a:3; int b:7; char c; } b;
enum E { A = 200 } e;
enum F { G = -1, H = 300 } f;
