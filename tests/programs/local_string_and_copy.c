/* An automatic array of characters initialized by a string, a structure by another. */
struct pair {
    int first;
    long second;
};

struct pair origin;

int main(void)
{
    char name[] = "pairs";
    char shorter[8] = "ab";
    struct pair q = origin;

    return q.first == 0 && name[sizeof name - 1] == '\0' && shorter[7] == '\0' ? 0 : 1;
}
