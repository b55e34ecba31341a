// The verification record through kestrel scan, as child processes against
// the reader simulator serving symbols that zint draws: each GS1
// application's verdict at X-dimensions inside and outside its range and
// at grades just above and below its requirement, with broken data, the
// wrong light or aperture, and what could not be checked; the exit
// statuses as the manual page's table gives them; who verified what from
// the settings file and the command line; and the report, parsed, its
// document id hashed again by Python, and printed by headless Chromium to
// one A4 page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "output/output.h"
#include "peers.h"
#include "support.h"

namespace {

using json = nlohmann::ordered_json;

testsupport::run_result run_kestrel(const std::vector<std::string> &args, double bound = 120) {
    std::vector<std::string> argv = {testsupport::bin_dir() + "/kestrel"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_program(argv, bound, "", {"LC_ALL=C.UTF-8", "TZ=UTC"});
}

// What a script of this folder prints of a file, by name.
std::map<std::string, std::string> facts_of(const std::string &script, const std::string &file) {
    return testsupport::python_facts(testsupport::source_dir() + "/tests/kestrel/" + script, file);
}

// A calibration in which the simulated reader (serial 1234) reads R = 0 at
// the raw reading 256 and R = 1 at 65280: a sample s is R = (s - 1) / 254.
std::string calibration_file(const testsupport::temp_dir &dir) {
    std::string calfile = dir.file("calibration.txt");
    if (testsupport::file_exists(calfile))
        return calfile;
    testsupport::simulator_program sim({});
    auto r = run_kestrel({"calibrate", "-q", "--device", sim.device(), "--calfile", calfile, "--raw-min",
                          "256", "--raw-max", "65280", "--true-min", "0", "--true-max", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    return calfile;
}

// A symbol as zint draws it.
struct symbol_drawn {
    const char *zint; // zint's symbology
    const char *data;
    const char *decoded; // what the engine reads
};
const symbol_drawn symbols[] = {
    {"EANX", "501234567890", "]E05012345678900"},
    {"ITF14", "1234567890123", "]I112345678901231"},
    {"GS1_128", "[01]09501101530003[17]261231[10]LOT42", "]C101095011015300031726123110LOT42"},
    {"DBAR_OMN", "0950110153000", "]e00109501101530003"},
    // Interleaved 2 of 5 of 14 digits whose last is not the GTIN's check digit (1).
    {"C25INTER", "12345678901234", "]I012345678901234"},
    // GS1 element strings in plain Code 128, without FNC1 in the first place.
    {"CODE128", "0109501101530003", "]C00109501101530003"},
};
enum { ean13, itf14, gs1_128, databar, itf_wrong_check, code128_plain };

std::string drawn_png(const testsupport::temp_dir &dir, int which) {
    std::string png = dir.file(std::string(symbols[which].zint) + ".png");
    if (!testsupport::file_exists(png)) {
        auto r = testsupport::run_program({"/usr/bin/zint", "-b", symbols[which].zint, "-d",
                                           symbols[which].data, "--quietzones", "-o", png});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    return png;
}

// Bars and spaces (sample values) that grade symbol contrast, through the
// calibration above, just above and below 1.5 and 0.5: SC = (high - low) /
// 254 is 0.319, graded as 32 % (1 + 0.12 / 0.2 = 1.6), 0.280 (28 %: 1.4),
// 0.181 (18 %: 0.03 / 0.05 = 0.6) and 0.173 (17 %: 0.4); every other
// parameter grades 4.
struct contrast {
    const char *low, *high;
    double grade;
};
const contrast grade_1_6{"30", "111", 1.6}, grade_1_4{"30", "101", 1.4}, grade_0_6{"26", "72", 0.6},
    grade_0_4{"26", "70", 0.4};

struct scan_run {
    testsupport::run_result r;
    json doc;
};

// Ten scans of a symbol served with the contrast and simulator options,
// graded with the options; the run's JSON document parsed.
scan_run scan_symbol(const testsupport::temp_dir &dir, int which, const contrast &c,
                     const std::vector<std::string> &sim_options, const std::vector<std::string> &options,
                     const char *count = "10") {
    std::vector<std::string> sim_args = {"--image", drawn_png(dir, which), "--low", c.low, "--high", c.high};
    sim_args.insert(sim_args.end(), sim_options.begin(), sim_options.end());
    testsupport::simulator_program sim(sim_args);
    EXPECT_FALSE(sim.path.empty());
    std::vector<std::string> args = {
        "scan",      "--getscan",           "-q",     "--count",           count, "--device", sim.device(),
        "--calfile", calibration_file(dir), "--json", dir.file("run.json")};
    args.insert(args.end(), options.begin(), options.end());
    scan_run out{run_kestrel(args), json()};
    out.doc = json::parse(testsupport::read_file(dir.file("run.json")), nullptr, false);
    return out;
}

// The X-dimension in samples of a symbol as the simulator serves it (its
// image resampled to 2048 samples), measured once.
double x_samples(const testsupport::temp_dir &dir, int which) {
    static std::map<int, double> measured;
    if (!measured.count(which)) {
        scan_run probe = scan_symbol(dir, which, grade_1_6, {}, {"--grade"}, "1");
        measured[which] = probe.doc["record"]["symbol"]["x_samples"].get<double>();
    }
    return measured[which];
}

// The requirements of one outcome in the record's verdict, by name.
std::string requirements_with(const json &record, const char *outcome) {
    std::string names;
    for (const auto &c : record["verdict"]["checks"])
        if (c["outcome"] == outcome)
            names += (names.empty() ? "" : ",") + c["requirement"].get<std::string>();
    return names;
}

TEST(VerificationRecord, EachApplicationJudgesGradeXDimensionDataLightAndAperture) {
    REQUIRE_PEERS("zint");
    struct row {
        const char *application;
        int symbol;
        contrast grade;
        double x_mm;                      // the X-dimension a sample pitch makes; 0: no pitch given
        std::vector<std::string> options; // more options of scan
        std::vector<std::string> sim;     // more options of the simulator
        int status;
        const char *failed;      // requirements failed
        const char *not_checked; // requirements not checked
    };
    const std::vector<std::string> ap06 = {"--aperture", "6"}, ap10 = {"--aperture", "10"},
                                   ap20 = {"--aperture", "20"};
    const row rows[] = {
        // EAN/UPC at the point of sale: X 0.264 to 0.660 mm, 1.5/06/660.
        {"gs1-retail", ean13, grade_1_6, 0.330, ap06, {}, 0, "", ""},
        {"gs1-retail", ean13, grade_1_4, 0.330, ap06, {}, 4, "symbol grade", ""},
        {"gs1-retail", ean13, grade_1_6, 0.700, ap06, {}, 4, "X-dimension", ""},
        {"gs1-retail", ean13, grade_1_6, 0.250, ap06, {}, 4, "X-dimension", ""},
        {"gs1-retail", ean13, grade_1_6, 0.330, ap10, {}, 4, "aperture", ""},
        {"gs1-retail", ean13, grade_1_6, 0, {}, {}, 5, "", "X-dimension,aperture"},
        // A calibration holds for one wavelength: a reader of another light
        // is uncalibrated.
        {"gs1-retail", ean13, grade_1_6, 0.330, ap06, {"--wavelength", "640"}, 4, "light", "calibration"},
        {"gs1-retail", ean13, grade_1_6, 0.330, ap06, {"--wavelength", "0"}, 5, "", "calibration,light"},
        {"gs1-retail", databar, grade_1_6, 0.330, ap06, {}, 4, "symbology", ""},
        // ITF-14: X 0.495 to 1.016 mm; 1.5/10/660 below X 0.635 mm, 0.5/20/660 from it.
        {"gs1-itf14", itf14, grade_1_6, 0.550, ap10, {}, 0, "", ""},
        {"gs1-itf14", itf14, grade_1_4, 0.550, ap10, {}, 4, "symbol grade", ""},
        {"gs1-itf14", itf14, grade_0_6, 0.800, ap20, {}, 0, "", ""},
        {"gs1-itf14", itf14, grade_0_4, 0.800, ap20, {}, 4, "symbol grade", ""},
        {"gs1-itf14", itf14, grade_0_6, 0.550, ap10, {}, 4, "symbol grade", ""},
        {"gs1-itf14", itf14, grade_1_6, 0.800, ap10, {}, 4, "aperture", ""},
        {"gs1-itf14", itf14, grade_1_6, 1.100, ap20, {}, 4, "X-dimension", ""},
        {"gs1-itf14", itf14, grade_1_6, 0.450, ap10, {}, 4, "X-dimension", ""},
        // Without X the stricter band's grade, and the aperture unknown.
        {"gs1-itf14", itf14, grade_1_6, 0, ap10, {}, 5, "", "X-dimension,aperture"},
        {"gs1-itf14", itf14, grade_0_6, 0, ap20, {}, 4, "symbol grade", "X-dimension,aperture"},
        {"gs1-itf14", itf_wrong_check, grade_1_6, 0.550, ap10, {}, 4, "data", ""},
        // GS1-128: X 0.495 to 1.016 mm, 1.5/10/660, GS1 element strings.
        {"gs1-128", gs1_128, grade_1_6, 0.550, ap10, {}, 0, "", ""},
        {"gs1-128", gs1_128, grade_1_4, 0.550, ap10, {}, 4, "symbol grade", ""},
        {"gs1-128", gs1_128, grade_1_6, 1.100, ap10, {}, 4, "X-dimension", ""},
        {"gs1-128", code128_plain, grade_1_6, 0.550, ap10, {}, 4, "data", ""},
        // GS1 DataBar Omnidirectional at the point of sale: as EAN/UPC.
        {"gs1-databar", databar, grade_1_6, 0.330, ap06, {}, 0, "", ""},
        {"gs1-databar", databar, grade_1_4, 0.330, ap06, {}, 4, "symbol grade", ""},
        {"gs1-databar", databar, grade_1_6, 0.200, ap06, {}, 4, "X-dimension", ""},
    };
    testsupport::temp_dir dir;
    for (size_t i = 0; i < std::size(rows); i++) {
#ifdef KESTREL_TRIMMED_TESTS
        if (i % 5 != 0) // the sanitizer build runs every fifth row
            continue;
#endif
        const row &w = rows[i];
        char trace[160];
        snprintf(trace, sizeof trace, "row %zu: %s, %s, grade %.1f, X %.3f mm", i, w.application,
                 symbols[w.symbol].zint, w.grade.grade, w.x_mm);
        SCOPED_TRACE(trace);
        std::vector<std::string> options = {"--application", w.application};
        if (w.x_mm > 0)
            options.insert(options.end(),
                           {"--sample-pitch", std::to_string(w.x_mm / x_samples(dir, w.symbol))});
        options.insert(options.end(), w.options.begin(), w.options.end());
        scan_run run = scan_symbol(dir, w.symbol, w.grade, w.sim, options);
        ASSERT_FALSE(run.doc.is_discarded()) << run.r.err;
        const json &record = run.doc["record"];
        EXPECT_EQ(run.r.status, w.status) << run.r.err;
        EXPECT_EQ(run.doc["status"], w.status);
        EXPECT_EQ(record["symbol"]["symbol"], symbols[w.symbol].decoded);
        EXPECT_NEAR(record["symbol"]["grade"].get<double>(), w.grade.grade, 1e-9);
        if (w.x_mm > 0)
            EXPECT_NEAR(record["symbol"]["x_mm"].get<double>(), w.x_mm, 0.0015);
        else
            EXPECT_TRUE(record["symbol"]["x_mm"].is_null());
        EXPECT_EQ(requirements_with(record, "failed"), w.failed);
        EXPECT_EQ(requirements_with(record, "not checked"), w.not_checked);
        const char *state = w.status == 0 ? "pass" : w.status == 4 ? "fail" : "not checked";
        EXPECT_EQ(record["verdict"]["state"], state);
        EXPECT_EQ(record["requirements"]["application"], w.application);
        // The text output states the same verdict, requirement by
        // requirement, and the error line names what failed or was not
        // checked.
        EXPECT_NE(
            run.r.out.find("  Verdict            " + record["verdict"]["summary"].get<std::string>() + "\n"),
            std::string::npos)
            << run.r.out;
        for (const auto &c : record["verdict"]["checks"])
            EXPECT_NE(run.r.out.find(c["outcome"].get<std::string>()), std::string::npos);
        for (const auto &c : record["verdict"]["checks"]) {
            std::string line = "    " + c["outcome"].get<std::string>();
            line += std::string(21 - line.size(), ' ') + c["text"].get<std::string>() + "\n";
            EXPECT_NE(run.r.out.find(line), std::string::npos) << line << run.r.out;
            if (c["outcome"] != "met" && (w.status == 4) == (c["outcome"] == "failed")) {
                EXPECT_NE(run.r.err.find(c["text"].get<std::string>()), std::string::npos) << run.r.err;
            }
        }
        if (w.status == 0)
            EXPECT_EQ(run.r.err, "");
        else
            EXPECT_EQ(run.r.err.rfind(std::string("kestrel scan: ") +
                                          (w.status == 4 ? "does not meet " : "not all of ") + w.application,
                                      0),
                      0u)
                << run.r.err;
    }
}

// The EXIT STATUS section of the manual page as (status, text) pairs, the
// text with groff's markup taken out.
std::vector<std::pair<std::string, std::string>> manual_exit_statuses() {
    std::ifstream in(testsupport::source_dir() + "/docs/kestrel.1");
    std::vector<std::pair<std::string, std::string>> entries;
    bool inside = false, status_next = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH EXIT STATUS";
            continue;
        }
        if (!inside)
            continue;
        if (line == ".TP") {
            status_next = true;
            continue;
        }
        if (line == ".PP") { // the table ends; what follows explains it
            inside = false;
            continue;
        }
        std::string text = line;
        for (const char *markup : {".BR ", ".B ", ".I ", ".IR ", ".RB "})
            if (text.rfind(markup, 0) == 0)
                text = text.substr(strlen(markup));
        std::string plain;
        for (size_t k = 0; k < text.size(); k++) {
            if (text.compare(k, 2, "\\-") == 0 || text.compare(k, 2, "\\f") == 0) {
                if (text[k + 1] == '-')
                    plain += '-';
                k += text[k + 1] == 'f' ? 2 : 1;
                continue;
            }
            if (text[k] != '"')
                plain += text[k];
        }
        if (status_next) {
            entries.push_back({plain, ""});
            status_next = false;
        } else if (!entries.empty()) {
            entries.back().second += (entries.back().second.empty() ? "" : " ") + plain;
        }
    }
    return entries;
}

TEST(VerificationRecord, ExitStatusesAreOneTableInTheManualAndTheHelp) {
    auto manual = manual_exit_statuses();
    ASSERT_EQ(manual.size(), std::size(host::exit_status_table));
    for (size_t i = 0; i < manual.size(); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(manual[i].first, host::exit_status_table[i].status);
        EXPECT_EQ(manual[i].second, host::exit_status_table[i].meaning);
    }
    // The help shows the same table.
    auto r = run_kestrel({"--help"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(host::exit_status_help()), std::string::npos) << r.out;
    r = run_kestrel({"scan", "--help"});
    EXPECT_NE(r.out.find(host::exit_status_help()), std::string::npos) << r.out;
}

TEST(VerificationRecord, ExitStatusesOfAScanAsTheTableGivesThem) {
    // The simulator's Code 39 symbol, which no GS1 application carries.
    testsupport::temp_dir dir;
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    std::string calfile = calibration_file(dir);
    struct row {
        std::vector<std::string> options;
        int status;
        const char *error; // the start of the error line
    };
    const row rows[] = {
        {{"--grade"}, 0, nullptr},
        {{"--count", "10", "--min-grade", "3.9"}, 0, nullptr},
        {{"--count", "10", "--application", "gs1-128"},
         4,
         "kestrel scan: does not meet gs1-128: symbology Code 39"},
        {{"--count", "3", "--min-grade", "B"}, 5, "kestrel scan: not all of a symbol grade of 2.5 (B)"},
        // A report that cannot be written: could not write comes first.
        {{"--count", "10", "--application", "gs1-128", "--report", "/dev/full"},
         1,
         "kestrel scan: write error on /dev/full"},
        {{"--min-grade", "5"}, 2, "kestrel scan: bad --min-grade '5'"},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        std::vector<std::string> args = {"scan",       "--getscan", "-q",   "--device",
                                         sim.device(), "--calfile", calfile};
        args.insert(args.end(), rows[i].options.begin(), rows[i].options.end());
        auto r = run_kestrel(args);
        EXPECT_EQ(r.status, rows[i].status) << r.err;
        if (rows[i].error)
            EXPECT_EQ(r.err.rfind(rows[i].error, 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

TEST(VerificationRecord, WhoVerifiedWhatComesFromTheSettingsFileAndTheCommandLine) {
    testsupport::temp_dir dir;
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    std::string settings = dir.file("settings.ini");
    testsupport::write_file(settings, "# the QA bench\n"
                                      "[reader]\nspeed = fast\n"
                                      "[record]\n"
                                      "operator = J\xC3\xB6rg M\xC3\xBCller\n"
                                      "  job=J-2024-17  \n"
                                      "shift = night\n"
                                      "product = Tomato soup 400 g\n");
    auto r = run_kestrel({"scan", "--getscan", "--grade", "--device", sim.device(), "--calfile",
                          calibration_file(dir), "--settings", settings, "--job", "J-2024-18", "--lot",
                          "4711", "--json", dir.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    json record = json::parse(testsupport::read_file(dir.file("r.json")))["record"];
    EXPECT_EQ(record["operator"], "J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(record["job"], "J-2024-18"); // the command line over the file
    EXPECT_EQ(record["lot"], "4711");
    EXPECT_EQ(record["product"], "Tomato soup 400 g");
    EXPECT_EQ(record["note"], "");
    EXPECT_NE(r.err.find("kestrel scan: warning: " + settings + " line 7: unknown key 'shift' in [record]\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("speed"), std::string::npos) << r.err; // other sections are others'
    EXPECT_NE(r.out.find("  Operator           J\xC3\xB6rg M\xC3\xBCller\n  Job                J-2024-18\n"
                         "  Lot                4711\n  Product            Tomato soup 400 g\n"
                         "  Note               not given\n"),
              std::string::npos)
        << r.out;

    // A value no record takes is bad use, with the line.
    testsupport::write_file(settings, "[record]\nnote = " + std::string(201, 'n') + "\n");
    r = run_kestrel({"scan", "--device", sim.device(), "--settings", settings});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("kestrel scan: " + settings + " line 2: note longer than 200 bytes", 0), 0u)
        << r.err;
}

TEST(VerificationRecord, ReportIsARecordThatPrintsOnOneA4Page) {
    REQUIRE_PEERS("zint", "chromium", "pdfinfo", "pdftotext", "pdftoppm");
    testsupport::temp_dir dir;
    std::string settings = dir.file("settings.ini");
    testsupport::write_file(settings, "[record]\noperator = J\xC3\xB6rg M\xC3\xBCller\n");
    // X 0.800 mm (beyond 0.660) and aperture 05 (not 06): two reasons.
    std::vector<std::string> options = {"--application",  "gs1-retail",
                                        "--sample-pitch", std::to_string(0.8 / x_samples(dir, ean13)),
                                        "--aperture",     "5",
                                        "--settings",     settings,
                                        "--job",          "J-2024-17",
                                        "--lot",          "4711",
                                        "--product",      "Tomato soup <400 g>",
                                        "--note",         "first article & proof",
                                        "--report",       dir.file("r.html")};
    scan_run run = scan_symbol(dir, ean13, grade_1_6, {}, options);
    ASSERT_EQ(run.r.status, 4) << run.r.err;
    const json &record = run.doc["record"];

    auto facts = facts_of("report_facts.py", dir.file("r.html"));
    EXPECT_EQ(facts["verdict"], "Does not meet gs1-retail");
    EXPECT_EQ(facts["failed"], "X-dimension 0.800 mm is outside the 0.264 to 0.660 mm required;"
                               "aperture 05 is not the 06 required");
    EXPECT_EQ(facts["not_checked"], "");
    EXPECT_EQ(
        facts["met"].rfind("met symbology EAN/UPC; data keeps gs1-retail's rules; symbol grade 1.6, at least "
                           "1.5 required; symbol grade over 10 scans; reflectance calibrated; light 660 nm",
                           0),
        0u)
        << facts["met"];
    EXPECT_EQ(facts["identity.Operator"], "J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(facts["identity.Job"], "J-2024-17");
    EXPECT_EQ(facts["identity.Lot"], "4711");
    EXPECT_EQ(facts["identity.Product"], "Tomato soup <400 g>");
    EXPECT_EQ(facts["identity.Note"], "first article & proof");
    EXPECT_EQ(facts["scan_rows"], "10");
    EXPECT_EQ(facts["uncalibrated"], ""); // calibrated: no mark
    EXPECT_EQ(facts["page_numbers"], "1");
    EXPECT_EQ(facts["outside"], "0");
    // The document id: the JSON document's, and the SHA-256 of the record
    // as the JSON document holds it, computed again by Python.
    EXPECT_EQ(facts["document_id"], record["document_id"]);
    auto hashed =
        testsupport::run_program({"/usr/bin/python3", "-c",
                                  "import hashlib, json, sys\n"
                                  "record = json.load(open(sys.argv[1]))['record']\n"
                                  "given = record.pop('document_id')\n"
                                  "text = json.dumps(record, separators=(',', ':'), ensure_ascii=False)\n"
                                  "print(given == hashlib.sha256(text.encode()).hexdigest())\n",
                                  dir.file("run.json")});
    EXPECT_EQ(hashed.out, "True\n") << hashed.err;

    // Printed by headless Chromium: one A4 page, every word on it, none
    // smaller than about 6 points, with the id and the page number in the
    // margins.
    std::string pdf = dir.file("r.pdf");
    auto printed = testsupport::run_program(
        {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + dir.file("chromium"), "--no-pdf-header-footer", "--print-to-pdf=" + pdf,
         "file://" + dir.file("r.html")},
        120);
    ASSERT_EQ(printed.status, 0) << printed.err;
    auto page = facts_of("pdf_facts.py", pdf);
    EXPECT_EQ(page["pages"], "1");
    EXPECT_EQ(page["size"], "595x842"); // A4 in points
    EXPECT_EQ(page["outside"], "0");
    EXPECT_GE(std::stod(page["smallest_word"]), 7.0); // a 6-point font's line of text
    const std::string &text = page["text1"];
    for (const std::string &part : std::vector<std::string>{
             "Does not meet gs1-retail", "X-dimension 0.800 mm is outside the 0.264 to 0.660 mm required",
             "aperture 05 is not the 06 required", "J\xC3\xB6rg M\xC3\xBCller", "Tomato soup <400 g>",
             "ISO/IEC 15416:2016", "gs1-retail", "1.6/05/660", "Page 1 of 1",
             "Document " + record["document_id"].get<std::string>()})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    for (int k = 1; k <= 10; k++) // each scan's row, the last one included
        EXPECT_NE(text.find(" " + std::to_string(k) + " 1.6 C "), std::string::npos) << k << "\n" << text;
    auto png = testsupport::run_program(
        {"/usr/bin/pdftoppm", "-r", "100", "-png", "-singlefile", pdf, dir.file("r")});
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_TRUE(testsupport::file_exists(dir.file("r.png")));

    // Thirty scans run onto a second page, numbered.
    options.back() = dir.file("r30.html");
    run = scan_symbol(dir, ean13, grade_1_6, {}, options, "30");
    ASSERT_EQ(run.r.status, 4) << run.r.err;
    printed = testsupport::run_program({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                        "--no-first-run", "--disable-background-networking",
                                        "--disable-component-update", "--disable-sync",
                                        "--user-data-dir=" + dir.file("chromium"), "--no-pdf-header-footer",
                                        "--print-to-pdf=" + pdf, "file://" + dir.file("r30.html")},
                                       120);
    ASSERT_EQ(printed.status, 0) << printed.err;
    page = facts_of("pdf_facts.py", pdf);
    EXPECT_EQ(page["pages"], "2");
    EXPECT_NE(page["text2"].find("Page 2 of 2"), std::string::npos) << page["text2"];
    EXPECT_NE(page["text2"].find(" 30 1.6 C "), std::string::npos) << page["text2"];
}

} // namespace
