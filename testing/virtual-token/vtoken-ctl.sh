#!/usr/bin/env bash
# Plugs virtual modules in and out of the virtual token's state directory.
# Usage: vtoken-ctl.sh plug SLOT SERIAL | unplug SERIAL | list | counters
# The state directory is $VTOKEN_DIR (created when missing).
set -euo pipefail
dir=${VTOKEN_DIR:?set VTOKEN_DIR to the virtual token state directory}
mkdir -p "$dir"
slots="$dir/slots"
touch "$slots"

case "${1:-}" in
  plug)
    slot=${2:?slot number}; serial=${3:?serial number}
    if grep -qE "^$slot[[:space:]]" "$slots"; then
      echo "slot $slot is taken" >&2; exit 1
    fi
    echo "$slot $serial" >> "$slots" ;;
  unplug)
    serial=${2:?serial number}
    grep -vE "^[0-9]+[[:space:]]+$serial\$" "$slots" > "$slots.new" || true
    mv "$slots.new" "$slots" ;;
  list)
    cat "$slots" ;;
  counters)
    cat "$dir/counters" 2>/dev/null || echo "no counters yet" ;;
  *)
    echo "usage: $0 plug SLOT SERIAL | unplug SERIAL | list | counters" >&2; exit 2 ;;
esac
