/* Structures, unions, enumerations, bit-fields, switch and function pointers. */
enum kind { CIRCLE, RECTANGLE, TRIANGLE = 5, KIND_COUNT };

struct point {
    int x;
    int y;
};

/* The widths set the ranges: layer holds 0 to 15 and offset, being signed, -32 to 31 in two's
   complement. */
struct flags {
    unsigned int visible : 1;
    unsigned int layer : 4;
    signed int offset : 6;
};

/* kind tells which member of u is in use; area_of picks the function that reads that member. */
struct shape {
    enum kind kind;
    struct point origin;
    struct flags flags;
    union {
        struct { int radius; } circle;
        struct { int width, height; } rectangle;
        struct { struct point b, c; } triangle;
    } u;
};

typedef long (*area_function)(const struct shape *);

static long circle_area(const struct shape *s)
{
    return 3L * s->u.circle.radius * s->u.circle.radius;
}

static long rectangle_area(const struct shape *s)
{
    return (long)s->u.rectangle.width * s->u.rectangle.height;
}

/* Takes origin as the first corner and halves the absolute cross product of the two edges leaving
   it, so the order of b and c does not matter. With b (4, 0), c (0, 6) and origin (0, 0), twice is
   4 * 6 - 0 * 0 = 24 and the area 12. */
static long triangle_area(const struct shape *s)
{
    long ax = s->u.triangle.b.x - s->origin.x;
    long ay = s->u.triangle.b.y - s->origin.y;
    long bx = s->u.triangle.c.x - s->origin.x;
    long by = s->u.triangle.c.y - s->origin.y;
    long twice = ax * by - ay * bx;
    return (twice < 0 ? -twice : twice) / 2;
}

static area_function area_of(enum kind k)
{
    switch (k) {
    case CIRCLE:
        return circle_area;
    case RECTANGLE:
        return rectangle_area;
    case TRIANGLE:
        return triangle_area;
    default:
        break;
    }
    /* A null result means there is no area function for k, as for 2 to 4, which the enumeration
       leaves out; callers test for it before calling. */
    return 0;
}

static const char *kind_name(enum kind k)
{
    const char *name;
    switch (k) {
    case CIRCLE: name = "circle"; break;
    case RECTANGLE: name = "rectangle"; break;
    case TRIANGLE: name = "triangle"; break;
    default: name = "?";
    }
    return name;
}

struct shape shapes[3];

int main(void)
{
    int i;
    long total = 0;
    area_function f;
    struct shape *s = shapes;

    s->kind = CIRCLE;
    s->u.circle.radius = 2;
    s->flags.visible = 1;
    s->flags.layer = 9;
    s->flags.offset = -3;
    s++;
    s->kind = RECTANGLE;
    s->origin.x = 1;
    s->u.rectangle.width = 3;
    s->u.rectangle.height = 4;
    s++;
    s->kind = TRIANGLE;
    s->u.triangle.b.x = 4;
    s->u.triangle.c.y = 6;
    /* Copies all three bit-fields at once, which the check of offset == -3 at the end relies on. */
    s->flags = shapes[0].flags;
    for (i = 0; i < 3; i++) {
        f = area_of(shapes[i].kind);
        /* KIND_COUNT follows TRIANGLE and so is 6; the limit is 12, which layer 9 and the
           rectangle's untouched 0 both pass. */
        if (f != 0 && shapes[i].flags.layer < KIND_COUNT * 2)
            total += (*f)(&shapes[i]);
        if (kind_name(shapes[i].kind)[0] == '?')
            return 1;
    }
    /* Each shape adds 12: 3 * 2 * 2, 3 * 4 and 24 / 2. */
    return total == 12 + 12 + 12 && shapes[2].flags.offset == -3 ? 0 : 2;
}
