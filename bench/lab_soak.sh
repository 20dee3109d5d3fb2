#!/usr/bin/env bash
# Soak of the lab's outputs (not a test): an endless 50-node run with
# -metrics and a .gz trace, stopped by SIGTERM once it has done INSTANTS
# instants; prints the peak resident size, the files' sizes and whether
# they are complete (the metrics parse, the gzip stream ends properly).
#
#   bench/lab_soak.sh INSTANTS [DIR]     (DIR: where the files go, default .)
#
# Needs the release build (build/lab/quorvel-lab), GNU time and python3.
set -euo pipefail
instants=$1
dir=${2:-.}
lab=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/lab/quorvel-lab
name="$dir/soak-$instants"

/usr/bin/time -v "$lab" -nox -n 50 -progress -metrics "$name.json" -trace "$name.csv.gz" 2>"$name.err" &
timed=$!
sleep 0.5
run=$(pgrep -P "$timed")
# The progress line, redrawn ten times a second, says how far the run is.
while sleep 0.2; do
  done_so_far=$(tail -c 300 "$name.err" | tr '\r' '\n' | grep -o '^[0-9]* instants' | tail -n 1 | cut -d' ' -f1)
  [[ -n $done_so_far && $done_so_far -ge $instants ]] && break
done
kill -TERM "$run"
status=0
wait "$timed" || status=$?
echo "exit status: $status (143 expected)"
grep -E 'Maximum resident|Elapsed' "$name.err"
ls -l "$name.json" "$name.csv.gz"
python3 -c "import json,sys; m=json.load(open(sys.argv[1])); s=m['time_series'];
print('metrics:', m['instants'], 'instants, ended', m['ended'], '-', len(s['samples']), 'samples every', s['every'])" \
  "$name.json"
gzip -t "$name.csv.gz" && echo "trace: a whole gzip stream, last line: $(zcat "$name.csv.gz" | tail -n 1)"
