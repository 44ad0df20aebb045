#!/usr/bin/env bash
# Fails when a document names what the tree does not hold.
# docs_names_check.sh ROOT [DOC...]: DOC (default docs/ARCHITECTURE.md README.md, under
# ROOT) is read line by line. A back-quoted identifier (also a member chain such as
# `a.b`, `a::b` or `a->b`, or a call `f()`) must stand as a word in some file of the
# source folders (every folder of ROOT but docs/, build/ and the hidden ones, and the
# files at ROOT that are not documents). A path that starts with one of ROOT's folders
# must exist, unless its line says "planned"; a path without its extension names the
# files of that stem. In both, NAME (and * in a path) stands for any name.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
shift || true
docs=("$@")
((${#docs[@]})) || docs=(docs/ARCHITECTURE.md README.md)
cd "$root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find . -mindepth 1 -maxdepth 1 ! -name '.*' ! -name build -printf '%P\n' | sort >"$work/top"
# The source files: every file below the folders but docs/, and the top-level files.
mapfile -t sourceRoots < <(grep -vx docs "$work/top" | grep -v '\.md$' || true)
find "${sourceRoots[@]}" -type f ! -name '*.md' -print0 2>/dev/null |
  xargs -0 -r cat | tr -cs 'A-Za-z0-9_' '\n' | sort -u >"$work/words"
# Every path of the tree: the files and, through their parents, the folders.
find $(cat "$work/top") -print 2>/dev/null >"$work/paths"

awk -v wordsFile="$work/words" -v pathsFile="$work/paths" -v topFile="$work/top" '
  BEGIN {
    while ((getline w < wordsFile) > 0) word[w] = 1
    while ((getline p < pathsFile) > 0) have[p] = 1
    while ((getline t < topFile) > 0) if (t != "build") top[t] = 1
    identifier = "^[A-Za-z_][A-Za-z0-9_]*((\\.|::|->)[A-Za-z_][A-Za-z0-9_]*)*(\\(\\))?$"
    fileName = "\\.(c|h|cpp|md|txt|sh|cmake|tbl|case|obj|asm|lst|map|i|MSG|DLL)$"
    status = 0
  }
  function fail(message) {
    printf "%s:%d: %s\n", FILENAME, start, message > "/dev/stderr"
    status = 1
  }
  # Whether some key of set matches name, in which NAME (and * when star) stands for
  # any run of the characters in any; a plain name is looked up.
  function found(set, name, star, any,    wild, pattern, key) {
    if (name in set) return 1
    wild = star ? "[*]|NAME" : "NAME"
    if (name !~ wild) return 0
    pattern = name
    gsub(/\./, "\\.", pattern)
    gsub(wild, any, pattern)
    pattern = "^" pattern "$"
    for (key in set) if (key ~ pattern) return 1
    return 0
  }
  function checkIdentifier(span,    parts, n, i) {
    if (span !~ identifier || span ~ fileName) return
    sub(/\(\)$/, "", span)
    n = split(span, parts, /\.|::|->/)
    for (i = 1; i <= n; ++i)
      if (!found(word, parts[i], 0, "[A-Za-z0-9_]*")) fail("`" span "` names nothing in the tree")
  }
  function exists(path) {
    return found(have, path, 1, "[^/]*") || (path !~ /\.[^\/]*$/ && found(have, path ".*", 1, "[^/]*"))
  }
  function checkPaths(text, planned,    path, first) {
    while (match(text, /[A-Za-z0-9_.*-]+(\/[A-Za-z0-9_.*-]*)+/)) {
      path = substr(text, RSTART, RLENGTH)
      before = RSTART > 1 ? substr(text, RSTART - 1, 1) : ""
      text = substr(text, RSTART + RLENGTH)
      first = path
      sub(/\/.*/, "", first)
      if (!(first in top) || before == "/" || planned) continue
      sub(/[.\/]+$/, "", path)
      if (!exists(path)) fail(path " does not exist")
    }
  }
  FNR == 1 { fenced = 0; pending = "" }
  /^[[:space:]]*```/ { fenced = !fenced; next }
  {
    if (pending == "") start = FNR
    text = pending $0
    # A back-quoted span that runs on into the next line is read with it.
    if (!fenced && gsub(/`/, "`", text) % 2 == 1) { pending = text " "; next }
    pending = ""
    checkPaths(text, tolower(text) ~ /planned/)
    if (fenced) next
    while (match(text, /`[^`]+`/)) {
      checkIdentifier(substr(text, RSTART + 1, RLENGTH - 2))
      text = substr(text, RSTART + RLENGTH)
    }
  }
  END { exit status }
' "${docs[@]}"
