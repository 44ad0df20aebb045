/* Automatic arrays and structures initialized by lists, some of them short. */
struct pair {
    int first;
    long second;
};

struct pair origin;

int main(void)
{
    int counts[4] = { 1, 2 };
    struct pair p = { 3, 4L };
    struct pair both[2] = { { 5, 6L }, { 7 } };
    int i;
    long sum = 0;

    for (i = 0; i < 4; i++)
        sum += counts[i];
    for (i = 0; i < 2; i++)
        sum += both[i].first + both[i].second;
    return sum + p.first + p.second == 28 ? 0 : 1;
}
