struct S { long h; }
struct T { struct S a[4]; } f
{ __offsetof( struct T, a[0x80000000]);
