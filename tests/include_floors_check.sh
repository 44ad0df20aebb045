#!/usr/bin/env bash
# Fails when a front-end file includes a header of a folder that is not below its own.
# The floors, top down: driver; parser; preprocessor and wcodegen; model; base. A folder
# includes its own headers and those of the floors below; platform/ and include/ are
# reached from everywhere. A call that must climb goes through a hook the roof fills in.
set -euo pipefail
frontend=${1:-"$(dirname "$0")/../frontend"}
cd "$frontend"

# Every quoted include as "./folder/file:line"; a tree without any is fine.
includes=$(find . -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 -r grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)

awk '
  BEGIN {
    floor["base"] = 0; floor["model"] = 1; floor["preprocessor"] = 2; floor["wcodegen"] = 2
    floor["parser"] = 3; floor["driver"] = 4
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
