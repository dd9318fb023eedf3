#!/usr/bin/env bash
# Installs the libraries the benchmarks compare against (scripts/bench-packages.txt); a no-op when all are there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/deps.sh" "$here/bench-packages.txt"
