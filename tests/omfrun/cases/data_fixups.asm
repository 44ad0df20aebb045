; Data with fixups and BSS: main follows a pointer table in DATA32 to a value in
; CONST32, writes into BSS32 through an absolute address and a common, and returns
; the sum that is right only when every fixup was applied.
%include "flat_segments.inc"
segment DATA32
pad:    dd 5
table:  dd forty, thirty
self:   dd self
segment CONST32
thirty: dd 30
forty:  dd 40
segment BSS32
slots:  resd 4
segment CODE32
global main
common shared 8
main:
  mov eax, [table]
  mov eax, [eax]          ; 40
  mov ecx, [table + 4]
  add eax, [ecx]          ; + 30
  cmp dword [slots + 8], 0
  jne .bad
  mov dword [slots + 8], 2
  add eax, [slots + 8]    ; + 2
  mov dword [shared + 4], 3
  add eax, [shared + 4]   ; + 3
  cmp dword [self], self
  jne .bad
  add eax, [pad]          ; + 5 = 80
  ret
.bad:
  mov eax, 99
  ret
