#!/usr/bin/env bash
# Ardour's plug-in scanner lists the VST2 module as Tessaro, with an editor.
# usage: ardour-scan-test.sh VST2_MODULE
set -euo pipefail

module="$1"
here="$(cd "$(dirname "$0")" && pwd)"
unique_id=1416853617  # 'Tsxq'

scratch_prefix=tessaro-ardour-scan
# shellcheck source=ardour-scratch.sh
source "$here/ardour-scratch.sh"

scan_module
grep -q "<VST2Info id=\"$unique_id\" name=\"Tessaro\" creator=\"Tessaro Audio\" .* has_editor=\"1\"" \
  "$scratch/scan.log" || fail "the scanner does not list Tessaro with an editor" "$scratch/scan.log"
echo "PASS"
