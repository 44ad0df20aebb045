/* At level 3 every local and temporary that the code uses gets a slot of its own below
   the frame base, the unused one none. */
struct pair { int first; long second; };
struct pair origin;

int main(void)
{
    int unused;
    struct pair q = origin;
    int n = q.first;
    return n == 0 && q.second == 0 ? 0 : 1;
}
