#!/usr/bin/env bash
# Opens the dialog program under Wine: builds the 64-bit TESSALY.exe, puts a copy of it with
# the three demo data files into a temporary folder beside a small driver package, and starts it.
#
#   scripts/run-gui.sh                 with DISPLAY set: the window opens on that display; drop
#                                      the package folder on it (or use Open), then Exit
#   scripts/run-gui.sh                 without DISPLAY: on a private Xvfb, saving screenshots of
#                                      the main window and the About box into the demo folder
#   scripts/run-gui.sh --shots DIR     the same screenshots into DIR (docs/ keeps them)
#
# BUILD_DIR chooses the build directory (default build/win64, the win64 preset's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

shots=""
if [ "${1:-}" = "--shots" ]; then shots=${2:?--shots needs a folder}; mkdir -p "$shots"; shots=$(cd "$shots" && pwd); fi
build=${BUILD_DIR:-build/win64}
case "$build" in /*) ;; *) build=$root/$build ;; esac

cmake --preset win64 -B "$build" >/dev/null
cmake --build "$build" --target TESSALY
# The X drag source of the tests drops the package in the screenshot run (when tests are built).
cmake --build "$build" --target tessaly_xdnd_drop >/dev/null 2>&1 || true

work=$(mktemp -d)
mkdir -p "$work/program" "$work/package/Display"
cp "$build/shell/TESSALY.exe" "$work/program/"
cp demo/mfg.dat demo/CRS.dat demo/Strings.dat "$work/program/"
cp demo/display.inf "$work/package/Display/DISPLAY.INF"
echo "Program folder: $work/program"
echo "Package to drop: $work/package"

export TESSALY_BUILD_DIR=$build

# The rewritten INF file. Windows lowers its name to display.inf; Wine keeps DISPLAY.INF, as
# there a rename to another case of a file's own name reports success and changes nothing.
# Either is the job done; anything else (neither, or both) is not.
show_changes() {
  local folder=$work/package/Display inf
  if [ -f "$folder/display.inf" ] && [ ! -f "$folder/DISPLAY.INF" ]; then
    inf=$folder/display.inf
  elif [ -f "$folder/DISPLAY.INF" ] && [ ! -f "$folder/display.inf" ]; then
    inf=$folder/DISPLAY.INF
  else
    echo "The package holds no single rewritten display.inf:" >&2
    ls -l "$folder" >&2
    return 1
  fi
  echo "What changed in the package (Display/$(basename "$inf")):"
  # diff says 1 when the files differ, as they should.
  diff -u --strip-trailing-cr "$root/demo/display.inf" "$inf" || [ $? -eq 1 ]
}

if [ -n "${DISPLAY:-}" ] && [ -z "$shots" ]; then
  (cd "$work/program" && "$root/scripts/wine-run" TESSALY.exe)
  echo
  show_changes || echo "(the package was not rewritten)"
  exit 0
fi

# No display (or screenshots asked for): a private Xvfb and Wine prefix, ended afterwards.
gui_run=$root/tests/support/gui-run
export DISPLAY
DISPLAY=$("$gui_run" --start)
trap '"$gui_run" --stop' EXIT
[ -n "$shots" ] || shots=$work

(cd "$work/program" && "$gui_run" TESSALY.exe) &
program=$!

window_of() {  # the X window whose name starts with $1
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  echo "no window named $1" >&2
  return 1
}

shoot() {  # the window $1 (with its frame, which Wine draws itself) into $2
  local geometry
  sleep 1
  geometry=$(xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print w "x" h "+" x "+" y}')
  import -window root -crop "$geometry" +repage "$2"
  echo "Screenshot: $2"
}

main=$(window_of "TESSALY Ver")
shoot "$main" "$shots/main-window.png"

# The About box through the system menu: Alt+Space, up to its last item, Enter.
xdotool key --clearmodifiers alt+space
sleep 0.5
xdotool key Up Return
about=$(window_of "$(printf '\xe3\x83\x90\xe3\x83\xbc\xe3\x82\xb8\xe3\x83\xa7\xe3\x83\xb3')")
shoot "$about" "$shots/about-box.png"

xdotool key Escape
sleep 0.5

# The package dropped on the window, as from a file manager: the completion message.
if [ -x "$build/tests/e2e/xdnd-drop" ]; then
  read -r x y w h < <(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}')
  "$build/tests/e2e/xdnd-drop" "$work/drop-result" "$main" $((x + w / 2)) $((y + h / 2)) "$work/package" || true
  box=$(window_of "TESSALY\$") && shoot "$box" "$shots/completion-message.png"
  xdotool key Return
  sleep 0.5
  show_changes
fi

xdotool key Escape
wait "$program" || true
echo "Demo folder: $work"
