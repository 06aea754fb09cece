#!/usr/bin/env bash
# What one syncfs costs a job when another program writes a lot without flushing: the floor's
# ways of making a rewrite durable, each timed on a quiet file system, while a concurrent
# writer puts 1 GB (dd, no fsync) into a file on the same file system (the job starts when a
# quarter of it is written), and just after such a writer has finished (all of it still in
# the page cache, not yet on disk). syncfs flushes everything dirty on the file system, the
# writer's data included; an fsync flushes its own file only. Prints what it saw; fails on
# nothing but errors.
#
#   bench/syncfs_stall.sh [--input package|small] [--writer-mb N] [--runs N] [--no-install]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${TESSALY_BENCH_OUT:-$root/bench/out}
build=${TESSALY_BENCH_BUILD:-$root/build/bench}

input=package
writer_mb=1024
runs=3
install=1
while [ $# -gt 0 ]; do
  case "$1" in
    --input) input=${2:?--input needs package or small}; shift ;;
    --writer-mb) writer_mb=${2:?--writer-mb needs a number}; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --no-install) install=0 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "syncfs_stall.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
case "$input" in package|small) ;; *) echo "syncfs_stall.sh: --input is package or small" >&2; exit 2 ;; esac

[ "$install" = 1 ] && "$root/bench/install-deps.sh"
cmake --preset native -B "$build" -DTESSALY_BUILD_TESTS=OFF -DTESSALY_BUILD_BENCH=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null
cmake --build "$build" --target gen_inputs copy_floor >/dev/null
floor="$build/bench/copy_floor"

# Its own copy of the input, made again when the generator changes.
stall="$out/stall"
mkdir -p "$stall"
stamp="$(sha256sum "$root/bench/gen_inputs.cpp" | cut -c1-16) $input"
if [ "$(cat "$stall/stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$stall/input"
  "$build/bench/gen_inputs" "$input" "$stall/input" >/dev/null
  echo "$stamp" >"$stall/stamp"
fi
W="$stall/work"
big="$stall/writer.bin"
log="$stall/runs.txt"
: >"$log"

dirty_mb() { awk '/^Dirty:/ { printf "%d", $2 / 1024 }' /proc/meminfo; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# One timed run: VARIANT WRITER, where WRITER is 0 (none), 1 (running beside the job) or 2
# (finished just before the job); appends "variant writer seconds dirty-MB-at-start
# writer-seconds" to the log.
measure() {
  local variant=$1 writer=$2 cmd
  rm -rf "$W" "$big"
  cp -r "$stall/input" "$W"
  sync
  case "$variant" in
    syncfs-alone) cmd=(sync -f "$W") ;;
    floor-syncfs) cmd=("$floor" --syncfs "$W") ;;
    floor-two-pass) cmd=("$floor" --two-pass "$W") ;;
    floor-per-file) cmd=("$floor" "$W") ;;
  esac
  local dd_pid="" dd_start dd_secs=-
  if [ "$writer" != 0 ]; then
    dd_start=$(now)
    dd if=/dev/zero of="$big" bs=1M count="$writer_mb" status=none &
    dd_pid=$!
    # The job starts once the writer is well under way: a quarter of its data dirty, or done.
    for _ in $(seq 200); do
      kill -0 "$dd_pid" 2>/dev/null || break
      [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -ge $((writer_mb * 1048576 / 4)) ] && break
      sleep 0.05
    done
    if [ "$writer" = 2 ]; then
      wait "$dd_pid"
      dd_pid=""
      dd_secs=$(elapsed "$dd_start" "$(now)")
    fi
  fi
  local dirty start end
  dirty=$(dirty_mb)
  start=$(now)
  "${cmd[@]}" >/dev/null
  end=$(now)
  if [ -n "$dd_pid" ]; then
    wait "$dd_pid"
    dd_secs=$(elapsed "$dd_start" "$(now)")
  fi
  echo "$variant $writer $(elapsed "$start" "$end") $dirty $dd_secs" >>"$log"
  rm -rf "$big" "$W"
  sync
}

echo "== syncfs stall: input $input, writer ${writer_mb} MB, $runs runs per variant and condition"
"$root/bench/fsinfo.sh" "$stall"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
variants=(syncfs-alone floor-syncfs floor-two-pass floor-per-file)
for run in $(seq "$runs"); do
  for v in "${variants[@]}"; do
    measure "$v" 0
    measure "$v" 1
    measure "$v" 2
  done
  echo "   run $run done"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
awk '
  { key = $1 " " $2; n[key]++; t[key, n[key]] = $3; d[key] = d[key] " " $4; w[key] = w[key] " " $5 }
  function median(key,    i, j, k, a, m) {
    m = n[key]; for (i = 1; i <= m; i++) a[i] = t[key, i]
    for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j] < a[j - 1]; j--) { k = a[j]; a[j] = a[j - 1]; a[j - 1] = k }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    split("syncfs-alone floor-syncfs floor-two-pass floor-per-file", order, " ")
    names["syncfs-alone"] = "syncfs alone (sync -f)"
    names["floor-syncfs"] = "floor syncfs"
    names["floor-two-pass"] = "floor two-pass"
    names["floor-per-file"] = "floor (per-file fsync)"
    printf "%-24s %10s %14s %14s\n", "median seconds", "quiet", "writer beside", "writer before"
    for (i = 1; i <= 4; i++) {
      v = order[i]
      printf "%-24s %10.3f %14.3f %14.3f\n", names[v], median(v " 0"), median(v " 1"), median(v " 2")
    }
    print "dirty MB at the job'"'"'s start, and the writer'"'"'s own seconds, per run:"
    for (i = 1; i <= 4; i++) {
      v = order[i]
      printf "  %-22s beside:%s MB;%s s   before:%s MB;%s s\n", names[v], d[v " 1"], w[v " 1"], d[v " 2"], w[v " 2"]
    }
    printf "(every run in %s)\n", FILENAME
  }' "$log"
