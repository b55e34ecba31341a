// The grade command: grades image files (every symbol in each) and profile
// files on every core, shows each file's scans, symbol grades and
// verification records as scan does, a summary of the files at the end,
// and writes the same JSON, CSV, SVG and report; the exit status is the
// worst file's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "calibration_file.h"
#include "commands/commands.h"
#include "grading/file_grading.h"
#include "grading/plugins.h"
#include "numbers.h"
#include "output/figures_text.h"
#include "output/files.h"
#include "output/grade_output.h"
#include "output/html_report.h"
#include "output/json_output.h"
#include "output/latin1.h"
#include "output/output.h"
#include "output/picture_output.h"
#include "output/profile_output.h"
#include "output/verification_text.h"
#include "printed.h"
#include "record/identity.h"
#include "record/keep.h"
#include "record/record.h"
#include "session/interrupt.h"

namespace host {

namespace {

using tools::printed;

const option_group image_options = {
    {"dpi", 0, "N",
     "the images' resolution in pixels per inch, over what the files state (PNG pHYs, JPEG and TIFF "
     "resolution, BMP pixels per metre); without one the aperture is 0.8 X and X is not known in mm"},
    {"light", 0, "NM|white",
     "the light's peak wavelength in nm (e.g. 660) or white, for the notation and the requirements; a colour "
     "image is reduced to the channel that light sees (default: not known, the red channel)"},
    {"channel", 0, "NAME", "reduce colour images to this channel instead: red, green, blue or grey"},
    {"transfer", 0, "CURVE",
     "how grey encodes light, over the file's own curve: linear, srgb, or the exponent a PNG's gAMA states "
     "(0.4545 for a display gamma of 2.2)"},
    {"aperture", 0, "N",
     "apply this aperture to the images: its reference number, the diameter in mils, 1 to 99 (default: the "
     "one the X-dimension calls for); for profile files only written in the notation"},
    {"sample-pitch", 0, "MM", "for profile files: the distance between two samples on the symbol in mm"},
    {"lines", 0, "N", "scan lines across each symbol's inspection band, 1 to 32 (default 10)"},
    {"jobs", 0, "N", "files graded at once, 1 to 256 (default: one per core)"},
};

const option_group card_options = {
    {"calibration", 0, "PATH",
     "turn light into reflectance through a card calibration saved with --save-calibration (default: "
     "uncalibrated, the linear grey)"},
    {"card", 0, "IMAGE",
     "calibrate from an image of a reference card with a dark and a light patch, taken as the labels are"},
    {"card-values", 0, "DARK,LIGHT", "with --card: the reflectances the card states for its patches, 0..1"},
    {"save-calibration", 0, "PATH", "with --card: save its calibration for --calibration (no FILE needed)"},
};

const option_group grade_output_options = {
    {"report", 0, "PATH", "write the verification records as an HTML report, a page for each symbol"},
    {"csv", 0, "PATH",
     "write the profile of the lowest-graded scan line as CSV: index,sample,reflectance (- for standard "
     "output)"},
    {"svg", 0, "PATH",
     "write the profile of the lowest-graded scan line as an SVG plot, with its global threshold, element "
     "edges and quiet zones (- for standard output)"},
    {"samples", 0, nullptr, "with --json: each scan's reflectance profile as well"},
    {"settings", 0, "PATH",
     "settings file whose [record] section fills the record's fields (default "
     "$XDG_CONFIG_HOME/kestrel/settings.ini, else ~/.config/kestrel/settings.ini)"},
};

// The report's picture of an image: this many pixels on its long side at
// most, enough for a picture printed 70 mm wide.
constexpr int picture_pixels = 800;

// Files graded by the workers, at most this many ahead of the one shown.
constexpr size_t lookahead_per_job = 4;

// Everything a run takes from its options.
struct grade_settings {
    file_grading_options files;
    requirements req;
    identity who;
    calibration_info calibration; // of a calibrated run
    unsigned jobs = 1;
    bool json = false; // the run's JSON document is written
    bool profiles_in_json = false;
    bool report = false;
    history_choice keeping; // where each symbol's record is kept
};

// Files graded on worker threads, each taking the next file of the list;
// the main thread takes the results in the list's order. Workers run at
// most `window` files ahead of the one taken last, so a slow file does not
// let the results of the others pile up.
class grading_queue {
public:
    grading_queue(const std::vector<std::string> &files, const file_grading_options &options, unsigned jobs)
        : files_(files), options_(options), results_(files.size()), window_(lookahead_per_job * jobs) {
        // The stop signals stay with the main thread, which watches for them.
        stop_signals_blocked blocked;
        for (unsigned k = 0; k < jobs; k++)
            threads_.emplace_back([this] { work(); });
    }
    ~grading_queue() {
        stop();
        for (auto &t : threads_)
            t.join();
    }
    grading_queue(const grading_queue &) = delete;
    grading_queue &operator=(const grading_queue &) = delete;

    // File k's result once it is graded, waiting up to `seconds`; nullptr
    // while it is not.
    std::unique_ptr<graded_file> take(size_t k, double seconds) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return results_[k] != nullptr; });
        if (!results_[k])
            return nullptr;
        taken_ = k + 1;
        changed_.notify_all();
        return std::move(results_[k]);
    }
    size_t done() {
        std::lock_guard lock(mutex_);
        return done_;
    }
    // No file is started from now on; those under way are finished.
    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }

private:
    void work() {
        for (;;) {
            size_t k;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(
                    lock, [&] { return stopping_ || next_ >= files_.size() || next_ < taken_ + window_; });
                if (stopping_ || next_ >= files_.size())
                    return;
                k = next_++;
            }
            auto result = std::make_unique<graded_file>();
            try {
                *result = grade_file(files_[k], options_);
            } catch (const std::exception &e) { // out of memory, the one thing that throws
                *result = graded_file{};
                result->path = files_[k];
                result->error = files_[k] + ": " +
                                (dynamic_cast<const std::bad_alloc *>(&e) ? "out of memory" : e.what());
            }
            std::lock_guard lock(mutex_);
            results_[k] = std::move(result);
            done_++;
            changed_.notify_all();
        }
    }

    const std::vector<std::string> &files_;
    const file_grading_options &options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<graded_file>> results_;
    size_t window_, next_ = 0, taken_ = 0, done_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// ---- Options ------------------------------------------------------------------

bool take_light(const parsed_args &args, int &wavelength, std::string &error) {
    wavelength = 0;
    if (!args.has("light"))
        return true;
    std::string given = args.last("light");
    long long nm = 0;
    if (given == "white") {
        wavelength = VERIFY_WHITE_LIGHT;
        return true;
    }
    if (tools::parse_int(given, 200, 2000, nm)) {
        wavelength = (int)nm;
        return true;
    }
    error = "bad --light '" + given + "' (a wavelength in nm from 200 to 2000, or white)";
    return false;
}

bool take_transfer(const parsed_args &args, file_grading_options &o, std::string &error) {
    if (!args.has("transfer"))
        return true;
    std::string given = args.last("transfer");
    if (given == "linear") {
        o.transfer = VERIFY_TRANSFER_LINEAR;
    } else if (given == "srgb") {
        o.transfer = VERIFY_TRANSFER_SRGB;
    } else if (tools::parse_double(given, 0.01, 10, o.gamma)) {
        o.transfer = VERIFY_TRANSFER_GAMMA;
    } else {
        error = "bad --transfer '" + given + "' (linear, srgb, or an exponent from 0.01 to 10)";
        return false;
    }
    return true;
}

// "0.05,0.9": the card's two stated reflectances, dark below light.
bool take_card_values(const std::string &given, double &dark, double &light, std::string &error) {
    size_t comma = given.find(',');
    if (comma != std::string::npos && tools::parse_double(given.substr(0, comma), 0, 1, dark) &&
        tools::parse_double(given.substr(comma + 1), 0, 1, light) && dark < light)
        return true;
    error = "bad --card-values '" + given + "' (DARK,LIGHT: two reflectances 0..1, the dark one lower)";
    return false;
}

// The modification time of a file, seconds since 1970; -1 when unknown.
long long modified(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_mtime : -1;
}

// The calibration of --calibration, or one made now from --card's image
// (and saved with --save-calibration). False with the reason.
bool take_calibration(const parsed_args &args, grade_settings &s, std::string &error) {
    file_grading_options &o = s.files;
    if (args.has("calibration")) {
        std::string path = args.last("calibration");
        if (!imageio::load_calibration(path, o.calibration, error))
            return false;
        o.calibrated = true;
        s.calibration.calibrated = true;
        s.calibration.source = "card calibration file " + path;
        s.calibration.date = modified(path);
        return true;
    }
    if (!args.has("card"))
        return true;
    double dark = 0, light = 0;
    if (!take_card_values(args.last("card-values"), dark, light, error))
        return false;
    std::string card = args.last("card");
    imageio::channel channel = o.channel_given ? o.channel : imageio::channel_for(o.grade.wavelength);
    imageio::image img;
    if (!imageio::load_image(card, channel, img, error)) {
        error = "--card " + error;
        return false;
    }
    verify_image_options_t options{};
    options.transfer = o.transfer >= 0 ? o.transfer : img.transfer;
    options.gamma = o.transfer >= 0 ? o.gamma : img.gamma;
    verify_image_t view = img.view();
    if (verify_image_calibrate(&view, &options, dark, light, &o.calibration) != VERIFY_OK) {
        error =
            "--card " + card + ": no dark and light patch told apart (their light differs by less than 0.05)";
        return false;
    }
    o.calibrated = true;
    char source[96];
    snprintf(source, sizeof source, " (patches of %.3f and %.3f stated reflectance)", dark, light);
    s.calibration.calibrated = true;
    s.calibration.source = "card image " + card + source;
    s.calibration.date = time(nullptr);
    return true;
}

bool take_settings(const parsed_args &args, grade_settings &s, std::string &error) {
    file_grading_options &o = s.files;
    long long lines = 10, jobs = std::max(1u, std::thread::hardware_concurrency());
    if (!take_verify_options(args, o.grade, error) || !take_requirements(args, s.req, error) ||
        !take_light(args, o.grade.wavelength, error) || !take_transfer(args, o, error) ||
        !real_option(args, "dpi", 1, 1e6, 0, o.dpi, error, "a resolution in pixels per inch") ||
        !int_option(args, "lines", 1, VERIFY_IMAGE_MAX_LINES, 10, lines, error) ||
        !int_option(args, "jobs", 1, 256, jobs, jobs, error))
        return false;
    o.scan_lines = (int)lines;
    s.jobs = (unsigned)jobs;
    if (args.has("channel")) {
        if (!imageio::parse_channel(args.last("channel"), o.channel)) {
            error = "bad --channel '" + args.last("channel") + "' (red, green, blue or grey)";
            return false;
        }
        o.channel_given = true;
    }
    if (args.has("calibration") && args.has("card")) {
        error = "--calibration and --card exclude each other";
        return false;
    }
    if (args.has("card") != args.has("card-values")) {
        error = "--card and --card-values go together";
        return false;
    }
    if (args.has("save-calibration") && !args.has("card")) {
        error = "--save-calibration saves the calibration of --card IMAGE --card-values DARK,LIGHT";
        return false;
    }
    if (args.positional.empty() && !args.has("save-calibration")) {
        error = "give one or more image or profile files to grade";
        return false;
    }
    s.json = args.has("json");
    s.profiles_in_json = args.has("samples");
    s.report = args.has("report");
    if (s.report)
        o.picture_size = picture_pixels;
    std::vector<std::string> warnings;
    const std::string settings = args.last("settings", config_file("settings.ini"));
    if (!take_identity(args, settings, s.who, warnings, error) ||
        !take_history_choice(args, settings, s.keeping, warnings, error))
        return false;
    o.hash_content = s.keeping.keep;
    for (const auto &w : warnings)
        warn(w);
    return take_calibration(args, s, error);
}

// ---- What a file's symbols are -------------------------------------------------

const char *const image_scale = "the image's linearised grey";
const char *const profile_scale = "the file's values as given";

calibration_info calibration_of(const graded_file &f, const grade_settings &s) {
    if (f.calibrated)
        return s.calibration;
    calibration_info c;
    c.uncalibrated = f.image ? image_scale : profile_scale;
    c.source = f.image ? "none (no --calibration or --card)" : "none (the file states none)";
    return c;
}

// What the symbol grade's values are, where the grade stands: calibrated
// or not, and whether X is known in mm.
std::string scale_of(const graded_file &f, const graded_symbol &g) {
    std::string text = f.calibrated ? "calibrated reflectance"
                                    : "uncalibrated: " + std::string(f.image ? image_scale : profile_scale) +
                                          ", not reflectance";
    if (g.symbol.symbology != VERIFY_NONE && g.symbol.x_mm <= 0)
        text += f.image ? "; no scale: the resolution is not known" : "; no scale: no --sample-pitch";
    return text;
}

// "a.png, symbol 2 of 3 (PNG image, 1200 x 800 pixels, 300 dpi)".
std::string source_text(const graded_file &f, size_t k) {
    std::string text = f.path;
    if (f.symbols.size() > 1)
        text += ", symbol " + std::to_string(k + 1) + " of " + std::to_string(f.symbols.size());
    text += " (" + f.kind;
    if (f.image) {
        text += ", " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels";
        if (f.dpi > 0)
            text += printed(", %.0f dpi", f.dpi);
    }
    return text + ")";
}

// Each scan of a symbol as the history keeps it: its reflectance profile
// with the options it was graded with, and the file it came from with the
// hash of the content graded.
std::vector<history::scan_input> file_scans(const graded_file &f, const graded_symbol &g) {
    std::vector<history::scan_input> scans;
    for (size_t k = 0; k < g.run.scans.size(); k++) {
        history::scan_input in;
        in.symbol = 1;
        in.kind = history::profile_t::reflectance;
        in.reflectance = g.run.profiles[k];
        in.options = k < g.run.scan_options.size() ? g.run.scan_options[k] : g.run.options;
        in.origin = f.path;
        in.origin_sha256 = f.content_sha256;
        scans.push_back(std::move(in));
    }
    return scans;
}

// Each scan of a symbol as the record keeps it.
std::vector<scan_result> results_of(const graded_run &run) {
    std::vector<scan_result> results;
    for (size_t k = 0; k < run.scans.size(); k++)
        results.push_back(run.samples[k].empty() ? scan_result_of(run.scans[k], run.profiles[k])
                                                 : scan_result_of(run.scans[k], run.samples[k]));
    return results;
}

verification_record file_record(const graded_file &f, size_t k, const symbol_offer &offer,
                                const std::vector<scan_result> &results, const grade_settings &s) {
    const graded_symbol &g = f.symbols[k];
    verification_record r;
    r.who = s.who;
    r.created = time(nullptr);
    r.generator = std::string("kestrel ") + KESTREL_VERSION;
    r.engine = verify_version();
    r.command = "grade";
    r.cond.source = source_text(f, k);
    r.cond.light_nm = s.files.grade.wavelength;
    r.cond.aperture = g.symbol.aperture;
    r.cond.aperture_known = g.symbol.aperture > 0;
    r.cond.aperture_recommended = g.symbol.aperture_recommended;
    r.cond.mm_per_sample = g.run.options.mm_per_sample;
    if (f.image) {
        r.cond.aperture_how = s.files.grade.aperture > 0
                                  ? "given, applied to the image"
                                  : "applied to the image, as the X-dimension calls for";
        r.cond.aperture_unknown = "no resolution: the aperture applied was 0.8 X (the file states none, and "
                                  "--dpi was not given)";
        r.cond.x_unknown = "no resolution: the file states none, and --dpi was not given";
    } else {
        r.cond.aperture_unknown = "the aperture was not given with --aperture";
        r.cond.x_unknown = "no scale: the distance between samples was not given with --sample-pitch";
    }
    r.cond.calibration = calibration_of(f, s);
    r.cond.scans_asked = f.image ? s.files.scan_lines : 1;
    r.req = s.req;
    r.symbol = g.symbol;
    r.symbol_figures = figures_of(g.symbol, g.run.scans);
    r.offer = offer;
    r.scans = results;
    r.result = judge(s.req, measurement_of(r));
    seal(r);
    return r;
}

// ---- Showing a file -------------------------------------------------------------

// The first line of a file: what it is and how it was read.
std::string file_header(const graded_file &f) {
    std::string text = f.path + ": " + f.kind;
    if (f.image) {
        text += ", " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels, " +
                std::to_string(f.bits) + "-bit " +
                (f.colour ? "colour (its " + f.channel + " channel)" : "grey");
        text +=
            f.dpi > 0 ? printed(", %.0f dpi", f.dpi) + " (" + f.dpi_source + ")" : ", resolution not known";
        text += ", " + f.transfer + " (" + f.transfer_source + ")";
    } else if (!f.symbols.empty()) {
        text += ", " + std::to_string(f.symbols[0].run.profiles[0].size()) + " samples";
    }
    text += f.calibrated ? ", calibrated" : ", uncalibrated";
    return text + "\n";
}

// Where a symbol lies: "Symbol 1 of 2: lines at 90.0 degrees, X 3.00
// pixels, bars 120 pixels high, aperture 1.80 pixels".
std::string place_text(const graded_file &f, size_t k) {
    const symbol_place &p = f.symbols[k].place;
    double angle = std::fabs(p.angle) < 0.05 ? 0 : p.angle; // no "-0.0"
    return "Symbol " + std::to_string(k + 1) + " of " + std::to_string(f.symbols.size()) + " in " + f.path +
           printed(": lines at %.1f degrees", angle) + printed(", X %.2f pixels", p.module) +
           printed(", bars %.0f pixels high", p.bar_height) + printed(", aperture %.2f pixels\n", p.aperture);
}

json point_json(const verify_point_t &p) { return json::array({p.x, p.y}); }

json file_json(const graded_file &f) {
    json j = {{"file", f.path}, {"kind", f.kind}, {"graded", f.error.empty()}};
    if (!f.error.empty())
        j["error"] = f.error;
    if (f.image) {
        j["image"] = {{"width", f.width},
                      {"height", f.height},
                      {"bits", f.bits},
                      {"colour", f.colour},
                      {"channel", f.colour ? json(f.channel) : json(nullptr)},
                      {"dpi", f.dpi > 0 ? json(f.dpi) : json(nullptr)},
                      {"dpi_source", f.dpi > 0 ? json(f.dpi_source) : json(nullptr)},
                      {"transfer", f.transfer},
                      {"transfer_source", f.transfer_source}};
        j["note"] = f.note;
    }
    j["calibrated"] = f.calibrated;
    j["symbols"] = json::array();
    return j;
}

// The file's facts for its records' pages, briefly.
std::vector<std::pair<std::string, std::string>> file_facts(const graded_file &f, size_t k) {
    if (!f.image)
        return {
            {"Profile", f.kind + ", " + std::to_string(f.symbols[k].run.profiles[0].size()) + " samples"}};
    const symbol_place &p = f.symbols[k].place;
    std::vector<std::pair<std::string, std::string>> facts = {
        {"Image", f.kind + ", " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels, " +
                      std::to_string(f.bits) + "-bit " +
                      (f.colour ? "colour, its " + f.channel + " channel" : "grey")},
        {"Resolution", f.dpi > 0 ? printed("%.0f dpi", f.dpi) + " (" + f.dpi_source + ")" : "not known"},
        {"Transfer", f.transfer + " (" + f.transfer_source + ")"},
        {"Symbol", std::to_string(k + 1) + " of " + std::to_string(f.symbols.size()) +
                       printed(", lines at %.1f degrees", std::fabs(p.angle) < 0.05 ? 0 : p.angle)},
        {"Measured", printed("X %.2f pixels, ", p.module) + printed("bars %.0f pixels high, ", p.bar_height) +
                         printed("aperture %.2f pixels", p.aperture)}};
    if (!f.note.empty())
        facts.push_back({"Note", f.note});
    return facts;
}

file_page page_of(const graded_file &f, size_t k, const verification_record &record) {
    return {record,
            f.symbols[k].run,
            f.image ? "linear grey" : "the file's values",
            f.image ? picture_svg(f, k) : "",
            "File " + f.path,
            file_facts(f, k)};
}

// The scan line whose profile --csv and --svg write: the lowest-graded
// line of the run (the first of them).
struct lowest_line {
    bool found = false;
    double grade = 0;
    std::string title;
    std::vector<double> profile;
    std::vector<uint8_t> samples;
    std::unique_ptr<verify_scan_t> scan;
    host::figures figures;
    bool calibrated = false;
    std::string uncalibrated;
};

struct run_state {
    explicit run_state(const grade_settings &s) : settings(s), keeper(s.keeping) {}
    const grade_settings &settings;
    history_keeper keeper; // every file's symbols into one history, opened once
    std::vector<plugin_module> modules;
    json files = json::array();
    lowest_line lowest;
    int status = status_done;
    size_t failed_files = 0, symbols = 0, not_met = 0, not_checked = 0;
    verdict single;                       // the verdict of the run's one symbol, for its error line
    std::vector<report_section> sections; // of the report, as the files are shown
    std::vector<std::pair<std::string, std::string>> not_graded; // files and why, for the report
    struct summary_row {
        std::string file, symbols, grades, verdict;
    };
    std::vector<summary_row> summary;
};

// The status that comes first when files end differently: could not grade,
// then does not meet, then not all checked, then done.
int worse(int a, int b) {
    auto rank = [](int s) {
        return s == status_failed ? 3 : s == status_not_met ? 2 : s == status_not_checked ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

void keep_if_lowest(run_state &st, const graded_file &f, size_t k, size_t line, const figures &line_figures) {
    const graded_symbol &g = f.symbols[k];
    const verify_scan_t &scan = g.run.scans[line];
    if (st.lowest.found && scan.grade >= st.lowest.grade)
        return;
    lowest_line &l = st.lowest;
    l.found = true;
    l.grade = scan.grade;
    l.title = f.path + (f.symbols.size() > 1 ? ", symbol " + std::to_string(k + 1) : "") +
              (f.image ? ", line " : ", scan ") + std::to_string(line + 1) + " of " +
              std::to_string(g.run.scans.size()) + ", grade " + grade_text(scan.grade);
    l.profile = g.run.profiles[line];
    l.samples = g.run.samples[line];
    l.scan = std::make_unique<verify_scan_t>(scan);
    l.figures = line_figures;
    l.calibrated = f.calibrated;
    l.uncalibrated = f.image ? "linear grey" : "the file's values";
}

// A symbol as the JSON document holds it: where it lies, its scans, its
// symbol grade and its record.
json symbol_document(const graded_symbol &g, size_t k, const symbol_offer &offer,
                     const verification_record &record, const grade_settings &s) {
    json scans = json::array();
    for (size_t line = 0; line < g.run.scans.size(); line++) {
        const verify_scan_t &scan = g.run.scans[line];
        json sj = {{"number", line + 1}, {"sample_count", g.run.profiles[line].size()}};
        if (g.in_image) {
            const verify_line_t &l = g.place.lines[line];
            sj["line"] = {{"start", point_json(l.start)}, {"end", point_json(l.end)}, {"height", l.height}};
        }
        sj["grade"] = grade_json(scan);
        if (s.req.min_grade)
            sj["grade"]["below_minimum"] = below_minimum(scan, *s.req.min_grade);
        if (s.profiles_in_json)
            sj["profile"] = g.run.profiles[line];
        scans.push_back(sj);
    }
    json symbol = {{"number", k + 1}};
    if (g.in_image) {
        json outline = json::array();
        for (const auto &c : g.place.corner)
            outline.push_back(point_json(c));
        symbol["place"] = {{"outline", outline},
                           {"angle", g.place.angle},
                           {"module_px", g.place.module},
                           {"bar_height_px", g.place.bar_height},
                           {"aperture_px", g.place.aperture}};
    }
    symbol["scans"] = scans;
    symbol["symbol"] = symbol_json(g.symbol, offer);
    symbol["record"] = record_json(record);
    return symbol;
}

// Shows one graded file and adds it to the run's summary and, with --json,
// its document.
void show_file(const graded_file &f, run_state &st) {
    const grade_settings &s = st.settings;
    json fj = s.json ? file_json(f) : json();
    run_state::summary_row row{f.path, std::to_string(f.symbols.size()), "-", ""};
    if (!f.error.empty()) {
        fail(f.error);
        st.failed_files++;
        st.status = worse(st.status, status_failed);
        row.verdict = "not graded: " + f.error.substr(f.path.size() + 2);
        st.not_graded.push_back({f.path, f.error.substr(f.path.size() + 2)});
        if (s.json) {
            fj["status"] = status_failed;
            st.files.push_back(fj);
        }
        st.summary.push_back(row);
        return;
    }
    write_data(file_header(f));
    int file_status = status_done;
    std::vector<std::string> grades, verdicts;
    for (size_t k = 0; k < f.symbols.size(); k++) {
        const graded_symbol &g = f.symbols[k];
        if (g.in_image)
            write_data(place_text(f, k));
        std::vector<scan_result> results = results_of(g.run);
        for (size_t line = 0; line < g.run.scans.size(); line++) {
            std::string figures = scan_figures_row(results[line].figures);
            write_data((g.in_image ? "line " : "scan ") + std::to_string(line + 1) + " " +
                       sparkline(g.run.profiles[line], 64, charset_is_utf8()) + "\n" +
                       scan_row(g.run.scans[line]) +
                       (figures.empty() ? "" : "    " + latin1_for_terminal(figures) + "\n"));
            keep_if_lowest(st, f, k, line, results[line].figures);
        }
        symbol_offer offer = offer_decoded(decoded_symbol(g.symbol), g.symbol.consistent, st.modules);
        write_data(symbol_report(g.symbol, offer, scale_of(f, g)));
        verification_record record = file_record(f, k, offer, results, s);
        // The scans' profiles and the file's content hash only for an entry kept.
        kept_entry kept = st.keeper.keep(
            record, {nullptr, "", s.keeping.keep ? file_scans(f, g) : std::vector<history::scan_input>()});
        if (!kept.warning.empty())
            warn(kept.warning);
        write_data(verification_text(record) + history_entry_text(kept.mark));
        if (s.report) {
            file_page page = page_of(f, k, record);
            page.entry = kept.mark;
            st.sections.push_back(file_report_section(page, st.sections.size() + 1));
        }
        if (s.json) {
            fj["symbols"].push_back(symbol_document(g, k, offer, record, s));
            fj["symbols"].back()["history"] = kept_json(kept);
        }

        int v = verdict_status(record.result);
        file_status = worse(file_status, v);
        st.symbols++;
        st.not_met += v == status_not_met;
        st.not_checked += v == status_not_checked;
        st.single = record.result;
        grades.push_back(grade_text(g.symbol.grade));
        if (std::find(verdicts.begin(), verdicts.end(), record.result.summary()) == verdicts.end())
            verdicts.push_back(record.result.summary());
    }
    if (s.json) {
        fj["status"] = file_status;
        st.files.push_back(fj);
    }
    st.status = worse(st.status, file_status);
    for (size_t k = 0; k < grades.size(); k++)
        row.grades = (k ? row.grades + ", " : "") + grades[k];
    for (size_t k = 0; k < verdicts.size(); k++)
        row.verdict = (k ? row.verdict + "; " : "") + verdicts[k];
    st.summary.push_back(row);
}

// The table of the files at the end: file, symbols, grades, verdict.
std::string summary_table(const run_state &st) {
    size_t file_width = 4, grade_width = 5;
    for (const auto &r : st.summary) {
        file_width = std::max(file_width, r.file.size());
        grade_width = std::max(grade_width, r.grades.size());
    }
    auto line = [&](const std::string &file, const std::string &symbols, const std::string &grades,
                    const std::string &verdict) {
        return file + std::string(file_width + 2 - file.size(), ' ') + symbols +
               std::string(symbols.size() < 9 ? 9 - symbols.size() : 1, ' ') + grades +
               std::string(grade_width + 2 - grades.size(), ' ') + verdict + "\n";
    };
    std::string text = "\nSummary of " + std::to_string(st.summary.size()) + " files:\n" +
                       line("File", "Symbols", "Grade", "Verdict");
    for (const auto &r : st.summary)
        text += line(r.file, r.symbols, r.grades, r.verdict);
    return text;
}

// The error line of a run that is not a pass, after its files' own lines.
std::string final_line(const run_state &st, size_t files) {
    if (st.status == status_failed)
        return std::to_string(st.failed_files) + " of " + std::to_string(files) +
               " files could not be graded";
    if (st.symbols == 1) {
        const verdict &v = st.single;
        std::vector<std::string> parts =
            v.texts(v.state == verdict_state::fail ? outcome::failed : outcome::not_checked);
        std::string text = v.summary();
        for (size_t k = 0; k < parts.size(); k++)
            text += (k ? "; " : ": ") + parts[k];
        return text;
    }
    if (st.status == status_not_met)
        return std::to_string(st.not_met) + " of " + std::to_string(st.symbols) + " symbols do not meet " +
               st.single.against;
    return "not all of " + st.single.against + " could be checked for " + std::to_string(st.not_checked) +
           " of " + std::to_string(st.symbols) + " symbols; the rest is met";
}

void write_profile_files(const parsed_args &args, const run_state &st, const std::string &note, int &status) {
    for (const char *kind : {"csv", "svg"}) {
        if (!args.has(kind))
            continue;
        output_file out{kind, args.last(kind)};
        if (!st.lowest.found) {
            warn("--" + out.option + " not written: no scan was graded");
            continue;
        }
        const lowest_line &l = st.lowest;
        std::string content;
        std::string error;
        if (out.option == "csv") {
            content = profile_csv(l.profile, l.samples, note);
        } else {
            plot_scale scale;
            scale.calibrated = l.calibrated;
            scale.uncalibrated = l.uncalibrated;
            content = profile_svg(l.profile, l.title + (note.empty() ? "" : ", " + note), scale,
                                  marks_of(*l.scan, l.figures));
        }
        if (!write_output(out, content, error))
            status = fail_after(error, status);
        else
            detail("wrote " + out.path);
    }
}

} // namespace

option_group grade_options() {
    return combine({image_options, card_options, requirement_options, decode_options, identity_options,
                    history_options, grade_output_options, plugin_options, json_options, general_options});
}

int run_grade(const parsed_args &args) {
    if (args.last("application") == "help") {
        write_data(applications_help());
        return status_done;
    }
    grade_settings settings;
    std::string error;
    if (!take_settings(args, settings, error))
        return usage_error(error);
    if (args.has("save-calibration")) {
        std::string path = args.last("save-calibration");
        if (!imageio::save_calibration(path, settings.files.calibration, error))
            return fail("cannot save the calibration: " + error);
        progress("Saved the card's calibration in " + path);
    }
    const std::vector<std::string> &files = args.positional;
    if (files.empty())
        return status_done;

    run_state st(settings);
    st.modules = load_plugins_noting_skipped(args.last("plugin-dir", default_plugin_dir()));
    size_t shown = 0;
    bool interrupted = false;
    {
        unsigned jobs = (unsigned)std::min<size_t>(settings.jobs, files.size());
        grading_queue queue(files, settings.files, jobs);
        auto bar = [&] {
            size_t done = queue.done(), width = 30, filled = done * width / files.size();
            progress_bar("Grading [" + std::string(filled, '#') + std::string(width - filled, '-') + "] " +
                         std::to_string(done) + " of " + std::to_string(files.size()) + " files");
        };
        for (; shown < files.size() && !caught_signal(); shown++) {
            std::unique_ptr<graded_file> f;
            while (!(f = queue.take(shown, 0.1)) && !caught_signal())
                bar();
            if (!f)
                break;
            show_file(*f, st);
            bar();
        }
        interrupted = caught_signal() != 0;
        queue.stop();
        progress_bar("");
    }

    std::string interruption;
    if (interrupted) {
        interruption =
            "interrupted after " + std::to_string(shown) + " of " + std::to_string(files.size()) + " files";
        report()["interrupted"] = true;
    }
    if (files.size() > 1)
        write_data(summary_table(st));
    if (settings.json)
        report()["files"] = st.files;

    int status = st.status;
    write_profile_files(args, st, interruption, status);
    if (settings.report) {
        output_file out{"report", args.last("report")};
        if (!write_output(out, html_report(st.sections, interruption, st.not_graded), error))
            status = fail_after(error, status);
        else
            detail("wrote " + out.path);
    }
    if (interrupted)
        return fail(interruption, signal_status());
    if (status == status_done || (status == status_failed && files.size() == 1))
        return status; // a lone file's own line said why
    if (status != st.status)
        return status; // could not write: said so
    return fail(final_line(st, files.size()), status);
}

} // namespace host
