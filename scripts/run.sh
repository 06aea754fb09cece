#!/usr/bin/env bash
# The program's main job on a demo package: installs what is missing, builds tessaly-cli, sets
# up a temporary folder with a copy of the program and the three data files beside it and a
# small driver package, rewrites the package and shows what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target tessaly-cli

work=$(mktemp -d)
mkdir -p "$work/program" "$work/package/Display"
cp build/native/cli/tessaly-cli "$work/program/"
cp demo/mfg.dat demo/CRS.dat demo/Strings.dat "$work/program/"
cp demo/display.inf "$work/package/Display/DISPLAY.INF"

echo "Rewriting $work/package"
"$work/program/tessaly-cli" "$work/package"
echo
echo "What changed in Display/DISPLAY.INF (now display.inf):"
diff -u --strip-trailing-cr "$root/demo/display.inf" "$work/package/Display/display.inf" || true
echo
echo "A second run changes nothing more:"
cp "$work/package/Display/display.inf" "$work/first-run.inf"
"$work/program/tessaly-cli" "$work/package"
cmp "$work/first-run.inf" "$work/package/Display/display.inf" && echo "identical"
echo "Demo folder: $work"

# Then the dialog program itself under Wine: on this display, or on a private Xvfb with
# screenshots saved when there is none. TESSALY_RUN_CLI_ONLY=1 skips it.
if [ "${TESSALY_RUN_CLI_ONLY:-0}" != 1 ]; then
  echo
  echo "==== the dialog program under Wine ===="
  "$root/scripts/run-gui.sh" || echo "The dialog program could not be shown (the command-line demo above stands)."
fi
