#!/usr/bin/env bash
# scripts/test's whole-binary phase on a build folder of three stand-in
# binaries: one that passes and leaves nothing, one that passes but leaves
# a process running in a process group of its own (as the converter's
# supervisor does), and one that does the same and then hangs past the
# limit. The first passes; the other two fail with what they left named,
# and nothing they started is running afterwards.
#   test_runner_check.sh ROOT/scripts/test
set -euo pipefail
runner=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir "$build/bin"
printf '#!/bin/sh\nexit 0\n' >"$build/bin/sorvex_clean_tests"
# set -m puts the background job in a process group of its own.
for name in leaky hung; do
  {
    echo '#!/usr/bin/env bash'
    echo 'set -m'
    echo "exec -a sorvex-left-by-$name sleep 600 &"
    echo "echo \$! >'$build/$name.pid'"
    [ $name = hung ] && echo 'sleep 600'
    echo 'exit 0'
  } >"$build/bin/sorvex_${name}_tests"
done
chmod +x "$build"/bin/*
status=0
out=$(SORVEX_TEST_NO_BUILD=1 SORVEX_BUILD_DIR="$build" SORVEX_WHOLE_LIMIT=5 SORVEX_WHOLE_JOBS=3 \
      "$runner" 2>&1) || status=$?
fail=0
expect() {
  grep -qF -- "$1" <<<"$out" || { echo "missing from the runner's output: $1"; fail=1; }
}
[ "$status" -ne 0 ] || { echo "the runner passed a binary that left a process running"; fail=1; }
expect "bin/sorvex_clean_tests (whole, shuffled"
expect "== bin/sorvex_leaky_tests left these running after its end (killed now):"
expect "sorvex-left-by-leaky"
expect "bin/sorvex_leaky_tests (seed "
expect "left running: sleep"
expect "== bin/sorvex_hung_tests left these running after its end (killed now):"
expect "sorvex-left-by-hung"
expect "bin/sorvex_hung_tests was killed after 5s"
if grep -qF "bin/sorvex_clean_tests (seed" <<<"$out"; then echo "the clean binary was failed"; fail=1; fi
# Dead, or dead and waiting for its reaper; the kill has had time to land
# once the runner has ended, but a loaded machine may still be reaping.
for name in leaky hung; do
  pid=$(cat "$build/$name.pid")
  for _ in $(seq 100); do
    state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$pid/stat" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.1
  done
  if [ -n "$state" ] && [ "$state" != Z ]; then
    echo "what sorvex_${name}_tests left (pid $pid) still runs"
    kill -KILL "$pid" 2>/dev/null || true
    fail=1
  fi
done
if [ $fail -ne 0 ]; then
  echo "---- the runner's output (exit $status):"
  echo "$out"
  exit 1
fi
echo "the runner named and ended what each binary left"
