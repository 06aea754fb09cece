#!/usr/bin/env bash
# Compares two builds of tessaly-cli over the same inputs: for each input folder, each rule
# option and each output form, a fresh copy of the input is rewritten by each build, and the
# trees (every file's bytes and name) and what the program printed (standard output, standard
# error, exit status, with each build's own folder named BIN_DIR) must be identical.
#
#   bench/compare_builds.sh OLD_BIN_DIR NEW_BIN_DIR INPUT_FOLDER... [-- OPTION_SET...]
#
# A BIN_DIR holds tessaly-cli and the data files it reads from its own folder. Each OPTION_SET
# is one argument of space-separated options (default: "" and "--models").
set -euo pipefail
old=$(realpath "$1"); new=$(realpath "$2"); shift 2
inputs=()
while [[ $# -gt 0 && $1 != -- ]]; do inputs+=("$(realpath "$1")"); shift; done
[[ ${1:-} == -- ]] && shift
if [[ $# -gt 0 ]]; then sets=("$@"); else sets=("" "--models"); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differences=0
run() {  # run BIN OPTIONS INPUT FORM -> $work/result.BIN
  local bin=$1 options=$2 input=$3 form=$4 out=$work/result.$5
  rm -rf "$work/pkg"; cp -a "$input" "$work/pkg"
  # shellcheck disable=SC2086
  (cd "$work" && "$bin/tessaly-cli" $options $form pkg >"$out.stdout" 2>"$out.stderr"; echo $? >"$out.status") || true
  # The two builds sit in different folders: where the output names a data file, its folder is
  # the build's own.
  sed -i "s|$bin/|BIN_DIR/|g" "$out.stdout" "$out.stderr"
  (cd "$work/pkg" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$out.tree"
}
for input in "${inputs[@]}"; do
  for options in "${sets[@]}"; do
    for form in "" "--verbose" "--json" "--dry-run --verbose"; do
      run "$old" "$options" "$input" "$form" old
      run "$new" "$options" "$input" "$form" new
      label="$(basename "$input") [${options:-default}] [${form:-plain}]"
      same=1
      for part in stdout stderr status tree; do
        if ! cmp -s "$work/result.old.$part" "$work/result.new.$part"; then
          same=0
          echo "DIFFERENT $label: $part"
          diff "$work/result.old.$part" "$work/result.new.$part" | head -20 || true
        fi
      done
      [[ $same == 1 ]] && echo "same      $label" || differences=$((differences + 1))
    done
  done
done
echo "$differences difference(s)"
[[ $differences == 0 ]]
