#!/bin/sh
# Builds the benchmarks (Release) into $BENCH_BUILD, runs them, and writes
# the figures table with the machine it ran on to bench/results.md, which
# it prints at the end.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$src/build-bench}
jobs=${JOBS:-2}
out=$src/bench/results.md

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator="Unix Makefiles"
  command -v ninja >/dev/null 2>&1 && generator=Ninja
  cmake -S "$src" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "$jobs" --target benchmarks

rows=$(mktemp)
peers=$(mktemp)
trap 'rm -f "$rows" "$peers"' EXIT
for program in line poll discovery calfile plugins verify history image; do
  "$build/bin/bench_$program" --table="$rows"
done
# Grading against decoding, pinned to one processor (the last one) so that
# every call runs where the one before it ran.
peers_cpu=$(($(nproc) - 1))
taskset -c "$peers_cpu" "$build/bin/bench_peers" --section="$peers"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
cores=$(grep -c '^processor' /proc/cpuinfo)
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

{
  echo "# Benchmark figures"
  echo
  echo "Produced by \`make bench\` (bench/run.sh) on $(date -u '+%Y-%m-%d %H:%M UTC'); build type $build_type."
  echo
  echo "- CPU: ${cpu:-unknown}"
  echo "- Cores: $cores"
  echo "- Kernel: $(uname -srm)"
  echo "- Compiler: $("${cxx:-c++}" --version | head -n 1)"
  echo
  echo "Each ratio is measured time / floor. A floor marked *timed* is measured in the"
  echo "same run, side by side with the code it bounds; a floor marked *computed* is a"
  echo "constant worked out from the line's fixed figures (115200 bit/s, 10 bits per byte)."
  echo "Rows without a floor report their time only. Times are medians of the"
  echo "iterations, counts are means."
  echo
  echo "| Benchmark | Measured | Floor | Ratio | Target | Verdict | Notes |"
  echo "|---|---|---|---|---|---|---|"
  cat "$rows"
  echo
  cat <<'NOTES'
What the rows measure:

- scan_fetch_paced: simulator at 115200 bit/s; from the call that makes the
  simulator write "!" (readersim::simulator::announce, on the polling thread)
  to the end-of-scan callback, against the computed line time of 4097 bytes
  (0.3556 s). plain_fetch_s is a blocking reader doing the same exchange on a
  second descriptor of the same pty.
- scan_fetch_unpaced: reader_getscan on an unpaced pty against a plain
  blocking read of the 4096-byte frame on the same pty. read_attempts_per_frame
  counts the library's read() calls, each preceded by its 1 ms sleep;
  sleep_floor_s is that count times one usleep(1000) as measured here.
- poll_idle: reader_poll with nothing to read against one bare non-blocking
  read() on the library's own descriptor.
- discovery_probe: usb_enumerate over two simulated readers (115200 bit/s),
  per reader, against reader_usb_open on a quiet line (the open and its
  drain of about a second), timed in the same run.
- discovery_skip: per device whose name rules it out (16 in the list); such
  a device is never opened, so there is no drain to compare with.
- calib_save/N, calib_load/N: files of N lines; the reader's own line is the
  last, so a load reads the whole file. The save's floor writes the same new
  content to a new file, fsyncs it and renames it into place.
  marginal_per_line_s is (time for N lines - time for 1 line) / (N - 1), both
  timed in the same iterations: the cost per line without the fixed cost of
  the syncs, which at 10 lines is within the disk's noise;
  cpu_marginal_per_line_s is the same in processor time of the thread, which
  other processes on the machine do not stretch. A save syncs the
  new file and then its directory (so the rename survives a power cut), the
  floor only the file: where syncs dominate, at 10 and 1,000 lines, the
  ratio follows the disk's sync latency, about 1.5 on a quiet disk and more
  while other processes queue writes to the same disk.
- plugin_entry/NAME: one entry call through the module NAME.so on data it
  accepts, against memcpy of the same 256 bytes.
- harness_run/NAME: the program NAME run with one argument to its end,
  against /bin/true, both with standard output on /dev/null.
- verify_forced/NAME, verify_auto/NAME: one profile of 2048 samples (a
  symbol of symbology NAME with 12-module quiet zones, blurred by 0.2 X,
  with a little noise) graded by verify_profile, with the symbology forced
  and with auto-detection among all, against the budget of 50 us per
  profile. The budget is a constant, not timed. verify_auto/no_symbol is a
  profile of noise, which every decoder tries at every element.
- image_grade/label_1200x800: verify_image on a 1200 x 800 label (a GS1-128
  and an EAN-13 of zint's at 4 pixels per module, rows of dots beside them):
  both symbols found, each graded over ten lines through the aperture,
  against zxing-cpp's ReadBarcode (linear formats) decoding the same pixels,
  timed in the same iterations; zbar_s is ZBar's zbar_scan_image on them.
  ReadBarcode stops at the first symbol it reads from a few rows; the grade
  finds every symbol, its direction and bar height, and samples twenty lines
  through a disc, so the ratio is far above its target of 1.
  lines_only_s is the floor under any full grade of these twenty lines:
  each sampled through its aperture with verify_image_line (in the part of
  the image it reaches) and graded with verify_profile, nothing found or
  measured first; lines_only_ratio sets it against ReadBarcode, and
  lines_grade_only_s is verify_profile on the twenty profiles alone, which
  by itself takes most of ReadBarcode's time: no grade of ten lines per
  symbol through the aperture reaches the target of 1, however fast the
  finding and sampling.
- image_batch/200_files_2_cores: 200 zint PNG files (nine symbologies, 2 to
  5 pixels per module) loaded and graded in two threads, against ZXingReader
  and zbarimg each run as two processes over halves of the same files;
  images_per_s and the peers' figures count whole files.
- image_batch/kestrel_grade_200_files: the same files through
  `kestrel grade -q --no-history --jobs 2` (reading each file once,
  grading, each line's scan result, the verification records and their
  text to /dev/null), against ZXingReader as above; one_job_images_per_s
  is `--jobs 1`. The two processors of this machine give two jobs 1.2 to
  1.7 times one job's rate from run to run, which moves this ratio by
  more than 10%.

- history_append: one entry recorded by the history store (one transaction,
  its commit synced, then the head file replaced from a synced temporary
  file) for a verification of ten scans of 2048 samples with its 16 KB results
  document, against the budget of 5 ms per recorded verification. The budget
  is a constant, not timed. verification_s is grading those ten scans and the
  symbol over them, timed in the same iterations for scale.
- history_keep: the whole step by which kestrel scan keeps a verification
  of ten scans once its record is sealed (history_keeper::keep on a keeper
  of its own: the entry made from the record, a 36 KB results document with
  every scan's parameters, plot marks and figures, and the ten scans'
  samples; the database opened and its schema checked; the entry appended;
  the database closed, at which SQLite copies the write-ahead log into the
  database), against the same budget. kestrel grade holds one keeper, and
  so one opening, for all its files. The syncs to the disk dominate both
  rows: their figures follow the disk's load.
- history_verify/N: verify on a database of N such entries, per entry (the
  file's integrity check, each entry's byte form hashed, the head file).

Debian's libbenchmark announces itself as a DEBUG build; every figure here is
timed by the benchmark itself (manual time), outside that library's code.
NOTES
  echo
  echo "## Grading against decoding"
  echo
  echo "Produced in the same run by \`taskset -c $peers_cpu ${build#"$src"/}/bin/bench_peers\`:"
  echo "the engine's full grade of a 2048-sample profile (verify_samples, every"
  echo "symbology enabled, and the profile's own symbology only) against zxing-cpp's"
  echo "ReadBarcode of the same 8-bit row as a 2048 x 1 image (linear formats,"
  echo "TryHarder, rotation and downscaling off, one line enough) and ZBar's scanner"
  echo "and decoders over the same row; 50 of zint's symbols per symbology, quiet"
  echo "zones of 12 X, blurred by 0.2 X, noise of one grey level. The calls take"
  echo "turns profile by profile, pinned to one processor. Times are in us: the"
  echo "median over the profiles of each profile's median call, and the fastest"
  echo "call. A read is a call that returned a symbol. The target, a ratio of at"
  echo "most 1 with all symbologies enabled and no fewer reads than zxing-cpp,"
  echo "leaves out Code 128 and GS1-128, where zxing-cpp's decode is itself slow,"
  echo "and MSI, which zxing-cpp does not read."
  echo
  cat "$peers"
} >"$out"

echo
cat "$out"
