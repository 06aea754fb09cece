#!/usr/bin/env bash
# A real INF file converted to UTF-16 (both byte orders) with iconv, rewritten, and converted
# back must give exactly the rewrite of the original: the encoding is the only difference.
set -euo pipefail
cli=$1
original=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program"
cp "$cli" "$work/program/tessaly-cli"
printf '%%NVIDIA_DEV.0200.01%% = nv4_Mobile, PCI\\VEN_10DE&DEV_0200\r\n' > "$work/program/mfg.dat"
printf 'HKR,, Added, %%REG_DWORD%%, 1\r\n' > "$work/program/CRS.dat"
printf 'NVIDIA_DEV.0200.01 = "表示アダプタ 200 (追加)"\r\n' > "$work/program/Strings.dat"

mkdir -p "$work/ansi" "$work/le" "$work/be"
cp "$original" "$work/ansi/display.inf"
{ printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE "$original"; } > "$work/le/display.inf"
{ printf '\xFE\xFF'; iconv -f UTF-8 -t UTF-16BE "$original"; } > "$work/be/display.inf"

"$work/program/tessaly-cli" "$work/ansi" "$work/le" "$work/be" > /dev/null

status=0
for order in le be; do
  mark=$(head -c 2 "$work/$order/display.inf" | od -An -tx1 | tr -d ' ')
  expected=$([ "$order" = le ] && echo fffe || echo feff)
  if [ "$mark" != "$expected" ]; then
    echo "FAIL: $order: the byte-order mark is $mark, not $expected"; status=1
  fi
  tail -c +3 "$work/$order/display.inf" | iconv -f "UTF-16${order^^}" -t UTF-8 > "$work/$order.back"
  if cmp "$work/ansi/display.inf" "$work/$order.back"; then
    echo "ok: UTF-16${order^^} rewrite equals the original's rewrite"
  else
    diff <(od -c "$work/ansi/display.inf") <(od -c "$work/$order.back") | head -20
    status=1
  fi
done
grep -q 'Version 0.00' "$work/ansi/display.inf" || { echo "FAIL: the original was not rewritten"; status=1; }
exit $status
