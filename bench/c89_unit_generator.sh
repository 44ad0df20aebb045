#!/usr/bin/env bash
# Writes a C89 unit of FUNCTIONS functions (default 1000, about 37 lines each) to
# standard output: arithmetic, loops, a switch, calls of the function before, structures
# initialized by lists or copied from initialized static ones, initialized tables and
# scalar locals. The constants are few (a unit holds at most 32767 distinct ones): they
# come from small remainders of the function's number.
#   bench/c89_unit_generator.sh [FUNCTIONS]
set -euo pipefail
awk -v n="${1:-1000}" 'BEGIN {
  print "struct record { int a; long b; short c[4]; };"
  print "static int first(int n, struct record *r) { return n + r->a; }"
  for (k = 0; k < n; k++) {
    previous = k ? "f" (k - 1) : "first"
    printf "static const int table%d[4] = { %d, %d, 3, 4 };\n", k, k % 100, k % 37
    printf "static struct record seed%d = { %d, 2L, { 3, %d } };\n", k, k % 61, k % 29
    printf "static int f%d(int n, struct record *r)\n{\n", k
    print  "    int i;"
    printf "    int s = %d;\n", k % 97
    printf "    long t = %dL;\n", k % 53
    printf "    struct record local = { %d, 2L, { 3, %d } };\n", k % 61, k % 29
    print  "    struct record copy;"
    print  "    copy = seed" k ";"
    print  "    local.a += copy.c[n & 3];"
    print  "    for (i = 0; i < n; i++) {"
    print  "        switch ((i + s) & 7) {"
    print  "        case 0:"
    printf "            s += r->a * %d;\n", k % 11 + 1
    print  "            break;"
    print  "        case 1:"
    print  "            s -= table" k "[i & 3];"
    print  "            break;"
    print  "        case 2:"
    print  "        case 3:"
    print  "            t ^= r->b >> 2;"
    print  "            break;"
    print  "        default:"
    print  "            s += local.c[i & 3] - (s >> 3);"
    print  "        }"
    print  "        r->c[i & 3] = (short)s;"
    print  "    }"
    print  "    do {"
    printf "        t = t * %d + (s & 255);\n", k % 13 + 2
    print  "        s /= 2;"
    print  "    } while (s > 1000);"
    print  "    local.b = t;"
    print  "    if (n > 0 && s != (int)t)"
    print  "        s += " previous "(n - 1, &local);"
    print  "    return s < 0 ? -s : s;"
    print  "}"
  }
  printf "int main(void)\n{\n    struct record r = { 1, 2L, { 0 } };\n    return f%d(3, &r) & 1;\n}\n", n - 1
}'
