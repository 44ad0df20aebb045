# Sourced by the benchmarks with root set to the tree: builds build/release when it is
# missing or out of date, unless MQZ7_BENCH_BUILD names another release build directory
# (not built), and sets driver to the mqz7cc of that build.
build="${MQZ7_BENCH_BUILD:-$root/build/release}"
if [[ -z "${MQZ7_BENCH_BUILD:-}" ]]; then
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMQZ7_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" >/dev/null
fi
driver="$build/bin/mqz7cc"
