/* A scanner written as a state machine: switch on states and characters, falls through
   cases, a break inside a switch inside a loop, counts kept in a structure. */
enum state { BLANK, WORD, NUMBER, COMMENT, DONE };

/* The two bit-fields count up to 255; one character more wraps to 0. */
struct counts {
    unsigned int words;
    unsigned int numbers;
    unsigned int comments;
    unsigned long value;
    unsigned int longest : 8;
    unsigned int current : 8;
};

struct counts counts;

int main(void)
{
    const char *p;
    enum state state;
    char c;

    p = "let x1 = 42 + 7; /* seven */ y = x1*300;";
    state = BLANK;
    while (state != DONE) {
        c = *p++;
        switch (state) {
        case BLANK:
            if (c == '\0') {
                state = DONE;
                break;
            }
            if (c == '/' && *p == '*') {
                /* Steps over the star, so that it cannot also serve as the first half of the
                   closing pair. */
                p++;
                state = COMMENT;
                counts.comments++;
            } else if (c >= '0' && c <= '9') {
                state = NUMBER;
                counts.numbers++;
                /* Each number starts value afresh, so after the scan it holds the last one, 300. */
                counts.value = (unsigned long)(c - '0');
            } else if ((c >= 'a' && c <= 'z') || c == '_') {
                state = WORD;
                counts.words++;
                counts.current = 1;
            }
            break;
        case WORD:
            switch (c) {
            case '_':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                counts.current++;
                /* Inside the inner switch a break would only reach the end-of-word code below;
                   continue goes straight to the next character of the while loop. */
                continue;
            default:
                if (c >= 'a' && c <= 'z') {
                    counts.current++;
                    continue;
                }
            }
            /* Reached only when c does not belong to the word. */
            if (counts.current > counts.longest)
                counts.longest = counts.current;
            state = BLANK;
            /* Gives the character back for BLANK to judge. This matters for the final NUL, which
               only BLANK turns into DONE. */
            p--;
            break;
        case NUMBER:
            if (c >= '0' && c <= '9') {
                counts.value = counts.value * 10 + (unsigned long)(c - '0');
                break;
            }
            state = BLANK;
            p--;
            break;
        case COMMENT:
            /* An unclosed comment must stop here, since p is already past the NUL. */
            if (c == '\0')
                return 2;
            if (c == '*' && *p == '/') {
                p++;
                state = BLANK;
            }
            break;
        default:
            return 3;
        }
    }
    /* The words are let, x1, y and x1 again; the numbers are 42, 7 and 300. */
    return counts.words == 4 && counts.numbers == 3 && counts.comments == 1 ? 0 : 1;
}
