/* More live values than registers: sums of many products kept at once in int, short and
   char width (only four registers reach bytes), values needed again after divisions,
   shifts by variable counts and calls, so that values are spilled and reloaded. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum ^ v) * 0x27d4eb2du;
}

static int identity(int v)
{
    return v;
}

static int wide(int a, int b, int c)
{
    int v1 = a + 1, v2 = b - 2, v3 = c * 3, v4 = a ^ b, v5 = b | c, v6 = a & c, v7 = a - c;
    int v8 = v1 * v2, v9 = v3 - v4, v10 = v5 + v6, v11 = v7 * 3, v12 = v1 + v9;
    int d = v8 / (v3 | 1), e = v9 % (v5 | 1), f = (int)((unsigned)v10 << (c & 7)), g = identity(v11);
    return v1 + v2 * 2 + v3 * 3 + v4 * 4 + v5 * 5 + v6 * 6 + v7 * 7 + v8 * 8 + v9 * 9 + v10 * 10 + v11 * 11 +
           v12 * 12 + d * 13 + e * 14 + f * 15 + g * 16;
}

static int narrow(signed char a, unsigned char b, short c)
{
    signed char c1 = (signed char)(a + 1), c2 = (signed char)(a - 3), c3 = (signed char)(a * 2);
    unsigned char u1 = (unsigned char)(b + 7), u2 = (unsigned char)(b * 3), u3 = (unsigned char)(b ^ 0x55);
    unsigned char u4 = (unsigned char)(u1 + u2), u5 = (unsigned char)(u2 - u3), u6 = (unsigned char)(u3 | c1);
    short s1 = (short)(c + c1), s2 = (short)(c - u1), s3 = (short)(c * 2);
    int q = (u4 + u5 + u6) / (c1 | 1) + identity(u1);
    return c1 + c2 * 2 + c3 * 3 + u1 * 4 + u2 * 5 + u3 * 6 + u4 * 7 + u5 * 8 + u6 * 9 + s1 * 10 + s2 * 11 +
           s3 * 12 + q;
}

/* A loaded variable shifted in place while divisions take EAX and EDX: the shifted value,
   no longer the variable's, must be kept rather than loaded again. */
static unsigned shiftedCopy(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return (2147483647u % ((255u * (c ^ (d % (b | 1u)))) | 1u)) |
           (((a / (d | 1u)) & (d & a)) / (((b / 11u) & (c << 25)) | 1u)) * (((d ^ 65535u) | 3u) << ((b * c + b) & 31u));
}

/* A member at an offset into its structure, loaded as an argument before the nested calls
   whose arguments need its register: it is loaded again from the member itself. */
static signed char minus8(signed char a, signed char b) { return (signed char)(a - b); }
static short minus16(short a, short b) { return (short)(a - b); }
static signed char keep8(signed char v, int n) { return v < 0 ? v : (signed char)n; }
struct member_pair { unsigned short first; signed char second; };
static struct { struct member_pair inner; } held = {{1, 1}};

static int memberReload(void)
{
    return minus16(keep8(minus8(minus16(0, 0), held.inner.second), 5), 0);
}

int main(void)
{
    int k;
    printf("member %d\n", memberReload());
    printf("shifted %x %x\n", shiftedCopy(0x7fffffffu, 12345u, 3u, 100u), shiftedCopy(1000u, 7u, 0xffu, 9u));
    mix(shiftedCopy(0x7fffffffu, 12345u, 3u, 100u));
    for (k = -5; k <= 5; k++) {
        int w = wide(k * 1000 + 3, k * 77 - 1, k + 9);
        int n = narrow((signed char)(k * 11), (unsigned char)(k * 23), (short)(k * 1234));
        printf("%d: %d %d\n", k, w, n);
        mix((unsigned)w);
        mix((unsigned)n);
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
