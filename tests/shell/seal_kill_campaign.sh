#!/usr/bin/env bash
# The long kill campaign of --seal and --unseal: 2,000 SIGKILLs inside the commands on a vault
# of 300 records. Usage: tests/shell/seal_kill_campaign.sh [build directory] [options]
# (the build directory defaults to build; it must have been built with -DTRES_TESTS=ON).
set -euo pipefail
build=${1:-build}
shift || true
exec "$build/tests/shell/seal_kill_campaign" --kills 2000 --records 300 "$@"
