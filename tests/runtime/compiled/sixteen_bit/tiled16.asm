; The 16-bit half of tiled_blocks.c: callees that read a block through its
; 16:16 address. [bp+6] is the first argument word behind the far return address.
segment CODE16 public use16 class=CODE align=16

global _sum16, _byte16

; long _Cdecl sum16(char * _Seg16 block, unsigned short count): the sum of the
; bytes, in DX:AX.
_sum16:
  push bp
  mov bp, sp
  push ds
  push si
  push bx
  lds si, [bp+6]
  mov cx, [bp+10]
  xor ax, ax
  xor dx, dx
  xor bh, bh
.next:
  jcxz .done
  mov bl, [si]
  add ax, bx
  adc dx, 0
  inc si
  dec cx
  jmp .next
.done:
  pop bx
  pop si
  pop ds
  pop bp
  retf

; short _Cdecl byte16(char * _Seg16 block, unsigned short offset): the byte at
; the offset, unsigned.
_byte16:
  push bp
  mov bp, sp
  push ds
  push bx
  lds bx, [bp+6]
  add bx, [bp+10]
  mov al, [bx]
  xor ah, ah
  pop bx
  pop ds
  pop bp
  retf
