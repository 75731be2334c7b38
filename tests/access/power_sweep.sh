#!/usr/bin/env bash
# The long power-loss sweep on the adversarial disk: every step of add, modify (code,
# description, data), delete, Pack, the start-up rebuild and the first start, with STATES
# random crash states per step (pages and sectors kept at random, names kept up to a random
# point, every other state with a second loss during the recovery). Prints the states and
# failures per operation. Usage: tests/access/power_sweep.sh [build directory] [states per
# step, default 200] (the build directory must have been built with -DTRES_TESTS=ON).
set -euo pipefail
build=${1:-build}
states=${2:-200}
TRES_POWER_STATES=$states exec "$build/tests/access/durability_test" \
  --gtest_filter='AdversarialSweep.EveryStepOfEveryChangeLandsWholeOrNotAtAll'
