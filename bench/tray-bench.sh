#!/usr/bin/env bash
# Runs the tray start-up benchmark on a private desktop: Xvfb with openbox and trayer, and a keyring
# on a private session bus, as a user's session has. Every process it starts is ended by its pid.
#   bench/tray-bench.sh [BUILD_DIR [BENCHMARK_OPTIONS...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
state=$(mktemp -d)
trap '"$root/tests/fixtures/fixture.sh" all stop "$state"; rm -rf "$state"' EXIT
for fixture in desktop session; do
  "$root/tests/fixtures/fixture.sh" "$fixture" start "$state" >/dev/null
done
set -a
. "$state/desktop.env"
. "$state/session.env"
set +a
"$build/bin/tray_bench" --benchmark_counters_tabular=true "${@:2}"
