#!/usr/bin/env bash
# The scripted run: drives the real Lumora (the Release build that run.sh makes, or the build of VEXA_RUN_BUILD_DIR,
# which run.sh then uses as well) on a virtual X display with
# synthetic mouse and keyboard input, as a new user would, and checks what it kept.
#
#   1. ./run.sh makes the demo study and its screenshot (the first start of a fresh profile).
#   2. First session: open the demo study, switch the panoramic method to "Automatic Arch Detection" through the
#      Preview's menu, drag a control point of the arch, save the work-up, open the Implant screen, draw a distance
#      in a cross-section, mark two canal points, try to leave while marking (the screen must stay), cancel the
#      marking, leave, exit and save.
#   3. Second session: start again, open the saved work-up: the moved point is where it was dropped; the work-up's
#      files hold the moved point and the distance, and the Preview's window/level is as it was (the profile holds no
#      changed Preview pair).
#   4. ./run.sh with the saved work-up in the demo study, and while another user's Lumora runs (when this script runs
#      as root and can start a program as "nobody"): each gives its screenshot within 30 s.
#
# Every run has its own HOME, data, profile and runtime folders below a temporary folder, removed at the end (kept with
# --keep, for looking at the screenshots). Needs Xvfb, xdotool and ImageMagick's import; without them it says so and
# exits with 77 (the tests count that as skipped). The positions below are those of the 1280x1024 screen.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
keep=0
[ "${1:-}" = "--keep" ] && keep=1

for tool in Xvfb xdotool import xvfb-run; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "scripted-run: skipped: $tool is not installed (scripts/debian-packages.txt lists it)"
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vexa-scripted-run.XXXXXX")"
chmod 755 "$work"
xvfb_pid=""
lumora_pid=""
other_pid=""
# The processes started below `pid` (itself included), deepest first.
tree_of() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do tree_of "$child"; done
  echo "$1"
}
stop_tree() {
  local p
  for p in $(tree_of "$1"); do kill "$p" 2>/dev/null || true; done
}
cleanup() {
  [ -n "$lumora_pid" ] && kill "$lumora_pid" 2>/dev/null || true
  [ -n "$other_pid" ] && stop_tree "$other_pid"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "scripted-run: kept $work"; else rm -rf -- "$work"; fi
}
trap cleanup EXIT

step() { echo "==> $*"; }
fail() {
  echo "scripted-run: FAILED: $*" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null && echo "scripted-run: screen at the failure: $work/failure.png" >&2
  keep=1
  exit 1
}

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY

# A screenshot run of run.sh that must give its picture within `limit` seconds.
run_sh_within() {
  local limit="$1" what="$2" log="$work/run-sh-$3.log"
  local start=$SECONDS
  if ! VEXA_RUN_TIME_LIMIT="$limit" "$repo/run.sh" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "run.sh $what ended in failure (log: $log)"
  fi
  grep -q '^==> Screenshot: ' "$log" || { tail -n 20 "$log" >&2; fail "run.sh $what saved no screenshot"; }
  echo "    $what: screenshot after $((SECONDS - start)) s in all (Lumora's limit ${limit} s)"
}

step "run.sh: build, demo study and the first screenshot"
run_sh_within 180 "first start" first
# The programs: those of VEXA_RUN_BUILD_DIR when it is set (the test run's own build), else run.sh's Release build.
build="${VEXA_RUN_BUILD_DIR:-$repo/build/release}"
LUMORA="$(realpath -- "$build/Lumora")"
demo="$XDG_DATA_HOME/VexaLumora/demo"
root="$demo/ImageRoot"
study="$(cat "$demo/study-folder.txt")"
profile="$demo/profile"
step "Building the probe of saved work-ups (tools/workup-probe)"
cmake --build "$build" --target workup-probe >"$work/probe-build.log" 2>&1 ||
  { tail -n 20 "$work/probe-build.log" >&2; fail "the probe did not build"; }
PROBE="$build/tools/workup-probe"

# The virtual display, on a free number.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

shot_n=0
shot() {
  shot_n=$((shot_n + 1))
  last_shot="$work/shot-$(printf %02d $shot_n)-$1.png"
  import -window root "$last_shot"
}
# Waits (at most `seconds`) for a window whose name matches; prints its id.
wait_window() {
  local pattern="$1" seconds="$2" id=""
  for _ in $(seq $((seconds * 5))); do
    id="$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
window_gone() {
  local pattern="$1" seconds="$2"
  for _ in $(seq $((seconds * 5))); do
    xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}
# Waits until at least `percent` of a screen rectangle is lit.
wait_lit() {
  local what="$1" x="$2" y="$3" w="$4" h="$5" percent="$6" seconds="$7"
  for _ in $(seq "$seconds"); do
    shot "$what"
    [ "$("$PROBE" lit "$last_shot" "$x" "$y" "$w" "$h")" -ge "$percent" ] && return 0
    sleep 1
  done
  fail "$what: the screen did not show it within $seconds s"
}
# The arch's control points in the Preview's axial pane, "x y" a line.
axial_dots() { "$PROBE" dots "$1" 966 656 310 310; }
wait_dots() {
  local what="$1" seconds="$2"
  for _ in $(seq "$seconds"); do
    shot "$what"
    [ "$(axial_dots "$last_shot" | wc -l)" -ge 5 ] && return 0
    sleep 1
  done
  fail "$what: no control points shown within $seconds s"
}
click() { xdotool mousemove "$1" "$2" click "${3:-1}"; sleep 0.4; }
menu_item() { click "$1" "$2"; sleep 0.4; click "$3" "$4"; }
drag() {
  local x0="$1" y0="$2" x1="$3" y1="$4" i
  xdotool mousemove "$x0" "$y0" mousedown 1
  for i in $(seq 1 10); do
    xdotool mousemove $((x0 + (x1 - x0) * i / 10)) $((y0 + (y1 - y0) * i / 10))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.5
}
start_lumora() {
  XDG_CONFIG_HOME="$profile" "$LUMORA" --no-install "$study" "$root" >"$work/lumora-$1.out" 2>"$work/lumora-$1.err" &
  lumora_pid=$!
  wait_window '^VexaLumora$' 60 >/dev/null || fail "session $1: the main window did not open"
}
# Exits through File > Exit; `answer` is what the question about saving gets: "save" or "discard".
exit_lumora() {
  local answer="$1" session="$2" box picker
  menu_item 14 9 40 31
  if box="$(wait_window '^VexaLumora Warning$' 5)"; then
    if [ "$answer" = save ]; then
      xdotool key Return
      picker="$(wait_window '^Select a Workup$' 10)" || fail "session $session: no work-up picker for the save"
      # The saved work-up is the first row: saved into again under its name.
      xdotool mousemove 460 377 click --repeat 2 --delay 80 1
      wait_window '^Workup 1$' 10 >/dev/null || fail "session $session: the work-up's name was not asked"
      xdotool key Return
    else
      xdotool mousemove --window "$box" 362 63 click 1
    fi
  fi
  for _ in $(seq 150); do kill -0 "$lumora_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$lumora_pid" 2>/dev/null && fail "session $session: Lumora did not exit"
  local rc=0
  wait "$lumora_pid" || rc=$?
  lumora_pid=""
  [ "$rc" -eq 0 ] || fail "session $session: Lumora exited with code $rc"
}

step "First session: arch edit, work-up save, Implant screen"
start_lumora 1
wait_lit "study-shown" 430 40 850 590 20 90
sleep 2
# Preview's panoramic menu > "Select Panoramic Method" (the sixth item) > "Automatic Arch Detection" > OK.
click 850 500 3
xdotool key Down Down Down Down Down Down Return
dialog="$(wait_window '^Panoramic Method$' 10)" || fail "the panoramic method dialog did not open"
xdotool mousemove --window "$dialog" 96 65 click 1
sleep 0.3
xdotool mousemove --window "$dialog" 258 167 click 1
wait_dots "automatic-arch" 90
before="$last_shot"
# The arch's left end: the control point farthest left.
read -r px py < <(axial_dots "$before" | sort -n -k1 | head -n 1)
tx=$((px + 20)) ty=$((py - 20))
echo "    dragging the control point at ($px, $py) to ($tx, $ty)"
drag "$px" "$py" "$tx" "$ty"
sleep 2
shot "dragged"
axial_dots "$last_shot" | awk -v x="$tx" -v y="$ty" '($1-x)^2+($2-y)^2<=16{f=1} END{exit !f}' ||
  fail "the dragged point is not where it was dropped"

# "Save This Workup" (the seventh item), a new work-up named "scripted".
click 850 560 3
xdotool key Down Down Down Down Down Down Down Return
wait_window '^Select a Workup$' 10 >/dev/null || fail "no work-up picker for Save This Workup"
xdotool key Return
wait_window '^New Workup' 10 >/dev/null || fail "no name asked for the new work-up"
xdotool type --delay 20 scripted
xdotool key Return
window_gone '^Select a Workup$' 10 || fail "the work-up picker stayed open"
# The saved work-up (Workup000 is the study's working copy, which carries the name too).
workup="$(grep -l scripted "$study"/LoadStatus/Workup*/WUInfo.bin 2>/dev/null | grep -v /Workup000/ | head -n 1 || true)"
[ -n "$workup" ] || fail "no saved work-up named scripted in $study/LoadStatus"
workup="$(dirname "$workup")"
echo "    saved as $workup"

# Screen > Implant Screen.
menu_item 108 9 160 57
wait_lit "implant-screen" 430 500 840 440 30 60
sleep 2
# A cross-section's menu > "Distance", then a distance drawn in that section.
click 700 640 3
xdotool key Down Down Return
sleep 0.5
drag 640 560 700 680
# The panoramic pane's menu > "Estimate Nerve Canal", two canal points marked in two sections (right button).
click 800 150 3
click 893 345
wait_window 'foramina' 10 >/dev/null || fail "the nerve-canal instructions did not open"
click 841 606 3
click 1008 606 3
# Leaving while marking is refused: the Screen menu opens with its screens greyed (the instructions blink), and a
# click on "Preview Screen" leaves nothing.
menu_item 108 9 160 32
xdotool key Escape
sleep 1
wait_window 'foramina' 2 >/dev/null || fail "leaving while marking closed the instructions"
shot "leave-while-marking"
[ "$("$PROBE" lit "$last_shot" 430 500 840 440)" -ge 30 ] || fail "leaving while marking left the Implant screen"
instructions="$(wait_window 'foramina' 2)"
xdotool mousemove --window "$instructions" 288 214 click 1
window_gone 'foramina' 5 || fail "Cancel did not end the marking"
# Screen > Preview Screen, then exit with the work-up saved.
menu_item 108 9 160 32
wait_dots "back-to-preview" 30
exit_lumora save 1
"$PROBE" distances "$workup" >"$work/distances-1" || fail "the saved work-up's Implant status cannot be read"

step "Second session: the work-up opened again"
start_lumora 2
wait_window '^Select a Workup$' 60 >/dev/null || fail "the saved work-up was not offered"
xdotool mousemove 460 377 click --repeat 2 --delay 80 1
wait_dots "workup-reopened" 90
axial_dots "$last_shot" >"$work/dots-2"
awk -v x="$tx" -v y="$ty" '($1-x)^2+($2-y)^2<=16{f=1} END{exit !f}' "$work/dots-2" ||
  fail "the reopened work-up lacks the moved control point at ($tx, $ty)"
awk -v x="$px" -v y="$py" '($1-x)^2+($2-y)^2<=4{f=1} END{exit f}' "$work/dots-2" ||
  fail "the reopened work-up shows the control point at its old place ($px, $py)"
exit_lumora discard 2

step "Checking the saved work-up and the profile"
"$PROBE" points "$workup" >"$work/points" || fail "the saved work-up's Contours.bin cannot be read"
distances="$("$PROBE" distances "$workup")" || fail "the saved work-up's Implant status cannot be read"
[ "$distances" -ge 1 ] || fail "the saved work-up holds no cross-section distance"
echo "    $(wc -l <"$work/points") control points, $distances cross-section distance(s)"
changed="$(XDG_CONFIG_HOME="$profile" "$PROBE" preview-wl)" || fail "the profile cannot be read"
[ -z "$changed" ] || fail "the Preview's window/level changed: $changed"
unset DISPLAY

step "run.sh with a saved work-up in the demo study"
run_sh_within 30 "with a saved work-up" workup

# Another user can start this checkout's program only when every folder above it lets others through.
other_can_run() {
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups test -x "$LUMORA" 2>/dev/null
}
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1 && other_can_run; then
  step "run.sh while another user's Lumora runs"
  other="$work/other"
  mkdir -p "$other/run"
  chmod 700 "$other/run"
  chown -R nobody "$other"
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env -u DISPLAY HOME="$other" XDG_CONFIG_HOME="$other/.config" XDG_DATA_HOME="$other/.local/share" \
    XDG_CACHE_HOME="$other/.cache" XDG_RUNTIME_DIR="$other/run" TMPDIR="$other" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$LUMORA" --no-install >"$work/other.log" 2>&1 &
  other_pid=$!
  other_lumora=""
  for _ in $(seq 150); do
    for p in $(tree_of "$other_pid"); do
      [ "$(readlink "/proc/$p/exe" 2>/dev/null || true)" = "$LUMORA" ] && other_lumora="$p"
    done
    [ -n "$other_lumora" ] && break
    sleep 0.2
  done
  [ -n "$other_lumora" ] || fail "the other user's Lumora did not start (log: $work/other.log)"
  sleep 3
  kill -0 "$other_lumora" 2>/dev/null || fail "the other user's Lumora ended early (log: $work/other.log)"
  run_sh_within 30 "beside another user's Lumora" other
  stop_tree "$other_pid"
  other_pid=""
else
  echo "    (the run beside another user's Lumora needs root, setpriv and a checkout other users can reach: not checked here)"
fi

step "Scripted run passed"
