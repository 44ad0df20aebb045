#!/usr/bin/env bash
# Runs the include check on small trees of one file each and compares its verdict.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

frontendFloors="base model preprocessor,wcodegen parser driver"
backendFloors="base model reader optimizer codegen regalloc output driver"

# tree | file in the tree | the line it holds | expected exit status of the check
cases=(
  'frontend|base/a.cpp|#include "model/types.h"|1'
  'frontend|base/a.cpp|#include "base/arena.h"|0'
  'frontend|model/a.h|#include "base/diagnostics.h"|0'
  'frontend|model/a.h|#include "preprocessor/scanner.h"|1'
  'frontend|preprocessor/a.cpp|#include "wcodegen/symbols.h"|1'
  'frontend|wcodegen/a.cpp|  #  include "preprocessor/scanner.h"|1'
  'frontend|wcodegen/a.cpp|#include "model/declarations.h"|0'
  'frontend|parser/a_test.cpp|#include "driver/listing.h"|1'
  'frontend|parser/a.cpp|#include "preprocessor/scanner.h"|0'
  'frontend|model/a.cpp|int noIncludes;|0'
  'frontend|driver/a.cpp|#include "parser/scopes.h"|0'
  'frontend|preprocessor/a.cpp|#include "vtx.h"|0'
  'backend|reader/a.cpp|#include "model/wcode_node.h"|0'
  'backend|reader/a.cpp|#include "codegen/code_generation.h"|1'
  'backend|codegen/a.cpp|#include "optimizer/global_optimizer.h"|0'
  'backend|output/a_test.cpp|#include "driver/command_line.h"|1'
  'backend|driver/a.cpp|#include "base/messages.h"|0'
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r tree file line expected <<<"$c"
  floors=$frontendFloors
  [[ $tree == backend ]] && floors=$backendFloors
  rm -rf "${work:?}/$tree"
  mkdir -p "$work/$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$work/$tree/$file"
  "$check" "$work/$tree" "$floors" 2>/dev/null
  status=$?
  if [[ $status != "$expected" ]]; then
    echo "include check: $tree/$file with '$line' gave $status, expected $expected" >&2
    failed=1
  fi
done
exit $failed
