; Host calls in the register convention: arguments in EAX, EDX, ECX with their stack
; slots reserved, TEST EAX, descriptor behind a variadic call. After every call EBX,
; ESI, EDI, EBP and ESP must be what they were; the exit code names the first call
; that broke them or returned a wrong value, 0 when all went well.
%include "flat_segments.inc"
segment DATA32
hello:   db "hello", 0
name:    db "omf", 0
hellox:  db "hellx", 0
wide:    db "[%s|%5d|%-4x|%c|%%|%u]", 10, 0
flags:   db "[%*d][%-*s][%05d][%+d][% d][%#x][%X][%.2s][%i][%3c]", 10, 0
mixed:   db "[%x %x|%d]", 10, 0
onstack: db "[%d %d %d %d]", 10, 0
one:     dq 1.0
segment BSS32
savedEsp: resd 1
copy:     resb 16
segment CODE32
global main
extern printf, puts, strlen, strcmp, strcpy, memcpy, memset, putchar

%macro VERIFY 1
  cmp ebx, 0x11111111
  jne %%bad
  cmp esi, 0x22222222
  jne %%bad
  cmp edi, 0x33333333
  jne %%bad
  cmp ebp, 0x44444444
  jne %%bad
  cmp esp, [savedEsp]
  je %%ok
%%bad:
  mov eax, %1
  jmp fail
%%ok:
%endmacro

%macro EXPECT 2
  cmp eax, %1
  je %%ok
  mov eax, %2
  jmp fail
%%ok:
%endmacro

main:
  push ebx
  push esi
  push edi
  push ebp
  mov ebx, 0x11111111
  mov esi, 0x22222222
  mov edi, 0x33333333
  mov ebp, 0x44444444
  mov [savedEsp], esp

  sub esp, 4
  mov eax, hello
  call puts
  add esp, 4
  VERIFY 10

  sub esp, 4
  mov eax, hello
  call strlen
  add esp, 4
  VERIFY 11
  EXPECT 5, 12

  sub esp, 8
  mov eax, hello
  mov edx, hellox
  call strcmp
  add esp, 8
  VERIFY 13
  cmp eax, 0
  jl .lessOk
  mov eax, 14
  jmp fail
.lessOk:

  sub esp, 8
  mov eax, copy
  mov edx, name
  call strcpy
  add esp, 8
  VERIFY 15
  EXPECT copy, 16

  sub esp, 12
  mov eax, copy + 3
  mov edx, 'x'
  mov ecx, 2
  call memset
  add esp, 12
  VERIFY 17

  sub esp, 12
  mov eax, copy + 5
  mov edx, hello + 4
  mov ecx, 2
  call memcpy
  add esp, 12
  VERIFY 18
  sub esp, 4
  mov eax, copy            ; "omfxxo"
  call puts
  add esp, 4

  ; printf(wide, name, 42, 255, 'z', 7): three in registers, three pushed
  push 7
  push 'z'
  push 255
  sub esp, 12
  mov eax, wide
  mov edx, name
  mov ecx, 42
  call printf
  test eax, 0x00540000
  add esp, 24
  VERIFY 20
  EXPECT 23, 21

  ; printf(flags, 6, -42, 5, hello, 42, 7, 7, 255, 3054, name, -9, 'q'): only the format
  ; in a register
  push 'q'
  push -9
  push name
  push 3054
  push 255
  push 7
  push 7
  push 42
  push hello
  push 5
  push -42
  push 6
  sub esp, 4
  mov eax, flags
  call printf
  test eax, 0x00400000
  add esp, 52
  VERIFY 22

  ; printf(mixed, 1.0, 9): the double in ST(0), 9 in EDX
  fld qword [one]
  sub esp, 16
  mov eax, mixed
  mov edx, 9
  call printf
  test eax, 0x00640000
  add esp, 16
  VERIFY 23
  fnstsw ax
  and eax, 0x3800
  EXPECT 0, 24

  ; printf(onstack, 1, 2, 3, 4) with every argument pushed and no descriptor
  push 4
  push 3
  push 2
  push 1
  push onstack
  mov eax, 5
  call printf
  add esp, 20
  VERIFY 25

  sub esp, 4
  mov eax, '!'
  call putchar
  add esp, 4
  VERIFY 26
  EXPECT '!', 27
  xor eax, eax

fail:
  mov esp, [savedEsp]
  pop ebp
  pop edi
  pop esi
  pop ebx
  ret
