#!/usr/bin/env bash
# The --json output read by another JSON reader (Python's): every line one object, paths with
# quotes, backslashes, control characters and Japanese text coming back as text, and bytes that
# are no UTF-8 coming back as themselves.
set -euo pipefail
cli=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program"
cp "$cli" "$work/program/tessaly-cli"
printf 'M1\n' > "$work/program/mfg.dat"
printf 'S1\n' > "$work/program/Strings.dat"

odd=$'q"b\\s\tt\x01\n表'
mkdir -p "$work/$odd/sub" "$work/bad/m.inf"
printf '; x\n[NVIDIA.Mfg]\n640x480 \n' > "$work/$odd/a.inf"
printf '; y\n' > "$work/$odd/sub/"$'\xff'".inf"
printf '; z\n' > "$work/bad/a.inf"

set +e
"$work/program/tessaly-cli" --json "$work/$odd" "$work/bad" "$work/missing" > "$work/out" 2> "$work/err"
status=$?
set -e
[ $status -eq 1 ] || { echo "FAIL: exit status $status, not 1"; exit 1; }

python3 - "$work" "$odd" <<'PY'
import json, os, sys
work, odd = sys.argv[1], sys.argv[2]
lines = open(work + "/out", encoding="utf-8").read().split("\n")
assert lines[-1] == "", "the output does not end with a line end"
jobs = [json.loads(line) for line in lines[:-1]]
assert [j["result"] for j in jobs] == ["completed", "failed", "not_a_folder"], jobs
first = jobs[0]
assert first["folder"] == work + "/" + odd, first["folder"]
assert first["absent_data_files"] == ["CRS.dat"], first
# A byte that is no UTF-8 comes as the lone surrogate U+DC00 + byte: os.fsencode gives the name's
# bytes back, so the paths name the files on disk.
assert [f["path"] for f in first["files"]] == [work + "/" + odd + "/a.inf", work + "/" + odd + "/sub/\udcff.inf"], first["files"]
assert os.fsencode(first["files"][1]["path"]).endswith(b"/sub/\xff.inf"), first["files"][1]
assert all(os.path.isfile(os.fsencode(f["path"])) for f in first["files"]), first["files"]
assert first["files"][0]["received"] == ["mfg.dat", "mode 1400x1050"], first["files"][0]
assert jobs[1]["failure"]["entry"] == "inf_file" and jobs[1]["failure"]["path"] == work + "/bad/m.inf", jobs[1]
print("ok: %d objects read back" % len(jobs))
PY
