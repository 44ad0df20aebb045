; Prints before it calls a function that no object and no host row defines: a run of
; half-linked code would show the line.
%include "flat_segments.inc"
segment DATA32
ran: db "ran", 0
segment CODE32
global main
extern puts, missing
main:
  sub esp, 4
  mov eax, ran
  call puts
  call missing
  add esp, 4
  ret
