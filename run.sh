#!/usr/bin/env bash
# Builds Lumora (Release) and starts it on a study; see --help.
set -euo pipefail
repo="$(cd "$(dirname "$0")" && pwd)"

usage() {
  cat <<'USAGE'
Usage: ./run.sh [--screen=NAME] [--report] [study-folder [image-root]]
       ./run.sh image-root image-root
       ./run.sh --help

Installs the Debian packages the build needs (scripts/deps.sh, asks for sudo when it must install something),
builds Lumora in Release (-O3) in build/release, and starts it.

  study-folder   a study folder, or a file that the image root's study list shows as a row of its own (a .dcm
                 image, a raw CT file), that Lumora opens once its main window is shown, as a click on its row
                 opens it. A path that the study list does not hold is refused with one message that says why and
                 what to do instead: name another path, let the image root be scanned again (Tools > Setup >
                 Rescan) for a study the list has not shown yet, or bring a study that lies in no image root in
                 with Tools > Import Study.
  image-root     the image root folder (the folder that holds the studies). When given, Lumora stores it in your
                 profile as its "Image Root Folder" for this and later starts.

  ./run.sh image-root image-root
                 starts on that image root without opening a study: the window shows the root's study list and no
                 message, also on a new, empty root (after Setup changed the image root, for one), which
                 Tools > Import Study then fills.

With no arguments, run.sh makes a demo image root once, holding a phantom study written by tools/make-study and
listed in the root's study list, in
  ${XDG_DATA_HOME:-~/.local/share}/VexaLumora/demo
and opens that study (the "Loading..." window shows it arriving; then the status strip names the patient and the
folder). The demo root also holds a second patient, the skull phantom (make-study --anatomy skull: the head with its
cranium on a neck), which --screen=ceph and --screen=tmj open instead; later runs reuse both while they were made by the same phantom (the demo record keeps a version of the
phantom's sources; a changed phantom makes the demo again). The demo run keeps its settings in a profile folder of its own beside the
demo root (demo/profile), so your own "Image Root Folder" is never replaced by the demo's.

  --screen=NAME     passed on to Lumora: once the study is ready for the screen NAME (for example "implant"), it
                    opens that screen as the screen command does; without a display the screenshot waits for that
                    screen's first paint. Lumora names the screens it knows when NAME is none of them.
                    "--screen=2d" without a study opens the demo's panoramic image in the 2D window; a .dcm file
                    given as the study (a 2D image of the root's study list) opens in the 2D window as well.
  --report          passed on to Lumora: once the study (and the screen of --screen=) is shown, it opens the report
                    designer with a new report (Create Report, then the launcher's Create New Report; the Fields dialog is
                    confirmed with its defaults); the screenshot waits for the designer's first page.

Lumora is started with --no-install: a development run from the build folder neither offers to install itself
(no question, no copy, no desktop entry) nor hands over to a newer program found in the image root.

With no display (neither DISPLAY nor WAYLAND_DISPLAY set), Lumora runs under a virtual X server
(xvfb-run, 1280x1024x24) with --screenshot=FILE: once its main window is shown it saves a picture of the screen to
FILE (in build/screenshots), says where, and closes. run.sh then reports the file and Lumora's exit code, and gives
up after VEXA_RUN_TIME_LIMIT seconds (default 180).

When Lumora ends to be restarted (a change made in its Setup, such as another image root, takes effect at its next
start; exit code 255), run.sh says so and how to start it on that image root.

With VEXA_RUN_BUILD_DIR set to a build folder that holds Lumora and tools/make-study already (any configuration,
for example the test run's build/debug), run.sh starts those and neither installs nor builds anything.
USAGE
}

lumora_opts=()
skull_screen=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --screen=*) lumora_opts+=("$1"); case "${1#--screen=}" in ceph|tmj) skull_screen=1 ;; esac; shift ;;
    --report) lumora_opts+=("$1"); shift ;;
    -*) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -gt 2 ]; then
  echo "run.sh: at most two arguments (study folder, image root)" >&2
  usage >&2
  exit 2
fi

step() { echo "==> $*"; }

# The user's study and root, checked before the build and made absolute.
user_args=()
if [ $# -ge 1 ]; then
  if [ ! -e "$1" ]; then
    echo "run.sh: no such study folder or file: $1" >&2
    exit 2
  fi
  if [ $# -eq 2 ] && [ ! -d "$2" ]; then
    echo "run.sh: no such image root folder: $2" >&2
    exit 2
  fi
  # Made absolute as named, as Lumora itself makes them: a link on the way (an image root that is a link to a share,
  # a folder of the root that someone moved and left a link for) is kept, so that the study stays one of its root's.
  for a in "$@"; do user_args+=("$(realpath -s -- "$a")"); done
fi

cd "$repo"
BUILD_DIR=build/release
TIME_LIMIT="${VEXA_RUN_TIME_LIMIT:-180}"

if [ -n "${VEXA_RUN_BUILD_DIR:-}" ]; then
  # A build folder made already (the test run's, for one): its Lumora and make-study, as they are.
  BUILD_DIR="$(realpath -- "$VEXA_RUN_BUILD_DIR")"
  for program in Lumora tools/make-study; do
    if [ ! -x "$BUILD_DIR/$program" ]; then
      echo "run.sh: VEXA_RUN_BUILD_DIR=$VEXA_RUN_BUILD_DIR holds no $program" >&2
      exit 1
    fi
  done
  step "Using Lumora and make-study as built in $BUILD_DIR"
else
  step "Checking the Debian packages the build needs (scripts/deps.sh)"
  ./scripts/deps.sh
  # A first build (about 400 files, no compiler cache) measured 322 s on 2 free cores and 130 s with 6 jobs on 8
  # cores; a user on an 8-core machine busy with other builds waited 28 minutes.
  step "Building Lumora and make-study in Release (-O3) in $BUILD_DIR: a first build takes about 6 minutes with 2 free cores, 2 to 3 with 8, and several times that while other work loads the machine; later builds redo only what changed"
  mkdir -p "$BUILD_DIR"
  build_log="$BUILD_DIR/run-build.log"
  # ninja's status lines show the progress; the whole output goes to the log.
  if ! { cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_SANITIZE=OFF -DVEXA_BUILD_TESTS=OFF &&
         NINJA_STATUS="[%f/%t] " cmake --build "$BUILD_DIR" --target Lumora make-study; } 2>&1 |
       ./scripts/build-progress.sh "$build_log"; then
    tail -n 40 "$build_log" >&2
    echo "run.sh: the build failed; the whole output is in $build_log" >&2
    exit 1
  fi
  BUILD_DIR="$PWD/$BUILD_DIR"
fi
LUMORA="$BUILD_DIR/Lumora"
MAKE_STUDY="$BUILD_DIR/tools/make-study"

args=()
demo=""
if [ $# -eq 0 ]; then
  demo="${XDG_DATA_HOME:-$HOME/.local/share}/VexaLumora/demo"
  root="$demo/ImageRoot"
  record="$demo/study-folder.txt"
  skull_record="$demo/skull-folder.txt"
  version_record="$demo/demo-version.txt"
  # The demo's version: a digest of the phantom's sources, so that a changed phantom makes the demo again.
  demo_version="$(cat tools/make-study/*.cpp tools/studygen/*.cpp tools/studygen/*.h | sha256sum | cut -c1-16)"
  study=""
  if [ -f "$record" ]; then study="$(cat "$record")"; fi
  skull=""
  if [ -f "$skull_record" ]; then skull="$(cat "$skull_record")"; fi
  made_version=""
  if [ -f "$version_record" ]; then made_version="$(cat "$version_record")"; fi
  # The demo study is listed in the root's study list snapshot, through which Lumora finds the study it is given.
  if [ -n "$study" ] && [ -d "$study" ] && [ -n "$skull" ] && [ -d "$skull" ] &&
     [ -f "$root/(ServerStatus)/QuickDB7.bin" ] &&
     [ "$made_version" = "$demo_version" ]; then
    step "Reusing the demo study $study"
  else
    if [ -d "$root" ]; then
      step "The phantom changed since the demo was made: making it again"
      rm -rf -- "$root"
    fi
    step "Making the demo image root $root with a phantom study (tools/make-study: about 10 seconds on a free machine, up to a few minutes on a busy one)"
    mkdir -p "$root"
    study="$("$MAKE_STUDY" --list --pan --raw-frames 10 --name "DEMO^PHANTOM" --patient-id DEMO0001 "$root")"
    skull="$("$MAKE_STUDY" --list --anatomy skull --name "DEMO^SKULL" --patient-id DEMO0002 "$root")"
    printf '%s\n' "$study" > "$record"
    printf '%s\n' "$skull" > "$skull_record"
    printf '%s\n' "$demo_version" > "$version_record"
    step "Demo study written to $study"
  fi
  mkdir -p "$demo/profile"
  export XDG_CONFIG_HOME="$demo/profile"
  step "Using the demo's own profile folder $XDG_CONFIG_HOME"
  # The Ceph and TMJ screens show the skull study; every other run the jaw study.
  if [ "$skull_screen" = 1 ]; then study="$skull"; fi
  args=("$study" "$root")
  # The 2D window shows the demo's panoramic image, which lies in a series folder beside the study's.
  for o in "${lumora_opts[@]}"; do
    if [ "$o" = "--screen=2d" ]; then
      pan="$(find "$(dirname "$study")" -maxdepth 2 -name PAN.dcm | head -n 1)"
      if [ -z "$pan" ]; then
        echo "run.sh: the demo has no panoramic image (PAN.dcm) below $(dirname "$study")" >&2
        exit 1
      fi
      args=("$pan" "$root")
    fi
  done
else
  args=("${user_args[@]}")
fi

# Lumora's standard error goes on to the terminal and into a file as well: when it ends to be started again (a Setup
# change, such as another image root, takes effect at the next start) it says so there, with the image root of the
# next start.
lumora_tmp="$(mktemp -d "${TMPDIR:-/tmp}/lumora-run.XXXXXX")"
trap 'rm -rf -- "$lumora_tmp"' EXIT
lumora_err="$lumora_tmp/stderr.txt"
# Runs the command with its standard error copied into $lumora_err; its exit code in rc.
run_lumora() {
  mkfifo "$lumora_tmp/stderr"
  tee "$lumora_err" <"$lumora_tmp/stderr" >&2 &
  local tee_pid=$!
  rc=0
  "$@" 2>"$lumora_tmp/stderr" || rc=$?
  # Until the copy is complete; a program that Lumora started and that holds its standard error open is not waited
  # for beyond a few seconds.
  local tenths=0
  while kill -0 "$tee_pid" 2>/dev/null && [ "$tenths" -lt 30 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  rm -f -- "$lumora_tmp/stderr"
}
started_root=""
if [ "${#args[@]}" -ge 2 ]; then started_root="${args[1]}"; fi

# After Lumora's end with code 255: when it ended to be restarted, says so and how to start it on its new image root,
# and succeeds; otherwise fails (a plain exit code 255).
told_restart() {
  [ "$rc" -eq 255 ] && grep -q '^Lumora: ends to be restarted: ' "$lumora_err" || return 1
  local root
  root="$(sed -n 's/^Lumora: image root: //p' "$lumora_err" | tail -n 1)"
  step "Lumora ended to be restarted: a change made in its Setup takes effect at its next start (exit code 255)"
  local changed=0
  if [ -n "$root" ] && [ "$root" != "$started_root" ]; then
    changed=1
    step "Its Setup changed the image root to $root"
  fi
  # The root as the shell takes it back (a blank or a quote in its name).
  local quoted
  quoted="$(printf '%q' "$root")"
  local start_on="./run.sh $quoted $quoted (its study list, no study opened; an empty root is filled through"
  local start_on_tail="    Tools > Import Study), or ./run.sh <a study folder below it> $quoted"
  if [ -n "$demo" ]; then
    echo "    The demo run keeps its own profile and sets the demo's image root at every start: ./run.sh without"
    echo "    arguments opens the demo again."
    if [ "$changed" = 1 ]; then
      echo "    To start on $root with your own profile: $start_on"
      echo "$start_on_tail"
    fi
  elif [ -n "$root" ]; then
    echo "    To start on $root: $start_on"
    echo "$start_on_tail"
  fi
  return 0
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  step "Starting Lumora --no-install ${lumora_opts[*]} ${args[*]}"
  run_lumora "$LUMORA" --no-install "${lumora_opts[@]}" "${args[@]}"
  told_restart || step "Lumora exited with code $rc"
  exit "$rc"
fi

shot="$PWD/build/screenshots/lumora-$(date +%Y%m%d-%H%M%S).png"
mkdir -p "$(dirname "$shot")"
step "No display: starting Lumora under xvfb-run (1280x1024x24); it saves a screenshot and closes (time limit ${TIME_LIMIT} s)"
run_lumora env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
  timeout --kill-after=10 "$TIME_LIMIT" "$LUMORA" --no-install "${lumora_opts[@]}" --screenshot="$shot" "${args[@]}"
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  echo "run.sh: Lumora did not finish within ${TIME_LIMIT} s; gave up (set VEXA_RUN_TIME_LIMIT to wait longer)" >&2
  exit 1
fi
if [ -f "$shot" ]; then
  step "Screenshot: $shot"
elif told_restart; then
  exit "$rc"
else
  echo "run.sh: Lumora saved no screenshot" >&2
fi
told_restart || step "Lumora exited with code $rc"
[ -f "$shot" ] || exit 1
exit "$rc"
