/* The words form no valid declaration, which does not matter because token_dump scans without
   parsing. */
int unsigned while _Seg16 _Packed sizeof __offsetof typedef x _Cdecl else
