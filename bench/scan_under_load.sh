#!/bin/bash
# The README's scan example, run again and again while every core is kept
# busy by other processes: a simulated reader announcing a scan every half
# second, each with a little noise of its own, calibrated into a scratch file as the README's example does, and
# `kestrel scan --count 10 --min-grade 1.5 --report` with the record's fields
# on it.
# Counts the runs, the scans and the bad scans: a scan that did not decode
# as the simulator's symbol or graded below A, or that the program warned
# looks shifted. Not a test: it takes minutes and its figures depend on the
# machine. Prints the figures and exits 1 when a run failed or a scan was
# bad.
# Usage: bench/scan_under_load.sh [BIN_DIR [RUNS [BUSY_PROCESSES]]]
#   BIN_DIR          the build's programs (default build/bin)
#   RUNS             runs of the example (default 50)
#   BUSY_PROCESSES   processes that spin meanwhile (default: one per core)
set -u
bin=$(cd "${1:-build/bin}" && pwd) || exit 2
runs=${2:-50}
busy=${3:-$(nproc)}
for program in kestrel kestrel-readersim; do
  [ -x "$bin/$program" ] || { echo "no $bin/$program: build it first (make demo)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "python3 is needed to read the JSON documents" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-load.XXXXXX") || exit 2
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The README's simulator, on a link of this run's own.
link=$work/kestrel-reader
"$bin/kestrel-readersim" --announce-every 0.5 --noise 2 --link "$link" >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -L "$link" ] && break
  sleep 0.1
done
[ -L "$link" ] || { cat "$work/sim.out" >&2; echo "the simulator made no link" >&2; exit 2; }

for _ in $(seq "$busy"); do
  sh -c 'while :; do :; done' &
  pids+=($!)
done

# A calibrated reader, so that the verdict is one that can pass (status 0).
"$bin/kestrel" calibrate -q --device "usbserial-00001234=$link" --calfile "$work/calibration.txt" \
  --raw-min 3000 --raw-max 50000 --true-min 0.05 --true-max 0.85 >/dev/null ||
  { echo "the simulated reader could not be calibrated" >&2; exit 2; }
command=("$bin/kestrel" scan --device "usbserial-00001234=$link" --calfile "$work/calibration.txt" --count 10
  --min-grade 1.5 --operator "A. Smith" --job J-17 --lot 4711 --report "$work/report.html"
  --history "$work/history.sqlite")
echo "command: ${command[*]} (run $runs times, with $busy busy processes)"
start=$(date +%s)
failed_runs=0
for run in $(seq "$runs"); do
  "${command[@]}" --json "$work/run-$run.json" >"$work/run-$run.out" 2>"$work/run-$run.err"
  status=$?
  if [ $status -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    echo "run $run: status $status: $(tail -n 1 "$work/run-$run.err")"
  fi
done
seconds=$(($(date +%s) - start))

python3 - "$work" "$runs" "$failed_runs" "$seconds" "$busy" <<'EOF'
import glob, json, os, sys
work, runs, failed_runs, seconds, busy = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
scans = bad = shifted = 0
for run in range(1, runs + 1):
    try:
        with open(os.path.join(work, f"run-{run}.json")) as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        print(f"run {run}: no JSON document ({e})")
        continue
    for scan in doc.get("scans", []):
        scans += 1
        grade = scan.get("grade", {})
        good = grade.get("symbol") == "]A0KESTREL" and grade.get("scan_grade_letter") == "A"
        shifted += bool(scan.get("looks_shifted"))
        if not good or scan.get("looks_shifted"):
            bad += 1
            print(f"run {run}, scan {scan['number']}: {grade.get('scan_grade')} {grade.get('scan_grade_letter')}, "
                  f"{grade.get('symbol') or grade.get('failure')}" + (", looks shifted" if scan.get("looks_shifted") else ""))
with open("/proc/loadavg") as f:
    load = f.read().split()[:3]
print(f"runs {runs}, failed runs {failed_runs}, scans {scans}, bad scans {bad} (looks shifted {shifted}); "
      f"{seconds} s with {busy} busy processes, load average {' '.join(load)}")
sys.exit(1 if failed_runs or bad or scans != 10 * runs else 0)
EOF
