/* A linked list in a pool of nodes: insertion in order, search, removal, a visit. */
struct node {
    int key;
    struct node *next;
};

#define POOL 64
static struct node pool[POOL];
static struct node *free_list;
static struct node *head;

/* Chains the nodes into the free list. It must run before the first insert, which would otherwise
   find no free node and return 0. */
static void start_pool(void)
{
    int i;
    for (i = 0; i < POOL - 1; i++)
        pool[i].next = &pool[i + 1];
    pool[POOL - 1].next = 0;
    free_list = pool;
}

/* Keeps the list in ascending order. Going through the address of a link treats the head like any
   other position; an equal key goes in front of the old one. */
static int insert(int key)
{
    struct node **link = &head;
    struct node *n = free_list;
    if (n == 0)
        return 0;
    free_list = n->next;
    n->key = key;
    while (*link != 0 && (*link)->key < key)
        link = &(*link)->next;
    n->next = *link;
    *link = n;
    return 1;
}

static struct node *find(int key)
{
    struct node *n;
    /* The ascending order lets the search stop at the first larger key. */
    for (n = head; n != 0 && n->key <= key; n = n->next)
        if (n->key == key)
            return n;
    return 0;
}

static void remove_key(int key)
{
    struct node **link;
    struct node *n;
    for (link = &head; (n = *link) != 0; link = &n->next)
        if (n->key == key) {
            *link = n->next;
            /* The node is unlinked before its next field is reused for the free list. */
            n->next = free_list;
            free_list = n;
            return;
        }
}

static void visit(void (*action)(struct node *, void *), void *context)
{
    struct node *n;
    /* The link is read after the action returns, so an action must not remove its node. */
    for (n = head; n; n = n->next)
        action(n, context);
}

static void add_key(struct node *n, void *context)
{
    *(long *)context += n->key;
}

int main(void)
{
    int i;
    long total = 0;
    start_pool();
    /* The 20 keys are distinct, as 23 is prime; the first is 0, which ends up at the head. */
    for (i = 0; i < 20; i++)
        insert((i * 37) % 23);
    remove_key(14);
    visit(add_key, &total);
    return find(14) == 0 && find(0) == head ? (int)(total & 0) : 1;
}
