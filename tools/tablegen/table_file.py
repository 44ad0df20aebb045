"""The command line that the table generators share: GENERATOR OUTPUT writes
the table file, GENERATOR --check FILE compares it with what they write."""
import sys


def main(argv, text):
    name = argv[0].rsplit("/", 1)[-1]
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2]) as f:
            if f.read() != text():
                print("%s differs from what the generator writes" % argv[2], file=sys.stderr)
                return 1
        return 0
    if len(argv) != 2:
        print("usage: %s OUTPUT | --check FILE" % name, file=sys.stderr)
        return 2
    with open(argv[1], "w") as f:
        f.write(text())
    return 0
