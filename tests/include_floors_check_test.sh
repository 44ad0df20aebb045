#!/usr/bin/env bash
# Runs the include check on small trees of one file each and compares its verdict.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file in the tree | the line it holds | expected exit status of the check
cases=(
  'base/a.cpp|#include "model/types.h"|1'
  'base/a.cpp|#include "base/arena.h"|0'
  'model/a.h|#include "base/diagnostics.h"|0'
  'model/a.h|#include "preprocessor/scanner.h"|1'
  'preprocessor/a.cpp|#include "wcodegen/symbols.h"|1'
  'wcodegen/a.cpp|  #  include "preprocessor/scanner.h"|1'
  'wcodegen/a.cpp|#include "model/declarations.h"|0'
  'parser/a_test.cpp|#include "driver/listing.h"|1'
  'parser/a.cpp|#include "preprocessor/scanner.h"|0'
  'model/a.cpp|int noIncludes;|0'
  'driver/a.cpp|#include "parser/scopes.h"|0'
  'preprocessor/a.cpp|#include "vtx.h"|0'
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  rm -rf "$work/frontend"
  mkdir -p "$work/frontend/$(dirname "$file")"
  printf '%s\n' "$line" >"$work/frontend/$file"
  "$check" "$work/frontend" 2>/dev/null
  status=$?
  if [[ $status != "$expected" ]]; then
    echo "include check: $file with '$line' gave $status, expected $expected" >&2
    failed=1
  fi
done
exit $failed
