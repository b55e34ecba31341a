// The scan command: captures scans, shows them, grades each and the symbol
// over them against an optional minimum, and writes the last one as CSV or
// SVG and the symbol's verification report as HTML.
#include <cctype>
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
    {"min-grade", 0, "LETTER",
     "grade each scan and exit with status 1, naming the parameters, when one grades below LETTER (A, B, C, "
     "D)"},
    {"report", 0, "PATH", "grade the scans and write an HTML verification report of the symbol"},
};

const option_group scan_file_options = {
    {"csv", 0, "PATH", "write the last scan as CSV: index,sample,reflectance (- for standard output)"},
    {"svg", 0, "PATH",
     "write the last scan as an SVG plot of reflectance against sample index, with its global threshold, "
     "element edges and quiet zones (- for standard output)"},
    {"samples", 0, nullptr, "with --json: each scan's samples as well"},
};

std::string joined(const std::vector<std::string> &parts) {
    std::string text;
    for (const auto &p : parts)
        text += (text.empty() ? "" : ", ") + p;
    return text;
}

// Grades one scan of the run: its row on standard output, and its grade
// with the plug-ins' answers for its symbol in the scan's JSON.
const verify_scan_t &grade_and_show(graded_run &run, const std::vector<uint8_t> &samples,
                                    const readerinfo_t &rec, const std::vector<plugin_module> &modules,
                                    json &scan) {
    const verify_scan_t &graded = run.add(samples, rec.calmin, rec.calmax);
    write_data(scan_row(graded));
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

} // namespace

option_group scan_options() {
    return combine({capture_options, grading_options, verification_options, scan_file_options, plugin_options,
                    device_options, reader_id_options, file_options, json_options, general_options});
}

int run_scan(const parsed_args &args) {
    long long count = 1;
    double timeout = 10;
    std::string error;
    verify_options_t verification;
    if (!int_option(args, "count", 1, 100000, 1, count, error) ||
        !real_option(args, "timeout", 0.001, 86400, 10, timeout, error, "seconds") ||
        !take_verify_options(args, verification, error))
        return usage_error(error);
    double minimum = -1;
    if (args.has("min-grade") && (minimum = grade_of_letter(args.last("min-grade"))) < 0)
        return usage_error("bad --min-grade '" + args.last("min-grade") +
                           "' (a grade letter: A, B, C, D or F)");
    const std::string min_letter =
        minimum < 0 ? "" : std::string(1, (char)std::toupper((unsigned char)args.last("min-grade")[0]));
    bool grade = args.has("grade") || args.has("report") || minimum >= 0;
    if (grade && count > max_graded_scans)
        return usage_error("bad --count " + std::to_string(count) + " with grading (1 to " +
                           std::to_string(max_graded_scans) +
                           ": every graded scan is kept for the symbol grade)");
    bool getscan = args.has("getscan");
    library_files files;
    reader_choice choice;
    if (!prepare_reader(args, files, choice, error))
        return usage_error(error);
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
    if (minimum >= 0)
        report()["min_grade"] = min_letter;
    report()["scans"] = json::array();
    if (!calibrated)
        detail("the reader is uncalibrated: reflectance is shown on its raw scale");

    graded_run run;
    run.options = with_wavelength(verification, rec);
    if (grade)
        run.scans.reserve((size_t)count);
    start_capture();
    std::vector<uint8_t> last;
    long long taken = 0;
    bool interrupted = false;
    std::string verdict; // the first scan below the minimum, and why
    int scans_below = 0;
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
        if (w.result != scan_wait::got_scan)
            return fail(which + ": " + scan_outcome_text(w.result) +
                        (w.result == scan_wait::timed_out ? " (" + args.last("timeout", "10") + " s)" : ""));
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
        write_data("scan " + std::to_string(k) + " " +
                   sparkline(reflectances(last, rec.calmin, rec.calmax), 64, charset_is_utf8()) + "\n");
        if (grade) {
            const verify_scan_t &graded = grade_and_show(run, last, rec, modules, scan);
            if (minimum >= 0) {
                std::vector<std::string> below = below_minimum(graded, minimum);
                scan["grade"]["below_minimum"] = below;
                if (!below.empty() && scans_below++ == 0)
                    verdict = which + " grades " + grade_text(graded.grade) + ", below " + min_letter + ": " +
                              joined(below);
            }
        }
        if (args.has("samples"))
            scan["samples"] = last;
        report()["scans"].push_back(scan);
        detail(std::to_string(last.size()) + " samples");
    }
    if (!interrupted && last_scan_shifted())
        report()["scans"][(size_t)taken - 1]["looks_shifted"] = true;
    release_reader();

    // An interrupted run keeps what it took: its files are written for the
    // scans taken, each marked as interrupted.
    std::string interruption;
    if (interrupted) {
        interruption =
            "interrupted after " + std::to_string(taken) + " of " + std::to_string(count) + " scans";
        report()["interrupted"] = true;
        if (taken == 0)
            return fail(interruption, signal_status());
    }
    status = 0; // a file that cannot be written fails the run; the others are still written
    if (grade) {
        verify_symbol_t symbol = run.symbol();
        symbol_offer offer = offer_decoded(decoded_symbol(symbol), symbol.consistent, modules);
        write_data(symbol_report(symbol, offer, scale_text(calibrated)));
        report()["symbol"] = symbol_json(symbol, offer);
        if (minimum >= 0 && verdict.empty() && symbol.grade < minimum)
            verdict = "the symbol grades " + grade_text(symbol.grade) + ": " + symbol.failure;
        if (args.has("report")) {
            output_file out{"report", args.last("report")};
            report_input in{rec,
                            a.port,
                            run,
                            symbol,
                            offer,
                            calibrated,
                            std::string("kestrel ") + KESTREL_VERSION,
                            time(nullptr),
                            interruption};
            if (!write_output(out, html_report(in), error))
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
            std::string title = scan_title(rec, taken, count) + (interrupted ? ", " + interruption : "");
            content = profile_svg(last, rec.calmin, rec.calmax, title, calibrated, marks_of(*graded));
        }
        if (!write_output(out, content, error))
            status = fail(error);
        else
            detail("wrote " + out.path);
    }
    if (interrupted)
        return fail(interruption, signal_status());
    if (scans_below > 1)
        verdict += " (and " + std::to_string(scans_below - 1) + " more scan" + (scans_below > 2 ? "s" : "") +
                   " below)";
    return verdict.empty() ? status : fail(verdict);
}

} // namespace host
