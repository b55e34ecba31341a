// The scan command: captures scans, shows them, grades each and the symbol
// over them, judges it against the requirements given, and writes the last
// scan as CSV or SVG and the verification record as an HTML report.
#include <cstdio>
#include <ctime>
#include <memory>

#include "commands/commands.h"
#include "grading/plugins.h"
#include "kestrel/kestrel.h"
#include "output/files.h"
#include "output/grade_output.h"
#include "output/html_report.h"
#include "output/json_output.h"
#include "output/latin1.h"
#include "output/output.h"
#include "output/profile_output.h"
#include "output/record_output.h"
#include "output/verification_text.h"
#include "record/identity.h"
#include "record/keep.h"
#include "record/record.h"
#include "session/interrupt.h"
#include "session/session.h"

namespace host {

namespace {

const option_group capture_options = {
    {"count", 0, "N", "number of scans to capture, 1 to 100000 (default 1)"},
    {"timeout", 0, "SECONDS", "longest wait for each scan (default 10)"},
    {"getscan", 0, nullptr, "ask the reader for each scan at once instead of waiting for its announcement"},
};

const option_group grading_options = {
    {"grade", 0, nullptr,
     "grade each scan (ISO/IEC 15416 scan reflectance profile), decode its symbol, grade the symbol over "
     "the scans and offer its data to the plug-ins"},
    {"report", 0, "PATH", "grade the scans and write the verification record as an HTML report"},
};

const option_group scan_file_options = {
    {"csv", 0, "PATH", "write the last scan as CSV: index,sample,reflectance (- for standard output)"},
    {"svg", 0, "PATH",
     "write the last scan as an SVG plot of reflectance against sample index, with its global threshold, "
     "element edges and quiet zones (- for standard output)"},
    {"samples", 0, nullptr, "with --json: each scan's samples as well"},
};

std::string joined(const std::vector<std::string> &parts, const char *between = ", ") {
    std::string text;
    for (const auto &p : parts)
        text += (text.empty() ? "" : between) + p;
    return text;
}

// Grades one scan of the run: its result as the record keeps it, its rows
// on standard output (grades, then figures and diagnostics), and its grade
// with the plug-ins' answers for its symbol in the scan's JSON.
const verify_scan_t &grade_and_show(graded_run &run, std::vector<scan_result> &results,
                                    const std::vector<uint8_t> &samples, const readerinfo_t &rec,
                                    const std::vector<plugin_module> &modules, json &scan) {
    const verify_scan_t &graded = run.add(samples, rec.calmin, rec.calmax);
    results.push_back(scan_result_of(graded, samples));
    write_data(scan_rows(results.back()));
    scan["grade"] = grade_json(graded);
    if (graded.decoded && !modules.empty()) {
        symbol_offer offer = offer_decoded(decoded_symbol(graded), true, modules);
        if (offer.not_offered.empty())
            scan["grade"]["plugins"] = answers_json(offer.answers);
    }
    return graded;
}

// "Reader 1A2B, scan 3 of 10": a plot's title.
std::string scan_title(const readerinfo_t &rec, long long k, long long count) {
    char title[96];
    snprintf(title, sizeof title, "Reader %04X, scan %lld of %lld", (unsigned)rec.SerialNumber, k, count);
    return title;
}

// The verification record of a run from a reader: the conditions the
// reader and the options give, the symbol's results and the verdict.
verification_record reader_record(const library_files &files, const activation &a, const graded_run &run,
                                  const std::vector<scan_result> &results, const verify_symbol_t &symbol,
                                  const symbol_offer &offer, const requirements &req, const identity &who,
                                  long long count, const std::string &interruption) {
    const readerinfo_t &rec = a.record;
    verification_record r;
    r.who = who;
    r.created = time(nullptr);
    r.generator = std::string("kestrel ") + KESTREL_VERSION;
    r.engine = verify_version();
    r.command = "scan";
    char source[64];
    snprintf(source, sizeof source, "Reader %04X on ", (unsigned)rec.SerialNumber);
    r.cond.source = source + a.port;
    r.cond.light_nm = run.options.wavelength;
    // The engine names in the notation only the aperture given; without
    // one it says so, and recommends the one the X-dimension calls for.
    r.cond.aperture = symbol.aperture;
    r.cond.aperture_known = symbol.aperture > 0;
    r.cond.aperture_recommended = symbol.aperture_recommended;
    r.cond.aperture_unknown = "the reader's aperture was not given with --aperture";
    r.cond.mm_per_sample = run.options.mm_per_sample;
    r.cond.x_unknown = "no scale: the distance between samples was not given with --sample-pitch";
    r.cond.calibration.calibrated = is_calibrated(rec);
    r.cond.calibration.source = "reader record (calibration file " + files.calfile + ")";
    r.cond.calibration.date = r.cond.calibration.calibrated ? rec.lastcal : -1;
    r.cond.scans_asked = (int)count;
    r.cond.interruption = interruption;
    r.req = req;
    r.symbol = symbol;
    r.symbol_figures = figures_of(symbol, run.scans);
    r.offer = offer;
    r.scans = results;
    r.result = judge(req, measurement_of(r));
    seal(r);
    return r;
}

// The error line of a verdict that is not a pass: its summary and the
// requirements failed, or those not checked.
std::string verdict_line(const verdict &v) {
    std::vector<std::string> parts =
        v.texts(v.state == verdict_state::fail ? outcome::failed : outcome::not_checked);
    return v.summary() + ": " + joined(parts, "; ");
}

} // namespace

option_group scan_options() {
    return combine({capture_options, grading_options, requirement_options, verification_options,
                    identity_options, history_options, scan_file_options, plugin_options, device_options,
                    reader_id_options, file_options, json_options, general_options});
}

int run_scan(const parsed_args &args) {
    if (args.last("application") == "help") {
        write_data(applications_help());
        return status_done;
    }
    long long count = 1;
    double timeout = 10;
    std::string error;
    verify_options_t verification;
    requirements req;
    if (!int_option(args, "count", 1, 100000, 1, count, error) ||
        !real_option(args, "timeout", 0.001, 86400, 10, timeout, error, "seconds") ||
        !take_verify_options(args, verification, error) || !take_requirements(args, req, error))
        return usage_error(error);
    bool grade = args.has("grade") || args.has("report") || req.any();
    if (grade && count > max_graded_scans)
        return usage_error("bad --count " + std::to_string(count) + " with grading (1 to " +
                           std::to_string(max_graded_scans) +
                           ": every graded scan is kept for the symbol grade)");
    bool getscan = args.has("getscan");
    library_files files;
    reader_choice choice;
    if (!prepare_reader(args, files, choice, error))
        return usage_error(error);
    identity who;
    std::vector<std::string> settings_warnings;
    history_choice keeping;
    if (!take_identity(args, files.settings, who, settings_warnings, error) ||
        !take_history_choice(args, files.settings, keeping, settings_warnings, error))
        return usage_error(error);
    for (const auto &w : settings_warnings)
        warn(w);
    std::vector<plugin_module> modules;
    if (grade)
        modules = load_plugins_noting_skipped(args.last("plugin-dir", default_plugin_dir()));

    reader_guard guard;
    activation a;
    int status = 0;
    if (!activate_for_command(files, choice, a, status))
        return status;
    const readerinfo_t &rec = a.record;
    bool calibrated = is_calibrated(rec);
    report()["scale"] = calibrated ? "calibrated" : "raw";
    if (req.min_grade)
        report()["min_grade"] = req.min_grade_given;
    report()["scans"] = json::array();
    if (!calibrated)
        detail("the reader is uncalibrated: reflectance is shown on its raw scale");

    graded_run run;
    std::vector<scan_result> results; // each graded scan as the record keeps it
    run.options = with_wavelength(verification, rec);
    if (grade)
        run.scans.reserve((size_t)count);
    start_capture();
    std::vector<uint8_t> last;
    long long taken = 0;
    bool interrupted = false;
    std::string stopped; // why a scan did not come, which ended the run before its count
    for (long long k = 1; k <= count; k++) {
        std::string which = "scan " + std::to_string(k) + " of " + std::to_string(count);
        progress((getscan ? "Requesting " : "Waiting for ") + which +
                 (getscan ? "..." : " (up to " + args.last("timeout", "10") + " s)..."));
        scan_wait w = wait_for_scan(timeout, getscan, which);
        if (w.previous_shifted)
            report()["scans"][(size_t)taken - 1]["looks_shifted"] = true;
        if (w.result == scan_wait::interrupted) {
            interrupted = true;
            break;
        }
        if (w.result != scan_wait::got_scan) {
            stopped = which + ": " + scan_outcome_text(w.result) +
                      (w.result == scan_wait::timed_out ? " (" + args.last("timeout", "10") + " s)" : "");
            break;
        }
        last = w.samples;
        taken = k;
        json scan = {{"number", k}, {"sample_count", last.size()}};
        clip_count clip = clipped(last, rec.calmin, rec.calmax);
        scan["clipped_low"] = clip.below;
        scan["clipped_high"] = clip.above;
        if (clip.any())
            warn(which + ": " + std::to_string(clip.below) + " samples below calmin read as R = 0 and " +
                 std::to_string(clip.above) +
                 " above calmax as R = 1; Rmin, Rmax and the grades see the limited values");
        write_data(scan_line(k, last, rec.calmin, rec.calmax));
        if (grade) {
            const verify_scan_t &graded = grade_and_show(run, results, last, rec, modules, scan);
            if (req.min_grade)
                scan["grade"]["below_minimum"] = below_minimum(graded, *req.min_grade);
        }
        if (args.has("samples"))
            scan["samples"] = last;
        report()["scans"].push_back(scan);
        detail(std::to_string(last.size()) + " samples");
    }
    if (!interrupted && stopped.empty() && last_scan_shifted())
        report()["scans"][(size_t)taken - 1]["looks_shifted"] = true;
    release_reader();

    // A run that ends before its count, by a stop signal or a scan that did
    // not come, keeps what it took: its files are written for the scans
    // taken, each marked with how far the run came and why it ended.
    std::string interruption;
    int ended = interrupted ? signal_status() : status_failed;
    if (interrupted || !stopped.empty()) {
        std::string how_far = " after " + std::to_string(taken) + " of " + std::to_string(count) + " scans";
        interruption = interrupted ? "interrupted" + how_far : "stopped" + how_far + ": " + stopped;
        report()[interrupted ? "interrupted" : "incomplete"] = true;
        if (taken == 0)
            return fail(interrupted ? interruption : stopped, ended);
    }
    status = 0; // a file that cannot be written fails the run; the others are still written
    verdict judged;
    if (grade) {
        verify_symbol_t symbol = run.symbol();
        symbol_offer offer = offer_decoded(decoded_symbol(symbol), symbol.consistent, modules);
        report()["symbol"] = symbol_json(symbol, offer);
        verification_record record =
            reader_record(files, a, run, results, symbol, offer, req, who, count, interruption);
        kept_entry kept = history_keeper(keeping).keep(
            record, {&rec, a.port, reader_scans(run.samples, rec.calmin, rec.calmax, run.options)});
        if (!kept.warning.empty())
            warn(kept.warning);
        else if (kept.mark.id > 0)
            detail("kept as entry " + std::to_string(kept.mark.id) + " of " + kept.database);
        write_data(reader_record_text(record, kept.mark));
        report()["record"] = record_json(record);
        report()["history"] = kept_json(kept);
        judged = record.result;
        if (args.has("report")) {
            output_file out{"report", args.last("report")};
            if (!write_output(out, html_report({record, run.samples, rec, a.port, kept.mark}), error))
                status = fail(error);
            else
                detail("wrote " + out.path);
        }
    }

    for (const char *kind : {"csv", "svg"}) {
        if (!args.has(kind))
            continue;
        output_file out{kind, args.last(kind)};
        std::string content;
        if (out.option == "csv") {
            content = profile_csv(last, rec.calmin, rec.calmax, interruption);
        } else {
            // The last scan's grade, from the run or graded now for its marks.
            std::unique_ptr<verify_scan_t> own;
            const verify_scan_t *graded = grade ? &run.scans.back() : nullptr;
            if (!graded) {
                own = std::make_unique<verify_scan_t>();
                grade_samples(last, rec.calmin, rec.calmax, run.options, *own);
                graded = own.get();
            }
            std::string title =
                scan_title(rec, taken, count) + (interruption.empty() ? "" : ", " + interruption);
            profile_marks marks = grade ? marks_of(*graded, results.back().figures) : marks_of(*graded);
            content = profile_svg(last, rec.calmin, rec.calmax, title, calibrated, marks);
        }
        if (!write_output(out, content, error))
            status = fail(error);
        else
            detail("wrote " + out.path);
    }
    if (!interruption.empty())
        return fail(interruption, ended);
    // Could not write comes before the verdict: the record is not whole.
    if (status != status_done || verdict_status(judged) == status_done)
        return status;
    return fail(verdict_line(judged), verdict_status(judged));
}

} // namespace host
