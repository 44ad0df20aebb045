#!/usr/bin/env python3
"""Checks an assembler listing against its object file: the instruction lines of the
listing's main code segment, assembled one by one with llvm-mc-14 (Intel syntax), give the
object's code bytes. Bytes that a fixup of either side fills are not compared, nor the
filler bytes of ALIGN; a jump that the assembler gives its short form may be long in the
object. Directives other than ALIGN, DB, DW and DD are left out.

usage: asm_crosscheck.py OMFDUMP LISTING OBJECT    (exit 0: the bytes agree, 1: they differ)
"""
import re
import subprocess
import sys


def object_code(omfdump, path):
    """The bytes of segment 1 and the offsets that its fixups fill (4 bytes each)."""
    out = subprocess.run([omfdump, path], capture_output=True, text=True, check=True).stdout
    code, fixed, in_code, in_fixups, last_code = {}, set(), False, False, False
    for line in out.splitlines():
        if re.match(r"^[0-9a-f]{6} ", line):
            in_code = 'LEDATA32 segment 1 ' in line
            in_fixups = line.endswith('FIXUPP32') and last_code
            last_code = in_code or (in_fixups and last_code)
            continue
        m = re.match(r"^\s+([0-9a-f]{8}): ((?:[0-9a-f]{2} ?)+)$", line)
        if in_code and m:
            base = int(m.group(1), 16)
            for i, byte in enumerate(m.group(2).split()):
                code[base + i] = int(byte, 16)
        m = re.match(r"^\s+FIXUP at ([0-9a-f]+) (\w+)", line)
        if in_fixups and m:
            at = int(m.group(1), 16)
            width = 2 if m.group(2).startswith('offset16') else 4
            fixed.update(range(at, at + width))
    return code, fixed


def convert(line):
    """A listing line in llvm-mc's Intel syntax."""
    line = line.split(';', 1)[0].rstrip()
    line = re.sub(r"\b0([0-9a-f]*)H\b", lambda m: '0x' + (m.group(1) or '0'), line)
    line = line.replace('OFFSET FLAT: ', 'offset ').replace('CODE32:', '').replace('@', 'at_')
    line = re.sub(r"^\tD([BWD])\s+", lambda m: {'B': '.byte ', 'W': '.short ', 'D': '.long '}[m.group(1)], line)
    line = re.sub(r"\bREP MOVSD\b", 'rep movsd dword ptr es:[edi], dword ptr [esi]', line)
    # llvm-mc-14 takes a PUSH of an address in Intel syntax for a 16-bit push.
    line = re.sub(r"^\tPUSH\toffset (.*)$", r".att_syntax\n\tpushl $\1\n.intel_syntax noprefix", line)
    line = re.sub(r"PTR\s+([A-Za-z_]\w*(?:[+-]0x[0-9a-f]+)?)$", r"PTR [\1]", line)
    return line.strip()


def data_bytes(text):
    """The bytes of a .byte, .short or .long line; None for those of a symbol."""
    directive, operand = text.split(None, 1)
    width = {'.byte': 1, '.short': 2, '.long': 4}[directive]
    if not re.match(r"^-?0x[0-9a-f]+$", operand):
        return [None] * width
    value = int(operand, 16) & ((1 << (8 * width)) - 1)
    return [(value >> (8 * i)) & 0xFF for i in range(width)]


def listing_lines(path):
    """The lines of the main code segment: ('label', name), ('align', n) or ('code', text)."""
    items, inside = [], False
    for raw in open(path, encoding='latin-1', newline='').read().split('\r\n'):
        if raw == 'CODE32\tSEGMENT':
            inside = True
            continue
        if raw == 'CODE32\tENDS':
            inside = False
            continue
        if not inside or not raw or raw.startswith(';') or '\tPUBLIC ' in raw:
            continue
        if re.match(r"^\w+\t(PROC|ENDP)$", raw) or raw.startswith('@EIBSTART'):
            continue
        m = re.match(r"^([@\w]+):$", raw)
        if m:
            items.append(('label', m.group(1)))
        elif raw.startswith('\tALIGN '):
            items.append(('align', int(convert(raw).split()[1], 16)))
        elif re.match(r"^\tD[BWD]\s", raw):
            items.append(('data', data_bytes(convert(raw))))
        else:
            items.append(('code', convert(raw)))
    return items


def encodings(lines):
    """llvm-mc's bytes of each line, with None for the bytes that a fixup fills; a marker
    label behind each line groups the encodings (a prefix is one of its own)."""
    source = '.intel_syntax noprefix\n' + ''.join(f"{text}\nmark_{i}_:\n" for i, text in enumerate(lines))
    run = subprocess.run(['llvm-mc-14', '-triple=i386', '-x86-asm-syntax=intel', '-show-encoding'],
                         input=source, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit('llvm-mc-14: ' + run.stderr)
    result, current = [], []
    for line in run.stdout.splitlines():
        if re.match(r"^mark_\d+_:", line):
            result.append(current)
            current = []
            continue
        m = re.search(r"encoding: \[([^\]]*)\]", line)
        if m:
            current += [int(b, 16) if b.strip().startswith('0x') else None for b in m.group(1).split(',')]
    return result


def same_registers(want, got):
    """The two encodings of an instruction between two registers: the opcode's direction
    bit turned and the registers of the ModRM byte exchanged (an operand-size prefix kept)."""
    start = 1 if want[:1] == [0x66] else 0
    if len(want) != start + 2 or got[:start] != want[:start] or None in want or None in got:
        return False
    op, modrm = want[start:]
    other, other_modrm = got[start:]
    swapped = 0xC0 | (modrm & 7) << 3 | (modrm >> 3) & 7
    return modrm >> 6 == 3 and other == op ^ 0x02 and other_modrm == swapped


def main():
    omfdump, listing, obj = sys.argv[1:4]
    code, fixed = object_code(omfdump, obj)
    items = listing_lines(listing)
    data_lines = [text for kind, text in items if kind == 'code']
    encoded = encodings(data_lines)
    if len(encoded) != len(data_lines):
        sys.exit(f"llvm-mc-14 gave {len(encoded)} encodings for {len(data_lines)} lines")
    at, n, failures = 0, 0, 0
    for kind, value in items:
        if kind == 'align':
            at = (at + value - 1) // value * value
            continue
        if kind == 'label':
            continue
        if kind == 'data':
            want = value
        else:
            want = encoded[n]
            n += 1
        # A short jump whose target the object reaches with the long form.
        if len(want) == 2 and want[1] is None and code.get(at) in (0xE9, 0x0F) and (want[0] == 0xEB or 0x70 <= want[0] <= 0x7F):
            at += 5 if code.get(at) == 0xE9 else 6
            continue
        if same_registers(want, [code.get(at + k) for k in range(len(want))]):
            at += len(want)
            continue
        for i, byte in enumerate(want):
            got = code.get(at + i)
            if i == 0 and byte == 0x80 and got == 0x82:
                continue  # the byte-immediate group under its second opcode
            if byte is not None and at + i not in fixed and got != byte:
                print(f"{listing}: at {at:#x} {value!r}: listing {want} object {[code.get(at + k) for k in range(len(want))]}")
                failures += 1
                break
        at += len(want)
    size = max(code) + 1 if code else 0
    if failures == 0 and at > size:
        print(f"{listing}: the listing's code ({at:#x} bytes) passes the object's ({size:#x})")
        failures = 1
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
