// The verification history: recording one verification of ten scans (its
// samples, its grades as the JSON document the outputs render, its chain
// hash and the head file), against the budget of 5 ms per verification;
// the verification itself (grading the ten scans and the symbol) is timed
// in the same run for scale. Then the whole step a command takes to keep a
// verification (its record as an entry, the database opened, the entry
// appended), and the check of the chain, per entry.
#include <cstring>

#include "grading/grading.h"
#include "history/history.h"
#include "output/json_output.h"
#include "readersim.h"
#include "record/keep.h"
#include "record/record.h"
#include "support.h"
#include "table.h"

namespace {

constexpr int scan_count = 10;
constexpr double budget_s = 5e-3;

readerinfo_t reader_record() {
    readerinfo_t rec;
    memset(&rec, 0, sizeof rec);
    rec.SerialNumber = 0x1234;
    rec.Resolution = 200;
    rec.Wavelength = 660;
    rec.NumOfSamples = 2048;
    rec.calmin = 2000;
    rec.calmax = 58000;
    rec.lastcal = 1700000000;
    return rec;
}

// Ten scans of a Code 39 symbol, each with its own noise.
std::vector<std::vector<uint8_t>> scans_of_a_symbol() {
    std::vector<std::vector<uint8_t>> scans;
    for (int k = 0; k < scan_count; k++) {
        readersim::profile p;
        p.text = "LOT-4711";
        p.noise = 3;
        p.seed = (uint32_t)k + 1;
        scans.push_back(readersim::make_samples(p));
    }
    return scans;
}

// A verification: the scans graded and the symbol over them.
host::graded_run verification(const std::vector<std::vector<uint8_t>> &scans, const readerinfo_t &rec) {
    host::graded_run run;
    run.options.wavelength = rec.Wavelength;
    for (const auto &s : scans)
        run.add(s, rec.calmin, rec.calmax);
    return run;
}

// The entry the program records for that verification.
history::entry entry_of(const host::graded_run &run, const readerinfo_t &rec) {
    verify_symbol_t symbol = run.symbol();
    host::json results = {{"command", "scan"}, {"scale", "calibrated"}, {"scans", host::json::array()}};
    for (size_t k = 0; k < run.scans.size(); k++)
        results["scans"].push_back({{"number", k + 1}, {"grade", host::grade_json(run.scans[k])}});
    results["symbol"] =
        host::symbol_json(symbol, host::symbol_offer{host::decoded_symbol(symbol), "no plug-ins", {}});
    history::entry e;
    e.time = 1700000000;
    e.operator_name = "A. Operator";
    e.job = "J-1";
    e.lot = "4711";
    e.product = "4006381333931";
    e.command = "scan";
    e.reader = rec;
    e.reader_port = "/dev/ttyUSB0";
    e.calibration = "reader record";
    e.program_version = "kestrel 1.0.0";
    e.engine_version = verify_version();
    e.verdict = history::verdict_t::pass;
    std::string decoded = host::decoded_symbol(symbol);
    e.symbols.push_back({verify_symbology_name(symbol.symbology), decoded.substr(0, 3), decoded.substr(3),
                         symbol.grade, symbol.letter, symbol.notation});
    e.results = results.dump(2);
    for (size_t k = 0; k < run.scans.size(); k++) {
        history::scan_input in;
        in.symbol = 1;
        in.samples = run.samples[k];
        in.calmin = rec.calmin;
        in.calmax = rec.calmax;
        in.options = run.options;
        e.scans.push_back(std::move(in));
    }
    return e;
}

void history_append(benchmark::State &state) {
    bench::scratch_dir dir;
    const std::string path = dir.file("history.sqlite");
    const readerinfo_t rec = reader_record();
    const auto scans = scans_of_a_symbol();
    const history::entry recorded = entry_of(verification(scans, rec), rec);
    history::error err;
    auto db = history::database::open(path, history::database::access::append, err);
    if (!db) {
        state.SkipWithError(err.message.c_str());
        return;
    }
    bench::samples append, graded;
    for (auto _ : state) {
        history::entry e = recorded;
        std::string warning;
        double t0 = bench::now_s();
        bool ok = db->append(e, err, warning);
        double t = bench::now_s() - t0;
        if (!ok || !warning.empty()) {
            state.SkipWithError((ok ? warning : err.message).c_str());
            return;
        }
        state.SetIterationTime(t);
        append.add(t);
        // The verification that the entry records, timed beside it.
        t0 = bench::now_s();
        host::graded_run run = verification(scans, rec);
        verify_symbol_t symbol = run.symbol();
        benchmark::DoNotOptimize(symbol);
        graded.add(bench::now_s() - t0);
    }
    if (append.empty())
        return;
    bench::report(state, append.median(), budget_s, 1,
                  "budget of 5 ms per recorded verification, a constant");
    state.counters["verification_s"] = graded.median();
    state.counters["results_bytes"] = (double)recorded.results.size();
}
BENCHMARK(history_append)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// The verification record of a run from a reader, as kestrel scan makes it
// (against a symbol grade of 1.5), sealed.
host::verification_record record_of(const host::graded_run &run, const readerinfo_t &rec) {
    host::verification_record r;
    r.who = {"A. Operator", "J-1", "4711", "4006381333931", ""};
    r.created = 1700000000;
    r.generator = "kestrel 1.0.0";
    r.engine = verify_version();
    r.command = "scan";
    r.cond.source = "Reader 1234 on /dev/ttyUSB0";
    r.cond.light_nm = run.options.wavelength;
    r.cond.calibration = {true, "reader record (calibration file calibration.txt)", rec.lastcal, ""};
    r.cond.scans_asked = scan_count;
    r.req.min_grade = 1.5;
    r.req.min_grade_given = "1.5";
    r.symbol = run.symbol();
    r.offer = host::offer_decoded(host::decoded_symbol(r.symbol), r.symbol.consistent, {});
    r.cond.aperture_recommended = r.symbol.aperture_recommended;
    for (size_t k = 0; k < run.scans.size(); k++)
        r.scans.push_back(host::scan_result_of(run.scans[k], run.samples[k]));
    r.symbol_figures = host::figures_of(r.symbol, run.scans);
    r.result = host::judge(r.req, host::measurement_of(r));
    host::seal(r);
    return r;
}

// A history_keeper's keep, the one call kestrel scan makes once a
// verification is graded: the entry made from the record and the scans, the
// database opened (and its schema checked) as each run opens it, the entry
// appended.
void history_keep(benchmark::State &state) {
    bench::scratch_dir dir;
    const readerinfo_t rec = reader_record();
    const host::graded_run run = verification(scans_of_a_symbol(), rec);
    const host::verification_record record = record_of(run, rec);
    const host::history_choice choice{true, dir.file("history.sqlite")};
    bench::samples keep;
    size_t results_bytes = 0;
    for (auto _ : state) {
        double t0 = bench::now_s();
        host::kept_entry kept = host::history_keeper(choice).keep(
            record,
            {&rec, "/dev/ttyUSB0", host::reader_scans(run.samples, rec.calmin, rec.calmax, run.options)});
        double t = bench::now_s() - t0;
        if (kept.mark.id == 0 || !kept.warning.empty()) {
            state.SkipWithError(kept.warning.c_str());
            return;
        }
        state.SetIterationTime(t);
        keep.add(t);
        results_bytes = host::entry_of(record, {&rec, "", {}}).results.size();
    }
    if (keep.empty())
        return;
    bench::report(state, keep.median(), budget_s, 1, "budget of 5 ms per recorded verification, a constant");
    state.counters["results_bytes"] = (double)results_bytes;
}
BENCHMARK(history_keep)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

void history_verify(benchmark::State &state) {
    const int entries = (int)state.range(0);
    bench::scratch_dir dir;
    const std::string path = dir.file("history.sqlite");
    const readerinfo_t rec = reader_record();
    const history::entry recorded = entry_of(verification(scans_of_a_symbol(), rec), rec);
    history::error err;
    {
        auto db = history::database::open(path, history::database::access::append, err);
        for (int k = 0; db && k < entries; k++) {
            history::entry e = recorded;
            std::string warning;
            if (!db->append(e, err, warning))
                db.reset();
        }
        if (!db) {
            state.SkipWithError(err.message.c_str());
            return;
        }
    }
    auto db = history::database::open(path, history::database::access::read, err);
    bench::samples per_entry;
    for (auto _ : state) {
        history::chain_report report;
        double t0 = bench::now_s();
        bool ok = db && db->verify(report, err);
        double t = bench::now_s() - t0;
        if (!ok || !report.intact) {
            state.SkipWithError(ok ? report.problem.c_str() : err.message.c_str());
            return;
        }
        state.SetIterationTime(t);
        per_entry.add(t / entries);
    }
    if (!per_entry.empty())
        bench::report_time(state, per_entry.median());
}
BENCHMARK(history_verify)->Arg(200)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return bench::run_benchmarks(argc, argv); }
