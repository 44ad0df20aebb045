; A 16-bit far call of a library export: the libraries lie above 512 MB, beyond the
; 16-bit offset of a flat address, so the object is refused before it runs.
segment CODE16 public use16 class=CODE align=16
extern printf
global COMBINE16
COMBINE16:
  call far printf
  retf 4
