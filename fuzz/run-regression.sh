#!/usr/bin/env bash
# Runs one fuzz program over its seed corpus, then for a fixed number of
# mutated inputs from a fixed seed, so that a CI run is repeatable. New inputs
# go to a scratch directory; the corpus in the repository stays as it is.
# Usage: run-regression.sh <fuzz program> <corpus dir> <runs>
set -euo pipefail
program=$1 corpus=$2 runs=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/veltaris-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
exec "$program" -runs="$runs" -seed=1 -timeout=25 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work" "$corpus"
