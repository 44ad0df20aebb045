/* 200,000 steps of five bodies under gravity (the square root by Newton's method). */
int printf(const char *format, ...);

#define BODIES 5
struct body { double x, y, z, vx, vy, vz, mass; };
static struct body bodies[BODIES] = {
    {0, 0, 0, 0, 0, 0, 39.47},
    {4.84, -1.16, -0.10, 0.606, 2.81, -0.02, 0.037},
    {8.34, 4.12, -0.40, -1.01, 1.82, 0.008, 0.011},
    {12.89, -15.11, -0.22, 1.08, 0.868, -0.01, 0.0017},
    {15.37, -25.91, 0.17, 0.979, 0.594, -0.034, 0.002},
};

/* Newton's method with a fixed 12 steps. The start is never below the root, so the estimates fall
   towards it: for v = 4 they run 4, 2.5, 2.05, 2.0006. */
static double root(double v)
{
    double r = v > 1.0 ? v : 1.0;
    int i;
    for (i = 0; i < 12; i++)
        r = 0.5 * (r + v / r);
    return r;
}

static void advance(double dt)
{
    int i, j;
    /* Starting j at i + 1 visits each pair once; both bodies are updated there, with opposite
       signs. */
    for (i = 0; i < BODIES; i++)
        for (j = i + 1; j < BODIES; j++) {
            struct body *a = &bodies[i], *b = &bodies[j];
            double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
            double d2 = dx * dx + dy * dy + dz * dz;
            /* d2 * root(d2) is the distance cubed: one factor scales dx, dy and dz to unit length,
               two give the inverse square. Two bodies at the same point would divide by zero. */
            double mag = dt / (d2 * root(d2));
            a->vx -= dx * b->mass * mag; a->vy -= dy * b->mass * mag; a->vz -= dz * b->mass * mag;
            b->vx += dx * a->mass * mag; b->vy += dy * a->mass * mag; b->vz += dz * a->mass * mag;
        }
    /* Positions move only after all pairs are done, so every force in a step is computed from the
       same positions. */
    for (i = 0; i < BODIES; i++) {
        bodies[i].x += dt * bodies[i].vx;
        bodies[i].y += dt * bodies[i].vy;
        bodies[i].z += dt * bodies[i].vz;
    }
}

int main(void)
{
    double e = 0.0;
    long step;
    int i;
    for (step = 0; step < 200000L; step++)
        advance(0.01);
    for (i = 0; i < BODIES; i++)
        e += bodies[i].mass * (bodies[i].vx * bodies[i].vx + bodies[i].vy * bodies[i].vy);
    printf("%ld\n", (long)(e * 1e9));
    return 0;
}
