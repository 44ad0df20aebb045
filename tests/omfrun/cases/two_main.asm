; Calls into another object: twice (register argument in EAX) reads bias, a public of
; this object, and both objects count in the common counter; pieces of DATA32 from the
; two objects lie one after the other.
%include "flat_segments.inc"
global bias
segment DATA32
bias:  dd 3
mine:  dd 100
segment CODE32
global main
extern twice, theirs
common counter 4
main:
  inc dword [counter]
  mov eax, 10
  sub esp, 4
  call twice              ; 2 * 10 + 3
  add esp, 4
  add eax, [theirs]       ; + 1000
  add eax, [mine]         ; + 100
  add eax, [counter]      ; + 2 once both objects counted
  sub eax, 1000
  ret
