#!/usr/bin/env bash
# The long kill campaign: at least 1,000 SIGKILLs over add, modify, delete, the start-up
# rebuild and Pack, at least 300 of them inside a rebuild or a Pack, 30 % of the runs killed
# half way through a copy into a mapping, on a vault of 1,500
# records. Usage: tests/access/kill_campaign.sh [build directory] [kill_campaign options]
# (the build directory defaults to build; it must have been built with -DTRES_TESTS=ON).
set -euo pipefail
build=${1:-build}
shift || true
exec "$build/tests/access/kill_campaign" --kills 1000 --inside 300 --records 1500 --in-copy 30 "$@"
