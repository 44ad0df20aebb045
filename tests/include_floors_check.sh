#!/usr/bin/env bash
# Fails when a file includes a header of a folder that is not below its own.
# include_floors_check.sh TREE FLOORS: FLOORS names the folders of TREE from the bottom
# floor up, blank-separated; folders that share a floor are joined by ',' and include
# neither of each other. A folder includes its own headers and those of the floors
# below; platform/ and include/ are reached from everywhere. A call that must climb goes
# through a hook the roof fills in.
set -euo pipefail
tree=${1:-"$(dirname "$0")/../frontend"}
floors=${2:-"base model preprocessor,wcodegen parser driver"}
cd "$tree"

# Every quoted include as "./folder/file:line"; a tree without any is fine.
includes=$(find . -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 -r grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)

awk -v floors="$floors" '
  BEGIN {
    count = split(floors, levels, " ")
    for (i = 1; i <= count; ++i) {
      n = split(levels[i], folders, ",")
      for (j = 1; j <= n; ++j) floor[folders[j]] = i
    }
    status = 0
  }
  {
    colon = index($0, ":")
    file = substr($0, 3, colon - 3)  # without the leading "./"
    split(file, parts, "/")
    own = parts[1]
    if (!(own in floor)) next
    header = substr($0, colon + 1)
    sub(/^[^"]*"/, "", header)
    sub(/".*$/, "", header)
    slash = index(header, "/")
    if (slash == 0) next
    target = substr(header, 1, slash - 1)
    if (target == own || !(target in floor)) next
    if (floor[target] >= floor[own]) {
      printf "%s: includes %s, a header of a folder not below %s\n", file, header, own > "/dev/stderr"
      status = 1
    }
  }
  END { exit status }
' <<<"$includes"
