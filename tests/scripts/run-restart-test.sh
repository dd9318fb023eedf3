#!/usr/bin/env bash
# run.sh after Lumora's end, with stand-ins for Lumora and make-study (VEXA_RUN_BUILD_DIR) on a display: a Lumora that
# ends to be restarted after a Setup change is told as such, with how to start on its new image root (the demo run
# and a run on the user's own study); a Lumora that ends with 255 for another reason is still told by its exit code;
# a start on an empty image root named twice reaches Lumora as that, and the usage tells of it; a study reached
# through a link below its root reaches Lumora as named.
# Usage: run-restart-test.sh <path of run.sh>
set -uo pipefail
run_sh="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

build="$dir/build"
mkdir -p "$build/tools" "$dir/home" "$dir/new root" "$dir/own/ImageRoot/P1/20240115/series"
# make-study: a study folder below the image root it is given last, named on standard output.
cat >"$build/tools/make-study" <<'EOF'
#!/usr/bin/env bash
root="${@: -1}"
folder="$root/study-$RANDOM"
mkdir -p "$folder" "$root/(ServerStatus)"
touch "$root/(ServerStatus)/QuickDB7.bin"
echo "$folder"
EOF
# Lumora: says on standard error what the STAND_IN_SAYS lines hold and its arguments, and ends with STAND_IN_CODE.
cat >"$build/Lumora" <<'EOF'
#!/usr/bin/env bash
[ -n "${STAND_IN_SAYS:-}" ] && printf '%s\n' "$STAND_IN_SAYS" >&2
printf 'stand-in argument: %s\n' "$@" >&2
exit "${STAND_IN_CODE:-0}"
EOF
chmod +x "$build/tools/make-study" "$build/Lumora"

restart_lines="Lumora: ends to be restarted: VexaLumora will now exit and needs to be restarted for the changes to take effect.
Lumora: image root: $dir/new root"

# run.sh with the stand-ins; its output (standard output and error) in $out, its exit code in $code.
run() {
  out="$(env -u WAYLAND_DISPLAY HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" XDG_CONFIG_HOME="$dir/home/config" \
    DISPLAY=:stand-in VEXA_RUN_BUILD_DIR="$build" "$run_sh" "$@" 2>&1)"
  code=$?
}

# The demo run: the restart is told, the demo's own profile explained, and the new root given to start on.
STAND_IN_SAYS="$restart_lines" STAND_IN_CODE=255 run
[ "$code" -eq 255 ] || fail "demo restart: run.sh ended with $code"
grep -q '^==> Lumora ended to be restarted: ' <<<"$out" || fail "demo restart not told: $out"
grep -q "^==> Its Setup changed the image root to $dir/new root\$" <<<"$out" || fail "demo: no new root: $out"
grep -q 'run.sh without' <<<"$out" && grep -q 'opens the demo again' <<<"$out" || fail "demo: no word of the demo: $out"
new_root_q="$(printf '%q' "$dir/new root")"
grep -qF "./run.sh $new_root_q $new_root_q (its study list, no study opened" <<<"$out" ||
  fail "demo: no way to start on the new root without a study: $out"
grep -qF "./run.sh <a study folder below it> $new_root_q" <<<"$out" || fail "demo: no way to the new root: $out"
grep -q 'exited with code' <<<"$out" && fail "demo restart told as a bare exit code: $out"
grep -qF "Lumora: image root: $dir/new root" <<<"$out" || fail "Lumora's own lines did not reach the terminal: $out"

# The user's own study and root: the restart is told with the way to the new root, and nothing of the demo.
STAND_IN_SAYS="$restart_lines" STAND_IN_CODE=255 run "$dir/own/ImageRoot/P1/20240115/series" "$dir/own/ImageRoot"
[ "$code" -eq 255 ] || fail "own restart: run.sh ended with $code"
grep -q '^==> Lumora ended to be restarted: ' <<<"$out" || fail "own restart not told: $out"
grep -qF "To start on $dir/new root: ./run.sh $new_root_q $new_root_q (its study list" <<<"$out" || fail "own: no way: $out"
grep -qF "Tools > Import Study), or ./run.sh <a study folder below it> $new_root_q" <<<"$out" ||
  fail "own: no way to a study: $out"
grep -q 'demo' <<<"$out" && fail "own restart speaks of the demo: $out"

# A restart that keeps the image root (another setting changed) names no new root.
STAND_IN_SAYS="${restart_lines%$'\n'*}
Lumora: image root: $dir/own/ImageRoot" STAND_IN_CODE=255 run "$dir/own/ImageRoot/P1/20240115/series" "$dir/own/ImageRoot"
grep -q '^==> Lumora ended to be restarted: ' <<<"$out" || fail "kept root: restart not told: $out"
grep -q 'changed the image root' <<<"$out" && fail "kept root told as changed: $out"
grep -qF "To start on $dir/own/ImageRoot: ./run.sh $dir/own/ImageRoot $dir/own/ImageRoot (its study list" <<<"$out" ||
  fail "kept root: no way to start again: $out"

# A new, empty image root named as the study and as the root: both reach Lumora, made absolute.
mkdir -p "$dir/empty root"
STAND_IN_SAYS="" STAND_IN_CODE=0 run "$dir/empty root" "$dir/empty root"
[ "$code" -eq 0 ] || fail "empty root: run.sh ended with $code: $out"
[ "$(grep -c "^stand-in argument: $dir/empty root\$" <<<"$out")" -eq 2 ] || fail "empty root not passed on twice: $out"
# A study of the root whose day folder someone moved away, leaving a link in its place: it reaches Lumora as named,
# below its root, not where the link leads (Lumora would take that for a study of no image root).
mkdir -p "$dir/moved/20240116/series" "$dir/own/ImageRoot/P2"
ln -s "$dir/moved/20240116" "$dir/own/ImageRoot/P2/20240116"
STAND_IN_SAYS="" STAND_IN_CODE=0 run "$dir/own/ImageRoot/P2/20240116/series" "$dir/own/ImageRoot"
grep -qxF "stand-in argument: $dir/own/ImageRoot/P2/20240116/series" <<<"$out" ||
  fail "a study reached through a link was not passed on as named: $out"
usage="$("$run_sh" --help)"
grep -qF "./run.sh image-root image-root" <<<"$usage" && grep -q "Import Study" <<<"$usage" ||
  fail "the usage does not tell how to start on an image root without a study: $usage"

# 255 for another reason (a second instance, a fatal start-up failure): the exit code, no restart.
STAND_IN_SAYS="Lumora: something else" STAND_IN_CODE=255 run
[ "$code" -eq 255 ] || fail "other 255: run.sh ended with $code"
grep -q '^==> Lumora exited with code 255$' <<<"$out" || fail "other 255 not told by its code: $out"
grep -q 'restarted' <<<"$out" && fail "other 255 told as a restart: $out"

# A normal end.
STAND_IN_SAYS="" STAND_IN_CODE=0 run
[ "$code" -eq 0 ] && grep -q '^==> Lumora exited with code 0$' <<<"$out" || fail "normal end: $code $out"

[ "$failed" -eq 0 ] && echo "run-restart: all cases passed"
exit "$failed"
