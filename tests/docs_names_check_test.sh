#!/usr/bin/env bash
# Runs the documentation-names check on a small tree, one document line at a time, and
# compares its verdict.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/sub" "$work/docs" "$work/build/gen"
printf 'struct State { int member; };\nint knownName, fe_model_floors;\n' >"$work/src/sub/file.h"
printf 'int generatedName;\n' >"$work/build/gen/out.h"
printf 'The word `docOnly` stands only in the documents.\n' >"$work/docs/notes.md"

# the document's lines (\n between them) | expected exit status of the check
cases=(
  'Calls `knownName()` and reads `State.member`, `State::member`.|0'
  'Options `-Fa`, `a + b` and `x = 1` are no identifiers.|0'
  'Missing: `unknownName`.|1'
  'Member of a known record: `State.missing`.|1'
  'Named only by the documents or the build: `docOnly`.|1'
  'Named only by the documents or the build: `generatedName`.|1'
  'A placeholder: `fe_NAME_floors`.|0'
  'Paths src/sub/, src/sub/file.h, src/sub/file (its stem) and src/sub/*.h.|0'
  'The file src/sub/missing.cpp.|1'
  'The folder src/optimizer/ is planned.|0'
  'Outside the tree: ../shared/x.md, /usr/src/x.h, build/gen/none.h.|0'
  'A span that runs on: `a\nb` and then `unknownName`.|1'
)
failed=0
for c in "${cases[@]}"; do
  line=${c%|*}
  expected=${c##*|}
  printf '%b\n' "$line" >"$work/README.md"
  "$check" "$work" README.md 2>/dev/null
  status=$?
  if [[ $status != "$expected" ]]; then
    echo "docs names check: '$line' gave $status, expected $expected" >&2
    failed=1
  fi
done
exit $failed
