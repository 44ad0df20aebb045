#!/usr/bin/env python3
"""Checks an assembler listing against its object file: the instruction lines of each
32-bit code segment of the listing (CODE32, or ZOQCODE in the ZOL model, and the named
ones), assembled one by one with llvm-mc-14 (Intel syntax), and its DB, DW and DD lines
give the object's code bytes of that segment. Bytes that a fixup of either side fills are
not compared, nor the filler bytes of ALIGN; a jump that the assembler gives its short
form may be long in the object, and every jump and call must reach the name the listing
gives: its place in the same segment, or the segment or external that the object's fixup
names. Other directives are left out: the golden listings show them.

usage: asm_crosscheck.py OMFDUMP LISTING OBJECT    (exit 0: the bytes agree, 1: they differ)
"""
import re
import subprocess
import sys

# The string instructions as llvm-mc-14 reads them in Intel syntax: with their operands.
STRING_FORMS = {
    'MOVS': '{s} ptr es:[edi], {s} ptr [esi]', 'CMPS': '{s} ptr [esi], {s} ptr es:[edi]',
    'STOS': 'es:[edi], {a}', 'LODS': '{a}, {s} ptr [esi]', 'SCAS': '{a}, {s} ptr es:[edi]',
}
STRING_SIZES = {'B': ('byte', 'al'), 'W': ('word', 'ax'), 'D': ('dword', 'eax')}
TRANSFERS = re.compile(r"^\t(CALL|JMP|J[A-Z]{1,3})\t(?!E?[ABCD]X$|E?[SD]I$|E?[SB]P$)([@.\w]+)$")


def object_code(dump, segment):
    """The bytes of the named segment in omfdump's text, the offsets that its fixups fill
    and the target of each fixup by its offset: ('external', name) or ('segment', name).
    A fixup's place counts from the start of the data record before it."""
    code, fixed, targets, in_code, in_fixups, last_code, base = {}, set(), {}, False, False, False, 0
    for line in dump.splitlines():
        if re.match(r"^[0-9a-f]{6} ", line):
            in_code = re.search(rf'LEDATA32 segment \d+ "{re.escape(segment)}" ', line) is not None
            if in_code:
                base = int(re.search(r" offset 0x([0-9a-f]+)", line).group(1), 16)
            in_fixups = line.endswith('FIXUPP32') and last_code
            last_code = in_code or (in_fixups and last_code)
            continue
        m = re.match(r"^\s+([0-9a-f]{8}): ((?:[0-9a-f]{2} ?)+)$", line)
        if in_code and m:
            start = int(m.group(1), 16)
            for i, byte in enumerate(m.group(2).split()):
                code[start + i] = int(byte, 16)
        m = re.match(r"^\s+FIXUP at ([0-9a-f]+) (\w+)", line)
        if in_fixups and m:
            at = base + int(m.group(1), 16)
            width = {'offset16': 2, 'selector': 2, 'pointer16': 6}.get(re.sub(r":.*", '', m.group(2)), 4)
            fixed.update(range(at, at + width))
            target = re.search(r'target (external|segment) \d+ "([^"]*)"', line)
            if target:
                targets[at] = (target.group(1), target.group(2))
    return code, fixed, targets


def code_segments(path):
    """The names of the listing's 32-bit code segments, from its segment definitions."""
    text = open(path, encoding='latin-1', newline='').read()
    return re.findall(r"^([@.\w]+)\tSEGMENT \w+ USE32 PUBLIC 'CODE'\r$", text, re.M)


def string_form(line):
    """A string instruction (MOVSD, REP STOSB, ...) with the operands llvm-mc-14 wants."""
    m = re.match(r"^\t((?:REP|REPZ|REPNZ) )?(MOVS|CMPS|STOS|LODS|SCAS)([BWD])$", line)
    if not m:
        return line
    size, accumulator = STRING_SIZES[m.group(3)]
    operands = STRING_FORMS[m.group(2)].format(s=size, a=accumulator)
    return f"\t{(m.group(1) or '').lower()}{m.group(2).lower()}{m.group(3).lower()} {operands}"


def convert(line):
    """A listing line in llvm-mc's Intel syntax."""
    line = line.split(';', 1)[0].rstrip()
    line = re.sub(r"\b0([0-9a-f]*)H\b", lambda m: '0x' + (m.group(1) or '0'), line)
    line = line.replace('OFFSET FLAT: ', 'offset ').replace('ZOQCODE:', '').replace('CODE32:', '').replace('@', 'at_')
    line = string_form(line)
    # llvm-mc-14 takes a PUSH or POP of a segment register in Intel syntax for a 16-bit
    # one, and a MOV from a segment register into a 16-bit register without the
    # operand-size prefix that it has in 32-bit code (prefix_of adds it).
    line = re.sub(r"^\t(PUSH|POP)\t([CDEFGS]S)$", lambda m: f".att_syntax\n\t{m.group(1).lower()}l %{m.group(2).lower()}\n"
                  ".intel_syntax noprefix", line)
    # A segment's selector: a fixup fills the field, llvm-mc reads no SEG operator.
    line = re.sub(r"\bSEG FLAT:\w+", '0x1234', line)
    # llvm-mc-14 takes a PUSH of an address in Intel syntax for a 16-bit push.
    line = re.sub(r"^\tPUSH\toffset (.*)$", r".att_syntax\n\tpushl $\1\n.intel_syntax noprefix", line)
    line = re.sub(r"PTR\s+([A-Za-z_]\w*(?:[+-]0x[0-9a-f]+)?)$", r"PTR [\1]", line)
    # A data name is a stand-in symbol of its own, so that a C name that is a register of
    # llvm-mc's syntax (ss, ax) is not read as the register.
    line = re.sub(r"(PTR \[|offset |\+ )(?!(?:E?[ABCD]X|E?[SD]I|E?[SB]P|[ABCD][LH])\b)([A-Za-z_]\w*)", r"\1sym_\2", line)
    # llvm-mc-14 pushes a WORD PTR immediate in Intel syntax as a dword.
    line = re.sub(r"^\tPUSH\tWORD PTR (0x[0-9a-f]+)$", r".att_syntax\n\tpushw $\1\n.intel_syntax noprefix", line)
    return line.strip()


def prefix_of(line):
    """The operand-size prefix that llvm-mc-14 leaves out of a MOV from a segment
    register into a 16-bit register (see convert)."""
    return [0x66] if re.match(r"^\tMOV\t(?:[ABCD]X|[SD]I|[SB]P),[CDEFGS]S$", line) else []


def data_bytes(width, operands):
    """The bytes of a DB, DW or DD line's operands (numbers, strings in quotes and names),
    None for those of a name."""
    result = []
    for piece in re.findall(r'"[^"]*"|\'[^\']*\'|[^,]+', operands):
        piece = piece.strip()
        if piece[:1] in '"\'':
            result += list(piece[1:-1].encode('latin-1'))
        elif re.match(r"^-?0[0-9a-f]*H$", piece):
            value = int(piece[:-1], 16) & ((1 << (8 * width)) - 1)
            result += [(value >> (8 * i)) & 0xFF for i in range(width)]
        elif re.match(r"^-?[0-9]+$", piece):
            value = int(piece) & ((1 << (8 * width)) - 1)
            result += [(value >> (8 * i)) & 0xFF for i in range(width)]
        else:
            result += [None] * width
    return result


def listing_lines(path, segment):
    """The lines of a code segment: ('label', name), ('align', n), ('data', bytes),
    ('code', text) or ('transfer', (text, target)): a jump or call to a name, which is
    assembled to a stand-in symbol so that a C name that is an operator word of llvm-mc's
    syntax (offset, ptr) cannot change how the line is read."""
    items, inside = [], False
    for raw in open(path, encoding='latin-1', newline='').read().split('\r\n'):
        if raw == f"{segment}\tSEGMENT":
            inside = True
            continue
        if raw == f"{segment}\tENDS":
            inside = False
            continue
        if not inside or not raw or raw.startswith(';') or '\tPUBLIC ' in raw:
            continue
        m = re.match(r"^([@.\w]+)\t?(PROC|ENDP)$", raw)
        if m:
            if m.group(2) == 'PROC':
                items.append(('label', m.group(1)))
            continue
        if raw.startswith('@EIBSTART'):
            continue
        m = re.match(r"^([@.\w]+):$", raw)
        transfer = TRANSFERS.match(raw)
        data = re.match(r"^([@.\w]+)?\tD([BWD])\s+(.*)$", raw)
        if m:
            items.append(('label', m.group(1)))
        elif raw.startswith('\tALIGN '):
            items.append(('align', int(convert(raw).split()[1], 16)))
        elif data:
            if data.group(1):
                items.append(('label', data.group(1)))
            items.append(('data', data_bytes({'B': 1, 'W': 2, 'D': 4}[data.group(2)], data.group(3))))
        elif transfer:
            items.append(('transfer', (f"{transfer.group(1)}\ttarget_", transfer.group(2), [])))
        else:
            items.append(('code', (convert(raw), prefix_of(raw))))
    return items


# The forms with an 8-bit immediate that llvm-mc-14 shows for an immediate that a fixup
# fills (a symbol's address) before its relaxation widens them to 32 bits, by opcode.
RELAXED = {0x83: 0x81, 0x6A: 0x68, 0x6B: 0x69}


def relaxed(encoding):
    """An encoding whose last byte is a symbol's immediate, in its 32-bit form."""
    start = 1 if encoding[:1] == [0x66] else 0
    if len(encoding) > start and encoding[start] in RELAXED and encoding[-1] is None:
        width = 2 if start else 4
        return encoding[:start] + [RELAXED[encoding[start]]] + encoding[start + 1:-1] + [None] * width
    return encoding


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
            result.append(relaxed(current))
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


def byte_group_on_al(want, got):
    """The object's byte-immediate group on AL (80 or 82, ModRM C0 + operation) for the
    assembler's short AL form (04, 0C, ... 3C with the byte): the same operation."""
    if len(want) != 2 or want[0] is None or want[0] & 0xC7 != 0x04 or want[0] > 0x3C:
        return False
    return got[0] in (0x80, 0x82) and got[1] == 0xC0 | want[0] & 0x38 and got[2] == want[1]


def zero_displacement(want, got):
    """The object's form of a memory operand with a displacement byte of 0 (ModRM mod 01)
    where the assembler writes none (mod 00): the same address, one byte longer. Returns
    the object's length, or 0."""
    for p, modrm in enumerate(want):
        if modrm is None or modrm >> 6 != 0 or modrm & 7 == 5:
            continue
        end = p + (2 if modrm & 7 == 4 else 1)
        if modrm & 7 == 4 and (end > len(want) or want[p + 1] is None or want[p + 1] & 7 == 5):
            continue
        form = want[:p] + [modrm | 0x40] + want[p + 1:end] + [0] + want[end:]
        if all(w is None or w == g for w, g in zip(form, got)) and len(got) >= len(form):
            return len(form)
    return 0


def long_multiply_immediate(want, got):
    """The three-operand IMUL that the assembler gives its 8-bit immediate (6B) and the
    object its full-width one (69): the same multiplication. The bytes the object uses."""
    start = 1 if want[:1] == [0x66] else 0
    if len(want) != start + 3 or want[start] != 0x6B or got[start] != 0x69 or want[:start] != got[:start]:
        return 0
    width = 2 if start else 4
    value = int.from_bytes(bytes(b or 0 for b in got[start + 2:start + 2 + width]), 'little', signed=True)
    if got[start + 1] != want[start + 1] or want[start + 2] is None or value != int.from_bytes(bytes([want[start + 2]]), 'little', signed=True):
        return 0
    return start + 2 + width


def accumulator_immediate(want, got):
    """An operation on EAX (AX) with an immediate that the assembler writes in the 81 group
    (with a relocated immediate) and the object in the accumulator's own form (05, 0D, ...
    3D): the same operation, one byte shorter. The bytes the object uses."""
    start = 1 if want[:1] == [0x66] else 0
    if len(want) < start + 3 or want[start] != 0x81 or want[start + 1] is None or want[start + 1] & 0xC7 != 0xC0:
        return 0
    if want[:start] != got[:start] or got[start] != (want[start + 1] & 0x38) + 5:
        return 0
    immediate = want[start + 2:]
    if any(w is not None and w != g for w, g in zip(immediate, got[start + 1:])):
        return 0
    return len(want) - 1


def object_target(code, fixed, externals, at):
    """The object's jump or call at `at`: (length, target), the target the fixup's target
    when a fixup fills the field; None when there is no relative jump or call there."""
    op = code.get(at)
    if op in (0xE8, 0xE9) or (op == 0x0F and 0x80 <= code.get(at + 1, 0) <= 0x8F):
        start = at + (1 if op != 0x0F else 2)
        length = start - at + 4
        if any(start + i in fixed for i in range(4)):
            return length, externals.get(start, ('?', '?'))
        rel = int.from_bytes(bytes(code.get(start + i, 0) for i in range(4)), 'little', signed=True)
        return length, at + length + rel
    if op == 0xEB or (op is not None and 0x70 <= op <= 0x7F):
        rel = code.get(at + 1, 0)
        return 2, at + 2 + (rel - 256 if rel > 127 else rel)
    return None


def check_segment(listing, segment, dump, labels, targets):
    """Compares one code segment; fills labels (name: (segment, offset)) and targets
    ((segment, offset, name, the object's target)). Returns the number of differences."""
    code, fixed, externals = object_code(dump, segment)
    items = listing_lines(listing, segment)
    lines = [value[0] for kind, value in items if kind in ('code', 'transfer')]
    encoded = encodings(lines)
    if len(encoded) != len(lines):
        sys.exit(f"llvm-mc-14 gave {len(encoded)} encodings for {len(lines)} lines")
    at, n, failures = 0, 0, 0
    for kind, value in items:
        if kind == 'align':
            at = (at + value - 1) // value * value
            continue
        if kind == 'label':
            labels[value] = (segment, at)
            continue
        if kind == 'data':
            want = value
        else:
            want = value[-1] + encoded[n]
            value = value[0] if kind == 'code' else value
            n += 1
        got = [code.get(at + k) for k in range(max(len(want), 6))]
        if kind == 'transfer':
            found = object_target(code, fixed, externals, at)
            # The opcode must be the listing's, in its short or long form.
            short = want[0] == 0xEB or 0x70 <= (want[0] or 0) <= 0x7F
            if found and ((short and found[0] == 2 and got[0] == want[0]) or
                          (short and found[0] > 2 and (got[0] == 0xE9 if want[0] == 0xEB else got[1] == want[0] + 0x10)) or
                          (not short and got[0] == want[0])):
                targets.append((segment, at, value[1], found[1]))
                at += found[0]
                continue
            print(f"{listing}: {segment} at {at:#x} {value[0].replace('target_', value[1])!r}: "
                  f"listing {want} object {got[:len(want)]}")
            failures += 1
            at += len(want)
            continue
        if same_registers(want, got[:len(want)]):
            at += len(want)
            continue
        if byte_group_on_al(want, got):
            at += 3
            continue
        longer = zero_displacement(want, got) or long_multiply_immediate(want, got) or accumulator_immediate(want, got)
        if longer:
            at += longer
            continue
        for i, byte in enumerate(want):
            if i == 0 and byte == 0x80 and got[0] == 0x82:
                continue  # the byte-immediate group under its second opcode
            if byte is not None and at + i not in fixed and got[i] != byte:
                print(f"{listing}: {segment} at {at:#x} {value!r}: listing {want} object {got[:len(want)]}")
                failures += 1
                break
        at += len(want)
    # The listing ends where the object's bytes end, or with an ALIGN that the segment's
    # length counts and no bytes fill.
    size = max(code, default=-1) + 1
    length = re.search(rf'SEGDEF32 \d+ "{re.escape(segment)}" .* length 0x([0-9a-f]+)', dump)
    if failures == 0 and at != size and not (length and at == int(length.group(1), 16)):
        print(f"{listing}: {segment}: the listing's code ({at:#x} bytes) is not the object's ({size:#x})")
        failures = 1
    return failures


def target_failure(name, target, labels, segment):
    """Why a jump or call in the segment does not reach the name: None when it does. A
    target in the same segment is an offset; another segment's or an external's comes
    from the fixup."""
    if isinstance(target, int):
        return None if labels.get(name) == (segment, target) else f"the object's target {target:#x} is not {name}"
    kind, what = target
    if kind == 'external' and what == name and name not in labels:
        return None
    if kind == 'segment' and name in labels and labels[name][0] == what:
        return None
    return f"the object's target is the {kind} {what}, not {name}"


def main():
    omfdump, listing, obj = sys.argv[1:4]
    dump = subprocess.run([omfdump, obj], capture_output=True, text=True, check=True).stdout
    labels, targets = {}, []
    failures = sum(check_segment(listing, segment, dump, labels, targets) for segment in code_segments(listing))
    for segment, place, name, target in targets:
        failure = target_failure(name, target, labels, segment)
        if failure:
            print(f"{listing}: {segment} at {place:#x} {failure}")
            failures += 1
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
