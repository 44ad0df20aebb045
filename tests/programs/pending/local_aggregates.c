/* Waits for initializers of automatic arrays and structures. */
/* Automatic aggregates initialized by lists, by a string and by a structure. */
struct pair {
    int first;
    long second;
};

struct pair origin;

int main(void)
{
    int counts[4] = { 1, 2 };
    char name[] = "pairs";
    struct pair p = { 3, 4L };
    struct pair q = origin;
    struct pair both[2] = { { 5, 6L }, { 7 } };
    int i;
    long sum = q.second;

    for (i = 0; i < 4; i++)
        sum += counts[i];
    for (i = 0; i < 2; i++)
        sum += both[i].first + both[i].second;
    return sum + p.first + p.second == 31 && name[sizeof name - 1] == '\0' ? 0 : 1;
}
