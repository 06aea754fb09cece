#!/usr/bin/env bash
# Another program at work in the package while tessaly-cli runs: probes by hand, not a test.
# Nothing here fails on time; it counts outcomes and prints them, with each run's exit status
# and the reason the CLI gave.
#
#   bench/race_probe.sh                      # native build/native/cli/tessaly-cli
#   bench/race_probe.sh --wine               # build/win64/cli/tessaly-cli.exe under Wine
#   bench/race_probe.sh --runs 10 --tries 24 # how many of each probe (defaults: 10 and 24;
#                                            # with --wine 4 and 6)
#   bench/race_probe.sh --work DIR           # where the packages go (default bench/out/race)
#
# The package: 128 INF files of about 840 KB (one batch of the job) and a subfolder
# zsub/zz.inf. Each run starts from a fresh copy. The other program acts once the job has begun
# to write (its first temporary file *.tmp is there: every file of the batch has been listed,
# and read or about to be), after a further random wait of up to --delay-ms (default: half the
# time of a first, undisturbed run of the CLI), and only moments that fell before the CLI ended
# count as "during the run"; a try in which the CLI ended before the other program could act
# is shown as "missed" and counts for nothing.
#
# Probe "outside": the other program renames zsub and puts a symbolic link zsub -> ../outdir in
# its place. Counted: runs in which outdir/zz.inf, outside the package, was changed (must be 0).
#
# Probe "lost": in turn, (1) appends a line to pkg/f064.inf, (2) moves another file over it,
# (3) moves a symbolic link (to a file outside the package) over it. Counted: tries in which
# that change was lost (the file ends without the appended line, without the moved file's
# text, or as a regular file instead of the link), and tries in which the link's target was
# written. Both must be 0.
#
# The figures go to stdout, one line per run, then the totals; each run's stderr is kept in
# WORK/logs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

wine=0 runs= tries= delay_ms= work=$root/bench/out/race
while [ $# -gt 0 ]; do
  case $1 in
    --wine) wine=1 ;;
    --runs) runs=$2; shift ;;
    --tries) tries=$2; shift ;;
    --delay-ms) delay_ms=$2; shift ;;
    --work) work=$2; shift ;;
    *) echo "usage: $0 [--wine] [--runs N] [--tries N] [--delay-ms MS] [--work DIR]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$wine" = 1 ]; then runs=${runs:-4} tries=${tries:-6}; else runs=${runs:-10} tries=${tries:-24}; fi

if [ "$wine" = 1 ]; then
  cli=$root/build/win64/cli/tessaly-cli.exe
else
  cli=$root/build/native/cli/tessaly-cli
fi
[ -x "$cli" ] || [ -f "$cli" ] || { echo "no $cli: build it first (cmake --build --preset native|win64)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/prog" "$work/template" "$work/logs"
# The CLI reads its data files from its own folder.
cp "$cli" "$work/prog/"
printf 'HKR,,Models,,"M1"\r\n' >"$work/prog/mfg.dat"
printf 'HKR,,Clear,,"C1"\r\n' >"$work/prog/CRS.dat"
printf 'S1="one"\r\n' >"$work/prog/Strings.dat"
prog=$work/prog/$(basename "$cli")

# 128 INF files of about 840 KB: the sections the classic rule looks for, between filler lines.
python3 - "$work/template" <<'EOF'
import os, sys
root = sys.argv[1]
filler = "".join("HKR,,Filler%05d,%%REG_SZ%%,\"%s\"\r\n" % (i, "x" * 40) for i in range(12800))
for n in range(128):
    text = ("; f%03d\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\n[NVIDIA.Mfg]\r\n"
            "HKR,,Modes,,640x480 800x600 1024x768\r\n" % n + filler +
            "[nv_ClearRegistrySwitches]\r\nHKR,,Old,,\r\n[Strings]\r\nName=\"f%03d\"\r\n" % n)
    with open(os.path.join(root, "f%03d.inf" % n), "w", newline="") as f:
        f.write(text)
os.makedirs(os.path.join(root, "zsub"))
with open(os.path.join(root, "zsub", "zz.inf"), "w", newline="") as f:
    f.write("; zz\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n")
EOF
echo "package: $(find "$work/template" -name '*.inf' | wc -l) INF files, $(du -sh "$work/template" | cut -f1)"

# The folder as the CLI is given it: natively the path, under Wine its Z: form.
cli_path() {
  if [ "$wine" = 1 ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi
}

# Starts the CLI on $1 in the background; its pid in $cli_pid.
start_cli() {
  local pkg=$1 log=$2
  if [ "$wine" = 1 ]; then
    TESSALY_BUILD_DIR=$root/build/win64 "$root/scripts/wine-run" "$prog" "$(cli_path "$pkg")" >"$log.out" 2>"$log.err" &
  else
    "$prog" "$pkg" >"$log.out" 2>"$log.err" &
  fi
  cli_pid=$!
}

# Waits until the job has begun to write (a temporary file in the package) or has ended, then a
# random while more. Returns 1 when the CLI had ended already.
wait_for_writing() {
  local pkg=$1
  while kill -0 "$cli_pid" 2>/dev/null; do
    if compgen -G "$pkg/*.tmp" >/dev/null || compgen -G "$pkg/zsub/*.tmp" >/dev/null; then
      sleep "$(awk -v ms="$delay_ms" -v r="$RANDOM" 'BEGIN { printf "%.3f", ms * r / 32768 / 1000 }')"
      kill -0 "$cli_pid" 2>/dev/null
      return
    fi
    sleep 0.002
  done
  return 1
}

# Waits for the CLI; sets status and reason (its "tessaly-cli: PATH: reason" line).
finish_cli() {
  local log=$1
  status=0
  wait "$cli_pid" || status=$?
  reason=$(grep -a '^tessaly-cli:' "$log.err" | tail -1 | sed "s|$work/||g" || true)
  [ -n "$reason" ] || reason="(no failure line)"
}

# A first run, undisturbed: how long the job takes here, for the random waits.
rm -rf "$work/run"
mkdir -p "$work/run"
cp -a "$work/template" "$work/run/pkg"
started=$(date +%s%N)
start_cli "$work/run/pkg" "$work/logs/calibration"
finish_cli "$work/logs/calibration"
took_ms=$(( ($(date +%s%N) - started) / 1000000 ))
echo "an undisturbed run: exit $status in $took_ms ms"
delay_ms=${delay_ms:-$((took_ms / 2))}
echo "the other program acts up to $delay_ms ms after the first temporary file appears"

# ---- outside ----------------------------------------------------------------------------------
outside_changed=0 outside_during=0
declare -A statuses=()
for run in $(seq 1 "$runs"); do
  pkg=$work/run/pkg out=$work/run/outdir
  rm -rf "$work/run"
  mkdir -p "$out"
  cp -a "$work/template" "$pkg"
  printf '; outside\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n' >"$out/zz.inf"
  cp "$out/zz.inf" "$work/run/zz.original"
  log=$work/logs/outside-$run
  start_cli "$pkg" "$log"
  during=missed
  if wait_for_writing "$pkg"; then
    mv "$pkg/zsub" "$pkg/zsub.moved" && ln -s ../outdir "$pkg/zsub"
    during=no
    kill -0 "$cli_pid" 2>/dev/null && during=yes
  fi
  finish_cli "$log"
  changed=no
  cmp -s "$out/zz.inf" "$work/run/zz.original" || changed=yes
  [ "$changed" = yes ] && outside_changed=$((outside_changed + 1))
  [ "$during" = yes ] && outside_during=$((outside_during + 1))
  statuses["$status"]=$(( ${statuses["$status"]:-0} + 1 ))
  echo "outside run $run: moved during the run: $during; outdir/zz.inf changed: $changed; exit $status; $reason"
done

# ---- lost ---------------------------------------------------------------------------------------
lost=0 lost_during=0 target_written=0
for try in $(seq 1 "$tries"); do
  pkg=$work/run/pkg victim=$work/run/pkg/f064.inf
  rm -rf "$work/run"
  mkdir -p "$work/run"
  cp -a "$work/template" "$pkg"
  kind=$(( (try - 1) % 3 ))
  case $kind in
    0) what=append ;;
    1) what=move-over
       printf '; MOVED-IN %s\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n' "$try" >"$pkg/other.txt" ;;
    2) what=link-over
       printf '; LINK-TARGET %s\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n' "$try" >"$work/run/target.inf"
       cp "$work/run/target.inf" "$work/run/target.original" ;;
  esac
  log=$work/logs/lost-$try
  start_cli "$pkg" "$log"
  during=missed
  if wait_for_writing "$pkg"; then
    during=no
    case $kind in
      0) printf 'HKR,,Appended,,"%s"\r\n' "$try" >>"$victim" ;;
      1) mv -T "$pkg/other.txt" "$victim" ;;
      2) ln -s ../target.inf "$pkg/link.new" && mv -T "$pkg/link.new" "$victim" ;;
    esac
    kill -0 "$cli_pid" 2>/dev/null && during=yes
  fi
  finish_cli "$log"
  verdict=kept
  [ "$during" = missed ] && verdict="not made"
  [ "$during" = missed ] || case $kind in
    0) grep -aq "Appended,,\"$try\"" "$victim" || verdict=LOST ;;
    1) grep -aq "MOVED-IN $try" "$victim" || verdict=LOST ;;
    2) if [ ! -L "$victim" ]; then verdict="LOST (a regular file now)"; fi
       if ! cmp -s "$work/run/target.inf" "$work/run/target.original"; then
         verdict="$verdict, target written"
         target_written=$((target_written + 1))
       fi ;;
  esac
  # Where the change went: left as the other program made it, or (made before the read or after
  # the replacement) in or after the rewrite.
  if [ "$during" != missed ]; then
    if head -c 12 "$victim" 2>/dev/null | grep -aq '^; Rewrite by'; then verdict="$verdict, file rewritten"
    else verdict="$verdict, file not rewritten"; fi
  fi
  [ "$during" = yes ] && lost_during=$((lost_during + 1))
  case $verdict in LOST*) lost=$((lost + 1)) ;; esac
  statuses["$status"]=$(( ${statuses["$status"]:-0} + 1 ))
  echo "lost try $try ($what): during the run: $during; change $verdict; exit $status; $reason"
done
rm -rf "$work/run"

echo
echo "outside: outdir/zz.inf changed in $outside_changed of $runs runs ($outside_during moved while the CLI ran)"
echo "lost: a change lost in $lost of $tries tries ($lost_during acted while the CLI ran); link target written in $target_written"
for s in "${!statuses[@]}"; do echo "exit status $s: ${statuses[$s]} runs"; done
