#!/usr/bin/env bash
# Fails when a front-end file includes a header of a folder that is not below its own.
# The floors, top down: driver; parser; preprocessor and wcodegen; model; base. A folder
# includes its own headers and those of the floors below; platform/ and include/ are
# reached from everywhere. A call that must climb goes through a hook the roof fills in.
set -euo pipefail
frontend=${1:-"$(dirname "$0")/../frontend"}

floor_of() {
  case $1 in
    base) echo 0 ;;
    model) echo 1 ;;
    preprocessor | wcodegen) echo 2 ;;
    parser) echo 3 ;;
    driver) echo 4 ;;
    *) echo -1 ;;
  esac
}

status=0
while IFS= read -r file; do
  folder=${file#"$frontend"/}
  folder=${folder%%/*}
  own=$(floor_of "$folder")
  ((own >= 0)) || continue
  while IFS= read -r line; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
    target=${header%%/*}
    [[ $header == */* && $target != "$folder" ]] || continue
    floor=$(floor_of "$target")
    ((floor >= 0)) || continue
    if ((floor >= own)); then
      echo "${file#"$frontend"/}: includes $header, a header of a folder not below $folder" >&2
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$frontend" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
exit $status
