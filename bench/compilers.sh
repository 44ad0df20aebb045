# Sourced by end_to_end.sh and tiny_file.sh with build, driver and work set: finds the
# other compilers of this machine and measures the peak memory of mqz7cc's programs.
#   tcc_compile: `i386-tcc -c`, or `tcc -m32 -c` where tcc targets the i386 too (empty when
#   neither is installed); gcc_compile: `gcc -m32 -O0 -c` (empty without gcc).
tcc_compile=()
if command -v i386-tcc >/dev/null; then
  tcc_compile=(i386-tcc -c)
elif command -v tcc >/dev/null && echo 'int x;' | tcc -m32 -c - -o /dev/null 2>/dev/null; then
  tcc_compile=(tcc -m32 -c)
fi
gcc_compile=()
command -v gcc >/dev/null && gcc_compile=(gcc -m32 -std=c89 -O0 -c)

# A copy of the driver beside wrappers of the front end and the back ends that append
# "PROGRAM KiB" (the program's own peak) to $work/peaks; the other files are links.
peak_dir="$work/peak_bin"
mkdir -p "$peak_dir"
for file in "$build"/bin/*; do ln -sf "$file" "$peak_dir/"; done
rm -f "$peak_dir/mqz7cc"
cp "$driver" "$peak_dir/mqz7cc"
for program in mqz7fe qwopt qwplain; do
  rm -f "$peak_dir/$program"
  printf '#!/bin/sh\nexec /usr/bin/time -a -o "%s" -f "%s %%M" "%s" "$@"\n' \
    "$work/peaks" "$program" "$build/bin/$program" >"$peak_dir/$program"
  chmod +x "$peak_dir/$program"
done

# program_peaks ARGS...: runs mqz7cc ARGS once in the work directory and sets fe_peak and
# be_peak (KiB; "-" for a program that did not run).
program_peaks() {
  rm -f "$work/peaks"
  (cd "$work" && "$peak_dir/mqz7cc" "$@" >/dev/null 2>&1) || true
  fe_peak=$(awk '$1 == "mqz7fe" { print $2 }' "$work/peaks" 2>/dev/null)
  be_peak=$(awk '$1 != "mqz7fe" { print $2 }' "$work/peaks" 2>/dev/null)
  fe_peak="${fe_peak:--}" be_peak="${be_peak:--}"
}

# ratio A B: A / B with two decimals, "-" when either is missing or B is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 <= 0) print "-"; else printf "%.2f\n", a / b }'; }
