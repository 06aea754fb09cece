#!/usr/bin/env bash
# Benchmarks of tessaly-cli against the floor of a durable rewrite (one file at a time, and two
# ways of flushing many files at once), cp -r, find and an awk script, measured side by side in
# one run; prints one table of times, ratios, system calls per file and peak memory, and the
# file system it ran on.
#
#   bench/run.sh [--quick] [--rounds N] [--no-install] [--only PART,...]
#
# PARTs: package current real wine small onefolder syscalls collect memory checks (default:
# all; wine builds the win64 preset in build/bench-win64, or $TESSALY_BENCH_WIN64_BUILD).
# The real-shaped rows pin the runs to one and two processors: TESSALY_BENCH_CPU1 (default 0)
# and TESSALY_BENCH_CPU2 (default 0,1) name them, as taskset -c takes them.
#
# Inputs are generated (deterministically) into bench/out/ (or $TESSALY_BENCH_OUT); the
# programs are built in build/bench (or $TESSALY_BENCH_BUILD). Every rewrite run starts from a
# fresh copy of its input, made and synced by hyperfine's --prepare outside the timing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${TESSALY_BENCH_OUT:-$root/bench/out}
build=${TESSALY_BENCH_BUILD:-$root/build/bench}

quick=0
install=1
rounds_wanted=""
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --rounds) rounds_wanted=${2:?--rounds needs a number}; shift ;;
    --no-install) install=0 ;;
    --only) only=${2:?--only needs a list of parts}; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
# Runs per command: the package and the collection are quick, the small files take seconds,
# the one-folder inputs (as long as the job's time grows faster than the folder) minutes.
if [ "$quick" = 1 ]; then rounds=2; runs_fast=3; runs_slow=1; rounds_one=1; else rounds=5; runs_fast=4; runs_slow=1; rounds_one=2; fi
[ -n "$rounds_wanted" ] && rounds=$rounds_wanted && rounds_one=$rounds_wanted
want() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }
cpu1=${TESSALY_BENCH_CPU1:-0}
cpu2=${TESSALY_BENCH_CPU2:-0,1}

[ "$install" = 1 ] && "$root/bench/install-deps.sh"

# One compile per source, as the shipped build is made (the presets' unity builds are for the
# tests' build time), so that the figures stay comparable with earlier runs.
cmake --preset native -B "$build" -DTESSALY_BUILD_TESTS=OFF -DTESSALY_BUILD_BENCH=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null
cmake --build "$build" --target tessaly-cli gen_inputs copy_floor collect_only >/dev/null

# Inputs and their working copies need about 2 GB and 560,000 inodes.
mkdir -p "$out"
avail_kb=$(df -Pk "$out" | awk 'NR == 2 { print $4 }')
if [ "$avail_kb" -lt $((2 * 1024 * 1024)) ]; then
  echo "run.sh: less than 2 GB free in $out" >&2
  exit 1
fi

gen="$build/bench/gen_inputs"
floor="$build/bench/copy_floor"
collect="$build/bench/collect_only"
awk_script="$root/bench/rewrite.awk"
in="$out/inputs"
work="$out/work"
results="$out/results"

# The inputs are made again whenever the generator changes.
stamp=$(sha256sum "$root/bench/gen_inputs.cpp" | cut -c1-16)
if [ "$(cat "$in/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "== generating inputs in $in"
  rm -rf "$in"
  mkdir -p "$in/oneline256" "$in/oneline64"
  "$gen" package "$in/package"
  "$gen" data "$in/data"
  "$gen" current "$in/current"
  "$gen" current-data "$in/current-data"
  "$gen" real "$in/real"
  "$gen" real-lf "$in/real-lf"
  "$gen" small "$in/small"
  "$gen" onefolder "$in/onefolder"
  "$gen" onefolder-upper "$in/onefolder-upper"
  "$gen" onefolder-catalog "$in/onefolder-catalog"
  "$gen" collect "$in/collect"
  "$gen" oneline "$in/oneline256/LINE.INF" 256
  "$gen" oneline "$in/oneline64/LINE.INF" 64
  echo "$stamp" >"$in/stamp"
fi

# tessaly-cli reads its data files from its own folder.
bin="$out/bin"
rm -rf "$bin" "$work" "$results"
mkdir -p "$bin" "$work" "$results"
echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$root" diff --quiet HEAD -- rewriter platform toolkit cli 2>/dev/null || echo ' with local changes in the core')" >"$results/commit.txt"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)" >"$results/load-start.txt"
"$root/bench/fsinfo.sh" "$out" >"$results/filesystem.txt"
cp "$build/cli/tessaly-cli" "$in/data/mfg.dat" "$in/data/CRS.dat" "$in/data/Strings.dat" "$bin/"
cli="$bin/tessaly-cli"
# The current-layout input takes data files that name an install section its files have.
bin_current="$out/bin-current"
rm -rf "$bin_current" && mkdir -p "$bin_current"
cp "$build/cli/tessaly-cli" "$in/current-data/mfg.dat" "$in/current-data/CRS.dat" "$in/current-data/Strings.dat" "$bin_current/"
cli_current="$bin_current/tessaly-cli"
awk_cmd() { echo "find '$1' -type f -iname '*.inf' -exec env LC_ALL=C gawk -b -v datadir='$in/data' -f '$awk_script' {} +"; }

# The package is of the classic layout, and the awk script writes what the classic rule writes:
# both take that rule.
awk_check() {
echo "== checking that the awk script writes the same bytes as tessaly-cli --rule classic"
cp -r "$in/package" "$work/by-cli"
cp -r "$in/package" "$work/by-awk"
"$cli" --rule classic "$work/by-cli" >/dev/null
eval "$(awk_cmd "$work/by-awk")"
(cd "$work/by-cli" && find . | sort) >"$work/cli.list"
(cd "$work/by-awk" && find . | sort) >"$work/awk.list"
if ! cmp -s "$work/cli.list" "$work/awk.list"; then
  echo "run.sh: the awk script leaves other file names than tessaly-cli:" >&2
  diff "$work/cli.list" "$work/awk.list" >&2 || true
  exit 1
fi
compared=0
while IFS= read -r f; do
  if ! cmp "$work/by-cli/$f" "$work/by-awk/$f"; then
    echo "run.sh: the awk script's output differs from tessaly-cli's" >&2
    exit 1
  fi
  compared=$((compared + 1))
done < <(cd "$work/by-cli" && find . -type f)
changed=0
while IFS= read -r f; do
  lower="$(dirname "$f")/$(basename "$f" | tr 'A-Z' 'a-z')"
  cmp -s "$in/package/$f" "$work/by-cli/$lower" || changed=$((changed + 1))
done < <(cd "$in/package" && find . -type f)
echo "awk check: $compared files compared with cmp, all identical ($changed of them rewritten)" | tee "$results/awk-check.txt"
rm -rf "$work/by-cli" "$work/by-awk"
}
want package && awk_check

# Commands are measured in rounds: each round runs every command in turn, so that a change of
# load on the machine falls on all of them alike. The report merges the rounds.
bench() {  # NAME ROUNDS RUNS-PER-ROUND PREPARE then pairs of command name and command
  local name=$1 rounds=$2 runs=$3 prepare=$4
  shift 4
  local args=()
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2")
    shift 2
  done
  echo "== $name: $rounds rounds of $runs runs per command (hyperfine output in $results/$name.log)"
  for round in $(seq "$rounds"); do
    hyperfine --style basic --runs "$runs" ${prepare:+--prepare "$prepare"} \
      --export-json "$results/$name.$round.json" "${args[@]}" >>"$results/$name.log" 2>&1 ||
      { cat "$results/$name.log" >&2; exit 1; }
    echo "   round $round done"
  done
}

W="$work/tree"
C="$work/copy"
fresh() { echo "rm -rf '$W' '$C' && cp -r '$1' '$W' && sync"; }

want package && bench package "$rounds" "$runs_fast" "$(fresh "$in/package")" \
  "tessaly-cli" "'$cli' --rule classic '$W'" \
  "floor" "'$floor' '$W'" \
  "floor two-pass" "'$floor' --two-pass '$W'" \
  "floor syncfs" "'$floor' --syncfs '$W'" \
  "floor without fsync" "'$floor' --no-fsync '$W'" \
  "cp -r" "cp -r '$W' '$C'" \
  "awk script" "$(awk_cmd "$W")"

# Current-layout files under each rule: the models rule and the default (auto, which reads each
# file before the write) against the classic rule on the same bytes.
# The device rule on the same files: one named device whose chip 5 of the 100 files list, each
# in one models section with one sibling (so that the siblings agree); the device is added to
# those 5 files and the rest are only read. Checked first, so that a change of the generator
# that lists the chip elsewhere is seen rather than measured.
device='PCI\VEN_10DE&DEV_0010&SUBSYS_00011234'
device_check() {
  rm -rf "$W" && cp -r "$in/current" "$W"
  local said
  said=$("$cli_current" --dry-run --device "$device" "$W" | head -n 1)
  if [[ "$said" != *"added to 5 INF files"* ]]; then
    echo "run.sh: the device row's device is not added to 5 files of the current input: $said" >&2
    exit 1
  fi
  echo "device check: $said" | tee "$results/device-check.txt"
}
want current && device_check
want current && bench current "$rounds" "$runs_fast" "$(fresh "$in/current")" \
  "classic" "'$cli_current' --rule classic '$W'" \
  "models" "'$cli_current' --rule models '$W'" \
  "auto" "'$cli_current' '$W'" \
  "device" "'$cli_current' --device '$device' '$W'" \
  "floor" "'$floor' '$W'" \
  "floor without fsync" "'$floor' --no-fsync '$W'"

want small && bench small "$rounds" "$runs_slow" "$(fresh "$in/small")" \
  "tessaly-cli" "'$cli' '$W'" \
  "floor" "'$floor' '$W'" \
  "floor two-pass" "'$floor' --two-pass '$W'" \
  "floor syncfs" "'$floor' --syncfs '$W'" \
  "floor without fsync" "'$floor' --no-fsync '$W'" \
  "cp -r" "cp -r '$W' '$C'"

# The same 20,000 files in one folder: the job must take about as long as on the small files.
want onefolder && bench onefolder "$rounds_one" 1 "$(fresh "$in/onefolder")" \
  "tessaly-cli" "'$cli' '$W'" \
  "tessaly-cli --dry-run" "'$cli' --dry-run '$W'" \
  "floor" "'$floor' '$W'"
want onefolder && bench onefolder-upper "$rounds_one" 1 "$(fresh "$in/onefolder-upper")" \
  "tessaly-cli" "'$cli' '$W'"
# The same files, each naming a catalog file that is not there: each look for it, a name
# absent from a folder of 20,000, must not cost a listing of the folder.
want onefolder && bench onefolder-catalog "$rounds_one" 1 "$(fresh "$in/onefolder-catalog")" \
  "tessaly-cli" "'$cli' '$W'" \
  "tessaly-cli --dry-run" "'$cli' --dry-run '$W'"

echo "== system calls on the small files (strace -c -f; raw counts in $results/strace-*.txt)"
syscalls() {  # NAME COMMAND...
  rm -rf "$W" && cp -r "$in/small" "$W" && sync
  strace -c -f -o "$results/strace-$1.txt" "${@:2}" >/dev/null
  echo "   $1 done"
}
if want syscalls; then
  syscalls tessaly-cli "$cli" "$W"
  syscalls floor "$floor" "$W"
  syscalls floor-two-pass "$floor" --two-pass "$W"
  syscalls floor-syncfs "$floor" --syncfs "$W"
fi

# Collection reads the tree only: no fresh copy, but warm caches for both.
collection() {
found_cli=$("$collect" "$in/collect")
found_find=$(find "$in/collect" -iname '*.inf' | wc -l)
if [ "$found_cli" != "$found_find" ]; then
  echo "run.sh: collection found $found_cli INF files, find found $found_find" >&2
  exit 1
fi
echo "collection check: both list $found_cli INF files" | tee "$results/collect-check.txt"
# The counts above have also warmed the caches for both.
bench collect "$rounds" "$runs_fast" "" \
  "collection" "'$collect' '$in/collect'" \
  "find -iname '*.inf'" "find '$in/collect' -iname '*.inf'"
}
want collect && collection

memory() {
echo "== peak memory"
# Under the default rule no rule fits the one-line files (they have no section): the job reads
# them and fails before writing anything, which is measured all the same.
peak() {  # NAME INPUT-FOLDER [OPTION...]
  rm -rf "$W" && cp -r "$2" "$W" && sync
  /usr/bin/time -f '%M %e' -o "$work/time.txt" "$cli" "${@:3}" "$W" >/dev/null 2>&1 || true
  # GNU time puts a line about a failed command before its figures.
  read -r kb secs < <(tail -n 1 "$work/time.txt")
  local bytes
  bytes=$(du -sb "$2" | cut -f1)
  echo "$1 $kb $secs $bytes" | tee -a "$results/memory.txt"
}
mkdir -p "$work/tiny"
head -c 2048 "$(find "$in/small" -type f | head -n 1)" >"$work/tiny/ONE.INF"
peak "one-2KB-file" "$work/tiny"
peak "one-line-64MB" "$in/oneline64"
peak "one-line-256MB" "$in/oneline256"
peak "one-line-256MB-classic" "$in/oneline256" --rule classic
peak "one-line-256MB-models" "$in/oneline256" --rule models
peak "realistic-package" "$in/package" --rule classic
rm -rf "$W" "$C"
}
want memory && memory

# Instructions of the device rule and the models rule on the current input (callgrind, a real
# run on a fresh copy each).
if want current; then
  echo "== the device rule's and the models rule's instructions on the current input (callgrind)"
  : >"$results/device-instructions.txt"
  for rule in models device; do
    rm -rf "$W" && cp -r "$in/current" "$W" && sync
    option=(--rule models)
    [ "$rule" = device ] && option=(--device "$device")
    valgrind --tool=callgrind --callgrind-out-file="$results/callgrind-current-$rule.out" \
      "$cli_current" "${option[@]}" "$W" >/dev/null 2>&1 || true
    echo "$rule $(awk '/^(summary|totals):/ { print $2; exit }' "$results/callgrind-current-$rule.out")" |
      tee -a "$results/device-instructions.txt"
  done
  rm -rf "$W"
fi

# What the checks of the inserted models lines cost the default rule on the current input, in
# instructions (callgrind, which does not depend on the load): the search of each file's
# [Strings] for the keys of mfg.dat's lines, its reading again where Strings.dat's lines did not
# go in, and the checks themselves. The install sections a file has come from the reading that
# the choice of rule needs anyway. Strings.dat of the current data defines the keys of mfg.dat's
# lines, which then need no search; with a Strings.dat that defines other keys, every file's
# [Strings] is searched.
echo "== the checks' share of the default rule's instructions (callgrind)"
checks() {  # NAME BIN-DIR
  rm -rf "$W" && cp -r "$in/current" "$W" && sync
  valgrind --tool=callgrind --callgrind-out-file="$results/callgrind-$1.out" "$2/tessaly-cli" "$W" >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 --auto=no "$results/callgrind-$1.out" >"$results/checks-$1.txt"
  echo "   $1 done"
}
bin_other_keys="$out/bin-current-other-keys"
rm -rf "$bin_other_keys" && cp -r "$bin_current" "$bin_other_keys"
printf 'OTHER_KEY = "x"\r\n' >"$bin_other_keys/Strings.dat"
if want checks; then
  checks strings-dat-keys "$bin_current"
  checks file-keys "$bin_other_keys"
  rm -rf "$W"
fi

# Real-shaped text (bench/gen_inputs real, real-lf): the same text with CR LF and with LF line
# ends. Instructions of each rule on each (callgrind, a real run on a fresh copy: the reading and
# the writing pass), and the default rule against the per-file floor with the job pinned to one
# and to two processors, the floor pinned the same way.
real_shape() {
  echo "== real-shaped text: instructions of each rule on each line end (callgrind)"
  : >"$results/instructions.txt"
  for variant in real real-lf; do
    for rule in classic models auto; do
      rm -rf "$W" && cp -r "$in/$variant" "$W" && sync
      local option=()
      [ "$rule" != auto ] && option=(--rule "$rule")
      valgrind --tool=callgrind --callgrind-out-file="$results/callgrind-$variant-$rule.out" \
        "$cli_current" "${option[@]}" "$W" >/dev/null 2>&1 || true
      echo "$variant $rule $(awk '/^(summary|totals):/ { print $2; exit }' "$results/callgrind-$variant-$rule.out")" |
        tee -a "$results/instructions.txt"
    done
  done
  for variant in real real-lf; do
    bench "$variant" "$rounds" "$runs_fast" "$(fresh "$in/$variant")" \
      "auto, 1 core" "taskset -c $cpu1 '$cli_current' '$W'" \
      "floor, 1 core" "taskset -c $cpu1 '$floor' '$W'" \
      "auto, 2 cores" "taskset -c $cpu2 '$cli_current' '$W'" \
      "floor, 2 cores" "taskset -c $cpu2 '$floor' '$W'" \
      "classic" "'$cli_current' --rule classic '$W'" \
      "models" "'$cli_current' --rule models '$W'"
  done
  rm -rf "$W"
  echo "cores: 1 core is taskset -c $cpu1, 2 cores taskset -c $cpu2" >"$results/cores.txt"
}
want real && real_shape

# The Windows build under Wine on the real-shaped text: tessaly-cli.exe (default rule) against
# the Windows floor (copy_floor_win.cpp: copy, FlushFileBuffers, MoveFileExA with
# MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, one file at a time). Both pay the same
# price per call to Wine, so the ratio tells the calls and waits the Windows path spends per
# file. One wineserver is kept for the whole part, so that no run pays for starting it.
wine_rows() {
  local wbuild=${TESSALY_BENCH_WIN64_BUILD:-$root/build/bench-win64}
  cmake --preset win64 -B "$wbuild" -DTESSALY_BUILD_TESTS=OFF -DTESSALY_BUILD_BENCH=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null
  cmake --build "$wbuild" --target tessaly-cli copy_floor >/dev/null
  local wbin="$out/bin-wine"
  rm -rf "$wbin" && mkdir -p "$wbin"
  cp "$wbuild/cli/tessaly-cli.exe" "$wbuild/bench/copy_floor.exe" "$in/current-data/mfg.dat" \
    "$in/current-data/CRS.dat" "$in/current-data/Strings.dat" "$wbin/"
  local wine_run="env TESSALY_BUILD_DIR='$wbuild' '$root/scripts/wine-run'"
  local winW="Z:${W//\//\\}"
  eval "$wine_run '$wbin/copy_floor.exe' --help" >/dev/null 2>&1 || true  # makes the prefix
  WINEPREFIX="$wbuild/wineprefix" wineserver -p &
  for variant in real real-lf; do
    bench "wine-$variant" "$rounds" "$runs_fast" "$(fresh "$in/$variant")" \
      "tessaly-cli.exe" "$wine_run '$wbin/tessaly-cli.exe' '$winW'" \
      "floor (Windows)" "$wine_run '$wbin/copy_floor.exe' '$winW'"
  done
  WINEPREFIX="$wbuild/wineprefix" wineserver -k || true
  rm -rf "$W"
}
want wine && wine_rows

echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >"$results/load-end.txt"
python3 "$root/bench/report.py" "$results" "$in"
