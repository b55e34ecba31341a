// The host program's grading through the verifier engine: zint-rendered
// Code 39 and Code 32 profiles read as ZXingReader reads them and
// interpreted by pharma_it, each scan's row, the symbol report and what it
// offers the plug-ins, the plot's marks; and as child processes against
// the reader simulator: kestrel scan --grade over several scans with the
// symbol grade, zint's EAN-13 and MSI symbols served by the simulator
// reaching ukcoupon and pharma_be, --symbology, the HTML report, and the
// demo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "grading/grading.h"
#include "grading/plugins.h"
#include "output/grade_output.h"
#include "peers.h"
#include "readersim.h"
#include "support.h"

using namespace host;

namespace {

// Samples stand for R = s/255 with this calibration.
constexpr unsigned cal_black = 0, cal_white = 0xFF00;

// A graded scan on the heap (the result is about 80 KB).
std::unique_ptr<verify_scan_t> graded(const std::vector<uint8_t> &samples, const verify_options_t &o = {}) {
    auto scan = std::make_unique<verify_scan_t>();
    grade_samples(samples, cal_black, cal_white, o, *scan);
    return scan;
}

// zint's image of one symbol, as PNG and SVG (for the text it prints).
struct rendered {
    std::string png, svg;
};

rendered render(const testsupport::temp_dir &dir, const std::vector<std::string> &symbology,
                const std::string &data, double scale = 1) {
    rendered out{dir.file("symbol.png"), dir.file("symbol.svg")};
    for (const std::string &file : {out.png, out.svg}) {
        std::vector<std::string> argv = {
            "/usr/bin/zint", "-d", data, "--quietzones", "--scale=" + std::to_string(scale), "-o", file};
        argv.insert(argv.begin() + 1, symbology.begin(), symbology.end());
        auto r = testsupport::run_program(argv);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    return out;
}

// What ZXingReader reads of a Code 39 image: the quoted part of its
// "Text:" line, "" for none. "-ispure" suits zint's images.
std::string zxing_code39(const std::string &png) {
    auto r = testsupport::run_program({"/usr/bin/ZXingReader", "-format", "Code39", "-ispure", png});
    size_t at = r.out.find("Text:");
    if (at == std::string::npos)
        return "";
    size_t open = r.out.find('"', at), close = r.out.find("\"\n", at);
    return open == std::string::npos || close == std::string::npos ? ""
                                                                   : r.out.substr(open + 1, close - open - 1);
}

const plugin_module *module_named(const std::vector<plugin_module> &modules, const std::string &name) {
    auto m =
        std::find_if(modules.begin(), modules.end(), [&](const plugin_module &p) { return p.name == name; });
    return m == modules.end() ? nullptr : &*m;
}

TEST(HostGrading, ZintCode39AndCode32ReadAsZXingReadsThem) {
    REQUIRE_PEERS("zint", "ZXingReader");
    struct row {
        const char *symbology;
        const char *data;
        double scale;     // zint's X dimension, half pixels
        double low, high; // sample values that black and white become
    };
    static const row rows[] = {
        {"CODE39", "KESTREL-39", 1, 0, 255},   {"CODE39", "A1B2 C3", 0.5, 40, 200},
        {"CODE39", "HELLO WORLD", 2, 90, 170}, {"CODE39", "$/+%.-", 1.5, 60, 230},
        {"CODE39", "0123456789", 5, 20, 120},  {"CODE32", "12345678", 1, 0, 255},
        {"CODE32", "00000001", 0.5, 50, 210},  {"CODE32", "99999999", 5, 80, 180},
        {"CODE32", "31415926", 2, 30, 140},
    };
    auto modules = load_plugins(testsupport::bin_dir());
    const plugin_module *pharma = module_named(modules, "pharma_it");
    ASSERT_NE(pharma, nullptr) << "pharma_it.so not found in " << testsupport::bin_dir();

    testsupport::temp_dir dir;
    for (size_t k = 0; k < std::size(rows); k++) {
        const row &r = rows[k];
        SCOPED_TRACE("row " + std::to_string(k) + ": " + r.data);
        rendered img = render(dir, {"-b", r.symbology}, r.data, r.scale);
        std::string expected = zxing_code39(img.png);
        ASSERT_FALSE(expected.empty()) << "ZXingReader read nothing from " << img.png;

        std::vector<uint8_t> samples;
        std::string error;
        ASSERT_TRUE(readersim::samples_from_image(img.png, -1, r.low, r.high, samples, error)) << error;
        auto scan = graded(samples);
        ASSERT_TRUE(scan->decoded) << scan->failure;
        EXPECT_EQ(decoded_symbol(*scan), "]A0" + expected);
        EXPECT_NEAR(scan->param[VERIFY_P_SC].value, (r.high - r.low) / 255, 0.01);
        EXPECT_GT(scan->param[VERIFY_P_DECODABILITY].value, 0.5);

        if (std::string(r.symbology) == "CODE32") {
            std::string printed = testsupport::zint_printed_text(img.svg); // "A" and the nine digits
            ASSERT_EQ(printed.size(), 10u) << printed;
            symbol sym;
            ASSERT_TRUE(parse_symbol(decoded_symbol(*scan), sym, error)) << error;
            plugin_answer answer = offer(*pharma, sym);
            EXPECT_EQ(answer.result, prAccepted);
            EXPECT_NE(answer.text.find(printed.substr(1)), std::string::npos)
                << "pharma_it: " << answer.text << ", zint printed " << printed;
        }
    }
}

TEST(HostGrading, ScanRowsAndMinimumGrades) {
    // Bars at 0.10 and spaces at 0.90: every parameter A.
    readersim::profile clean;
    clean.low = 25.5;
    clean.high = 229.5;
    clean.blur = 0;
    EXPECT_EQ(
        scan_row(*graded(readersim::make_samples(clean))),
        "  grade 4.0 A: Decode A, Rmin A, SC 4.0 A, ECmin A, MOD 4.0 A, Defects 4.0 A, Decodability 4.0 "
        "A, Quiet zones A; ]A0KESTREL\n");
    // Bars at 40 and spaces at 110 of 255: symbol contrast 27.5 %, graded
    // as 28 %: 1 + (0.28 - 0.20) / 0.20 = 1.4 (D).
    readersim::profile low;
    low.low = 40;
    low.high = 110;
    auto dim = graded(readersim::make_samples(low));
    EXPECT_EQ(scan_row(*dim).substr(0, 50), "  grade 1.4 D: Decode A, Rmin A, SC 1.4 D, ECmin A");
    EXPECT_EQ(below_minimum(*dim, grade_of_letter("C")), std::vector<std::string>{"Symbol contrast 1.4 D"});
    EXPECT_TRUE(below_minimum(*dim, grade_of_letter("d")).empty());
    EXPECT_EQ(
        scan_row(*graded(std::vector<uint8_t>(2048, 128))),
        "  grade 0.0 F: Decode F, Rmin F, SC 0.0 F, ECmin F, MOD 0.0 F, Defects 0.0 F, Decodability 0.0 "
        "F, Quiet zones F; not decoded: no contrast\n");

    struct letter_row {
        const char *letter;
        double lowest;
    };
    static const letter_row letters[] = {{"A", 3.5}, {"b", 2.5}, {"C", 1.5}, {"D", 0.5}, {"F", 0},
                                         {"E", -1},  {"", -1},   {"AB", -1}, {"4", -1}};
    for (size_t i = 0; i < std::size(letters); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(grade_of_letter(letters[i].letter), letters[i].lowest);
    }
}

// Number of elements of an SVG with the given class attribute.
size_t count_class(const std::string &svg, const std::string &css_class) {
    size_t n = 0;
    for (size_t at = svg.find("class=\"" + css_class + "\""); at != std::string::npos;
         at = svg.find("class=\"" + css_class + "\"", at + 1))
        n++;
    return n;
}

// The value of an attribute in the text after `from`.
double attribute_after(const std::string &text, size_t from, const std::string &name) {
    return std::stod(text.substr(text.find(name + "=\"", from) + name.size() + 2));
}

TEST(HostGrading, PlotMarksTheThresholdEveryEdgeAndTheQuietZones) {
    std::vector<uint8_t> samples = readersim::make_samples(readersim::profile());
    auto scan = graded(samples);
    ASSERT_TRUE(scan->decoded);
    std::string plain = profile_svg(samples, cal_black, cal_white, "plain", true);
    EXPECT_EQ(count_class(plain, "edge"), 0u);
    EXPECT_EQ(count_class(plain, "threshold"), 0u);
    EXPECT_EQ(count_class(plain, "quiet-zone"), 0u);
    profile_marks marks = marks_of(*scan);
    std::string marked = profile_svg(samples, cal_black, cal_white, "marked", true, marks);
    EXPECT_EQ(marks.edges.size(), 9u * 10); // nine characters, two quiet zones
    EXPECT_EQ(count_class(marked, "edge"), marks.edges.size());
    EXPECT_EQ(count_class(marked, "threshold"), 1u);
    char label[64];
    // The threshold is labelled and drawn on the axis's scale, R from 0 to 1.
    snprintf(label, sizeof label, "global threshold R = %.3f, %zu edges", scan->gt, marks.edges.size());
    EXPECT_NE(marked.find(label), std::string::npos);
    size_t white = marked.find("class=\"level\""), black = marked.find("class=\"level\"", white + 1);
    size_t threshold = marked.find("class=\"threshold\"");
    ASSERT_NE(black, std::string::npos);
    ASSERT_NE(threshold, std::string::npos);
    double y0 = attribute_after(marked, black, "y1"), y1 = attribute_after(marked, white, "y1");
    EXPECT_NEAR(attribute_after(marked, threshold, "y1"), y0 + (y1 - y0) * scan->gt, 0.01);

    // Both quiet zones shaded, from the profile's ends to the symbol's outer
    // bars, wide enough (amber), each with the line where its least width
    // ends: ten narrow modules of 8 samples from the symbol.
    EXPECT_EQ(count_class(marked, "quiet-zone"), 2u);
    EXPECT_EQ(count_class(marked, "quiet-limit"), 2u);
    ASSERT_EQ(marks.quiet_zones.size(), 2u);
    EXPECT_NEAR(marks.quiet_zones[0].start, -0.5, 1e-9);
    EXPECT_NEAR(marks.quiet_zones[0].end, scan->element[scan->symbol_first].start, 1e-9);
    EXPECT_NEAR(marks.quiet_zones[1].end, samples.size() - 0.5, 1e-9);
    EXPECT_NEAR(marks.quiet_zones[0].required, 80, 1);
    size_t zone = marked.find("class=\"quiet-zone\"");
    EXPECT_NE(marked.substr(zone, 200).find("fill=\"#f9a825\""), std::string::npos)
        << marked.substr(zone, 200);
    EXPECT_NE(marked.find("quiet zones "), std::string::npos);

    // A left quiet zone cut to 5 modules (of the 10 it needs) is drawn red.
    size_t keep = (size_t)std::lround(scan->element[scan->symbol_first].start - 5 * scan->module);
    std::vector<uint8_t> cut(samples.begin() + (ptrdiff_t)keep, samples.end());
    auto short_scan = graded(cut);
    ASSERT_EQ(decoded_symbol(*short_scan), "]A0KESTREL") << short_scan->failure;
    ASSERT_EQ(short_scan->param[VERIFY_P_QUIET_ZONE].grade, 0.0);
    std::string short_zone = profile_svg(cut, cal_black, cal_white, "cut", true, marks_of(*short_scan));
    size_t left = short_zone.find("class=\"quiet-zone\""),
           right = short_zone.find("class=\"quiet-zone\"", left + 1);
    EXPECT_NE(short_zone.substr(left, right - left).find("fill=\"#e53935\""), std::string::npos);
    EXPECT_NE(short_zone.substr(right, 200).find("fill=\"#f9a825\""), std::string::npos);
    // No contrast, no marks.
    std::vector<uint8_t> flat(2048, 90);
    std::string none = profile_svg(flat, cal_black, cal_white, "flat", true, marks_of(*graded(flat)));
    EXPECT_EQ(count_class(none, "threshold"), 0u);
    EXPECT_EQ(count_class(none, "quiet-zone"), 0u);
}

// The symbol over scans of these texts (Code 39, as the simulator draws).
verify_symbol_t symbol_of(const std::vector<std::string> &texts) {
    graded_run run;
    run.scans.reserve(texts.size());
    for (const auto &t : texts) {
        readersim::profile p;
        p.text = t;
        run.add(t.empty() ? std::vector<uint8_t>(2048, 200) : readersim::make_samples(p), cal_black,
                cal_white);
    }
    return run.symbol();
}

TEST(HostGrading, SymbolReportOffersOnlyDataTheScansAgreeOn) {
    auto modules = load_plugins(testsupport::bin_dir());
    ASSERT_FALSE(modules.empty());
    auto report = [&](const verify_symbol_t &s, const std::vector<plugin_module> &m) {
        return symbol_report(s, offer_decoded(decoded_symbol(s), s.consistent, m), "calibrated reflectance");
    };
    std::string agreed = report(symbol_of({"+H+I", "+H+I"}), modules);
    // No aperture given: the notation names none.
    EXPECT_EQ(agreed.rfind("Symbol grade 4.0 A over 2 scans (calibrated reflectance): 4.0/no aperture/?\n"
                           "  Parameter          Mean value         Mean grade\n"
                           "  Decode             2 of 2 decoded     4.0 A\n",
                           0),
              0u)
        << agreed;
    EXPECT_NE(agreed.find("  Symbology          Code 39, X = 8.0"), std::string::npos) << agreed;
    EXPECT_NE(agreed.find("  Data               ]A0+H+I\nPlug-in answers for ]A0+H+I:\n"), std::string::npos)
        << agreed;
    EXPECT_NE(agreed.find("fullascii39  accepted (1)\n  name: "), std::string::npos) << agreed;
    EXPECT_NE(agreed.find("  text: hi\n"), std::string::npos) << agreed;

    // One scan undecoded: the symbol's mean falls, the data is still offered.
    std::string partly = report(symbol_of({"+H+I", ""}), modules);
    EXPECT_NE(partly.find("Symbol grade 2.0 C over 2 scans"), std::string::npos) << partly;
    EXPECT_NE(partly.find("  Decode             1 of 2 decoded     2.0 C\n"), std::string::npos) << partly;
    EXPECT_NE(partly.find("fullascii39  accepted (1)"), std::string::npos) << partly;

    std::string disagree = report(symbol_of({"+H+I", "KESTREL"}), modules);
    EXPECT_NE(disagree.find("Symbol grade 0.0 F over 2 scans"), std::string::npos) << disagree;
    EXPECT_NE(disagree.find("  scans 1 and 2 decoded to different data\n"), std::string::npos) << disagree;
    EXPECT_NE(disagree.find("The scans disagree: nothing is offered to the plug-ins.\n"), std::string::npos)
        << disagree;
    EXPECT_EQ(disagree.find("accepted"), std::string::npos) << disagree;

    std::string none = report(symbol_of({""}), modules);
    EXPECT_NE(none.find("Nothing decoded, nothing offered to the plug-ins.\n"), std::string::npos) << none;
    EXPECT_EQ(none.find("  Data "), std::string::npos) << none;
    std::string alone = report(symbol_of({"+H+I"}), {});
    EXPECT_NE(alone.find("No plug-in modules to offer ]A0+H+I to.\n"), std::string::npos) << alone;
}

// ---- The program ----

testsupport::run_result run_kestrel(const std::vector<std::string> &args, double bound = 60) {
    std::vector<std::string> argv = {testsupport::bin_dir() + "/kestrel"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_program(argv, bound, "", {"LC_ALL=C.UTF-8"});
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST(HostGrading, ScanGradesEachScanAndTheSymbolOverThem) {
    testsupport::simulator_program sim({"--wavelength", "640"});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    auto r = run_kestrel({"scan", "--getscan", "--count", "10", "--grade", "--device", sim.device(),
                          "--calfile", dir.file("cal.txt")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "\n  grade 4.0 A: Decode A, Rmin A, SC "), 10u) << r.out;
    EXPECT_EQ(count_of(r.out, "; ]A0KESTREL\n"), 10u) << r.out;
    for (const char *part : {"Symbol grade 4.0 A over 10 scans (uncalibrated: the reader's raw scale, not "
                             "reflectance): 4.0/no aperture/640\n",
                             "  Decode             10 of 10 decoded   4.0 A\n", "  Symbol contrast    ",
                             "  Symbology          Code 39, X = 8.0", "  Data               ]A0KESTREL\n",
                             "Plug-in answers for ]A0KESTREL:\n", "pharma_it    rejected (-1)\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    // Rows follow their scans, the symbol comes last.
    EXPECT_LT(r.out.find("scan 10 "), r.out.rfind("  grade 4.0 A"));
    EXPECT_LT(r.out.rfind("  grade 4.0 A"), r.out.find("Symbol grade"));

    // The aperture as given; without one the notation names none and the
    // record the one X in mm calls for: 8 samples of 0.05 mm are 0.40 mm,
    // aperture 10; of 0.02 mm, 0.16 mm, aperture 03; without a scale 06.
    struct row {
        std::vector<std::string> options;
        const char *notation;
        const char *aperture; // the record's line
    };
    const row rows[] = {
        {{"--aperture", "5"}, "4.0/05/640", "05 (0.125 mm), given"},
        {{"--sample-pitch", "0.05"},
         "4.0/no aperture/640",
         "not known, none in the notation: the reader's aperture was not given with --aperture; 10 (0.250 "
         "mm) suits this X-dimension"},
        {{"--sample-pitch", "0.02"},
         "4.0/no aperture/640",
         "not known, none in the notation: the reader's aperture was not given with --aperture; 03 (0.075 "
         "mm) suits this X-dimension"},
        {{},
         "4.0/no aperture/640",
         "not known, none in the notation: the reader's aperture was not given with --aperture; 06 (0.150 "
         "mm) suits this X-dimension"},
    };
    for (const auto &row : rows) {
        std::vector<std::string> args = {"scan",     "--getscan",  "-q",        "--grade",
                                         "--device", sim.device(), "--calfile", dir.file("cal.txt")};
        args.insert(args.end(), row.options.begin(), row.options.end());
        r = run_kestrel(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(
            r.out.find(std::string("over 1 scan (uncalibrated: the reader's raw scale, not reflectance): ") +
                       row.notation + "\n"),
            std::string::npos)
            << row.notation << "\n"
            << r.out;
        EXPECT_NE(r.out.find(std::string("\n  Aperture           ") + row.aperture + "\n"), std::string::npos)
            << row.aperture << "\n"
            << r.out;
    }
    r = run_kestrel({"scan", "--getscan", "-q", "--grade", "--sample-pitch", "0.05", "--device", sim.device(),
                     "--calfile", dir.file("cal.txt")});
    EXPECT_NE(r.out.find(" samples (0.40"), std::string::npos) << r.out;
}

TEST(HostGrading, GradingOptionsAreCheckedBeforeTheReaderIsOpened) {
    struct row {
        std::vector<std::string> args;
        const char *error;
    };
    const row rows[] = {
        {{"--symbology", "qr"},
         "bad --symbology 'qr' (one of: ean-upc, code39, itf, codabar, code128, databar, msi, code93)"},
        {{"--check", "maybe"}, "bad --check 'maybe' (one of: none, keep, strip)"},
        {{"--msi-check", "mod10"}, "--msi-check needs --check keep or --check strip"},
        {{"--aperture", "0"}, "bad --aperture '0'"},
        {{"--sample-pitch", "-1"}, "bad --sample-pitch '-1'"},
        {{"--grade", "--count", "1001"}, "bad --count 1001 with grading (1 to 1000"},
    };
    testsupport::temp_dir dir;
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(i);
        std::vector<std::string> args = {"scan", "--device", "usbserial-00001234=" + dir.file("none")};
        args.insert(args.end(), rows[i].args.begin(), rows[i].args.end());
        auto r = run_kestrel(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("kestrel scan: " + std::string(rows[i].error), 0), 0u) << r.err;
    }
}

TEST(HostGrading, ZintSymbolsServedByTheReaderReachTheirPlugins) {
    REQUIRE_PEERS("zint");
    struct row {
        std::vector<std::string> symbology; // zint's options
        const char *data;
        const char *forced;   // --symbology
        const char *wrong;    // a --symbology that cannot read it
        const char *expected; // the symbol the plug-ins get
        const char *plugin;
        const char *text; // the plug-in's interpretation
    };
    const row rows[] = {
        // A UK coupon: EAN-13 beginning with 99, zint adding the check digit.
        {{"-b", "EANX"},
         "991234567890",
         "ean-upc",
         "code128",
         "]E09912345678909",
         "ukcoupon",
         "1234 567 £8.90"},
        // A Belgian pharmacode: six digits and their MSI modulo-10 check digit.
        {{"-b", "MSI_PLESSEY", "--vers=1"}, "123456", "msi", "code39", "]M01234566", "pharma_be", "1234-566"},
    };
    testsupport::temp_dir dir;
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &w = rows[i];
        SCOPED_TRACE(w.data);
        rendered img = render(dir, w.symbology, w.data, 1.5);
        testsupport::simulator_program sim({"--png", img.png, "--low", "30", "--high", "220"});
        ASSERT_FALSE(sim.path.empty());
        for (const char *forced : {(const char *)nullptr, w.forced}) {
            std::vector<std::string> args = {"scan",       "--getscan", "--grade",          "--device",
                                             sim.device(), "--calfile", dir.file("cal.txt")};
            if (forced)
                args.insert(args.end(), {"--symbology", forced});
            auto r = run_kestrel(args);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("  Data               " + std::string(w.expected) + "\n"), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find(std::string(w.plugin) + std::string(12 - strlen(w.plugin), ' ') +
                                 " accepted (1)\n"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("  text: " + std::string(w.text)), std::string::npos) << r.out;
        }
        auto r = run_kestrel({"scan", "--getscan", "--grade", "--symbology", w.wrong, "--device",
                              sim.device(), "--calfile", dir.file("cal.txt")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Nothing decoded, nothing offered to the plug-ins.\n"), std::string::npos)
            << r.out;
    }
}

TEST(HostGrading, ScanGradeOnAZintCode32Symbol) {
    REQUIRE_PEERS("zint", "ZXingReader");
    testsupport::temp_dir dir;
    rendered img = render(dir, {"-b", "CODE32"}, "27182818");
    std::string expected = zxing_code39(img.png);
    std::string printed = testsupport::zint_printed_text(img.svg);
    ASSERT_EQ(printed.size(), 10u);

    testsupport::simulator_program sim(
        {"--png", img.png, "--low", "40", "--high", "200", "--announce-every", "0.2"});
    ASSERT_FALSE(sim.path.empty());
    auto r = run_kestrel({"scan", "--device", sim.device(), "--calfile", dir.file("cal.txt"), "--grade",
                          "--svg", dir.file("scan.svg")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Symbol contrast 160/255 = 62.7 %, graded as 63 %: 3 + 0.08 / 0.15 =
    // 3.53, 3.5.
    for (const std::string &part : {
             std::string("  grade 3.5 A: Decode A, Rmin A, SC 3.5 A"),
             std::string("Symbol grade 3.5 A over 1 scan (uncalibrated: the reader's raw scale, not "
                         "reflectance): 3.5/no aperture/660\n"),
             std::string("  Symbol contrast    62.7 %             3.5 A\n"),
             "  Data               ]A0" + expected + "\n",
             "Plug-in answers for ]A0" + expected + ":\n",
             std::string("pharma_it    accepted (1)\n"),
             "  text: " + printed.substr(1),
         })
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    std::string svg = testsupport::read_file(dir.file("scan.svg"));
    EXPECT_EQ(count_class(svg, "edge"), 8u * 10);
    EXPECT_EQ(count_class(svg, "threshold"), 1u);
    EXPECT_EQ(count_class(svg, "quiet-zone"), 2u);
    EXPECT_NE(svg.find("reflectance R (uncalibrated: the raw scale)"), std::string::npos);

    // The verdict in the exit status, on the symbol grade: 3.5 meets a
    // minimum of A, but over one scan of an uncalibrated reader, which is
    // not all the requirement asks (5); a lower contrast does not meet it
    // (4), and the line says why.
    r = run_kestrel(
        {"scan", "--device", sim.device(), "--calfile", dir.file("cal.txt"), "--min-grade", "A", "--quiet"});
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_EQ(
        r.err.rfind("kestrel scan: not all of a symbol grade of 3.5 (A) could be checked; the rest is met: "
                    "symbol grade over 1 scan: ",
                    0),
        0u)
        << r.err;
    testsupport::simulator_program dim(
        {"--png", img.png, "--low", "60", "--high", "180", "--announce-every", "0.2"});
    ASSERT_FALSE(dim.path.empty());
    r = run_kestrel(
        {"scan", "--device", dim.device(), "--calfile", dir.file("cal.txt"), "--min-grade", "A", "--quiet"});
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    // 120/255 = 47.1 %, graded as 47 %: 2 + 0.07 / 0.15 = 2.47, 2.5.
    EXPECT_EQ(r.err,
              "kestrel scan: does not meet a symbol grade of 3.5 (A): symbol grade 2.5 is below the 3.5 "
              "(A) required\n");

    // Plug-ins looked for elsewhere: none there.
    r = run_kestrel({"scan", "--device", sim.device(), "--calfile", dir.file("cal.txt"), "--grade",
                     "--plugin-dir", dir.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No plug-in modules to offer ]A0" + expected + " to.\n"), std::string::npos)
        << r.out;

    // Bars printed in the paper's own shade: graded F, nothing offered.
    testsupport::simulator_program blank(
        {"--png", img.png, "--low", "150", "--high", "150", "--announce-every", "0.2"});
    ASSERT_FALSE(blank.path.empty());
    r = run_kestrel({"scan", "--device", blank.device(), "--calfile", dir.file("cal.txt"), "--grade"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("; not decoded: no contrast\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Symbol grade 0.0 F over 1 scan"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nothing decoded, nothing offered to the plug-ins.\n"), std::string::npos) << r.out;
}

// What report_facts.py reads of an HTML report, by name.
std::map<std::string, std::string> report_facts(const std::string &html_file) {
    return testsupport::python_facts(testsupport::source_dir() + "/tests/kestrel/report_facts.py", html_file);
}

TEST(HostGrading, ReportIsOneSelfContainedPage) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the report was not parsed";
    testsupport::simulator_program sim({"--serial", "0x1A2B", "--noise", "3"});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    auto r =
        run_kestrel({"scan", "--getscan", "-q", "--count", "3", "--report", dir.file("r.html"), "--device",
                     sim.device(), "--calfile", dir.file("cal.txt"), "--json", dir.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string html = testsupport::read_file(dir.file("r.html"));
    auto facts = report_facts(dir.file("r.html"));
    EXPECT_EQ(facts["doctype"], "DOCTYPE html");
    EXPECT_EQ(facts["title"].substr(0, 20), "Verification record ");
    EXPECT_EQ(facts["title"].substr(36), ": ]A0KESTREL, 4.0/no aperture/660") << facts["title"];
    EXPECT_EQ(facts["outside"], "0"); // nothing fetched from elsewhere
    EXPECT_EQ(facts["a4"], "1");
    EXPECT_EQ(facts["sections"], "1");
    EXPECT_EQ(facts["notation"], "4.0/no aperture/660");
    EXPECT_EQ(facts["letter"], "A");
    EXPECT_EQ(facts["data"], "]A0KESTREL");
    EXPECT_EQ(facts["scan_rows"], "3");
    EXPECT_EQ(facts["thumbnails"], "2048,2048,2048"); // every scan's profile, sample by sample
    EXPECT_EQ(facts["plots"], "1");
    EXPECT_EQ(facts["plot_edges"], "90");
    EXPECT_EQ(facts["plot_quiet_zones"], "2");
    EXPECT_EQ(facts["parameters"],
              "Decode,Rmin,Symbol contrast,ECmin,Modulation,Defects,Decodability,Quiet zones");
    EXPECT_EQ(facts["answers"], "cip39 rejected;fullascii39 not its data;pharma_be not its data;pharma_it "
                                "rejected;ukcoupon not its data");
    EXPECT_EQ(facts["SerialNumber"], "1A2B");
    EXPECT_EQ(facts["lastcal"], "none (-1)");
    // No requirement: graded, no verdict; the uncalibrated reader is marked
    // in the grade's own box.
    EXPECT_EQ(facts["verdict"], "Graded, no requirement given");
    EXPECT_EQ(facts["failed"], "");
    EXPECT_EQ(facts["uncalibrated"], "UNCALIBRATED: the reader's raw scale");
    EXPECT_EQ(facts["page_numbers"], "1");
    // The same symbol grade and document as the run's JSON document.
    std::string json = testsupport::read_file(dir.file("r.json"));
    EXPECT_NE(json.find("\"notation\": \"4.0/no aperture/660\""), std::string::npos) << json.substr(0, 400);
    ASSERT_EQ(facts["document_id"].size(), 64u);
    EXPECT_NE(json.find("\"document_id\": \"" + facts["document_id"] + "\""), std::string::npos);
    EXPECT_EQ(facts["title"].substr(20, 16), facts["document_id"].substr(0, 16));

    // --report names an output: its directory is checked before the reader
    // is opened.
    r = run_kestrel({"scan", "--report", dir.file("missing/r.html"), "--device", sim.device()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("kestrel scan: --report " + dir.file("missing/r.html") + ": directory", 0), 0u)
        << r.err;
}

// ---- Dimensional figures and diagnostics ----
//
// Worked out from how the simulator draws Code 39 (tools/readersim): narrow
// elements x samples, wide ones N x, a narrow gap between characters, the
// symbol centred in 2048 samples, edges sharp (--blur 0), and with --gain g
// every bar g samples wider (g / 2 at each edge) and every space g
// narrower. Sample i covers [i, i + 1) and stands at i, so an edge drawn at
// e lies at e - 0.5. Every row keeps its edges on whole samples.

constexpr int symbol_samples = 2048;
const std::string kestrel_chars = "*KESTREL*"; // what the simulator draws by default

// Modules of the nine characters and their eight gaps.
double code39_modules(double ratio) { return 9 * (6 + 3 * ratio) + 8; }

// The decodability of a character with two wide bars and one wide space
// (each of *KESTREL*), read against one reference threshold midway between
// the mean of its three widest elements and of its six others: the margin
// of the element nearest to it over half their distance.
double two_wide_bars_v(double x, double ratio, double gain) {
    double wide = ratio * x + gain / 3; // (2 (N x + g) + (N x - g)) / 3
    double narrow = x;                  // (3 (x + g) + 3 (x - g)) / 6
    double rt = (wide + narrow) / 2, half = (wide - narrow) / 2;
    double margin = std::min(rt - (x + std::fabs(gain)), ratio * x - std::fabs(gain) - rt);
    return margin / half;
}

std::string printed(const char *format, double a, double b = 0) {
    char buf[128];
    snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// The text of the figures line of every scan in a run's standard output.
std::vector<std::string> figure_lines(const std::string &out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("    X ", 0) == 0)
            lines.push_back(line.substr(4));
    return lines;
}

TEST(HostGrading, FiguresOfASymbolDrawnWithAKnownBarGain) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the report was not parsed";
    struct row {
        double x, ratio, gain; // samples per narrow module, wide:narrow, bar gain in samples
        double pitch;          // --sample-pitch in mm; 0 for none
        // The allowed ratio's lower end (2.2 where X is known below 0.508
        // mm, else 2.0) and the widest gap allowed in X (X known from 0.254
        // mm: the larger of 3 X and 1.346 mm; else 5.3 X).
        double ratio_min, gap_limit_x;
    };
    const row rows[] = {
        {8, 3, 2, 0.05, 2.2, 1.346 / 0.4},  // X 0.400 mm, bars 25 % wide
        {8, 3, -2, 0.05, 2.2, 1.346 / 0.4}, // bars 25 % narrow
        {8, 2, 0, 0.05, 2.2, 1.346 / 0.4},  // N 2.0 below its 2.2
        {8, 2, 0, 0, 2.0, 5.3},             // the same without a scale: in range
        {10, 2.6, 4, 0.05, 2.2, 3.0},       // X 0.500 mm: 3 X is more than 1.346 mm
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &w = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        testsupport::simulator_program sim({"--narrow", printed("%g", w.x), "--ratio", printed("%g", w.ratio),
                                            "--blur", "0", "--gain", printed("%g", w.gain)});
        ASSERT_FALSE(sim.path.empty());
        testsupport::temp_dir dir;
        std::vector<std::string> args = {"scan",      "--getscan",         "-q",       "--count",
                                         "2",         "--grade",           "--device", sim.device(),
                                         "--calfile", dir.file("cal.txt"), "--json",   dir.file("r.json"),
                                         "--report",  dir.file("r.html")};
        if (w.pitch > 0) {
            args.push_back("--sample-pitch");
            args.push_back(printed("%g", w.pitch));
        }
        auto r = run_kestrel(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        auto doc = nlohmann::json::parse(testsupport::read_file(dir.file("r.json")), nullptr, false);
        ASSERT_FALSE(doc.is_discarded());
        const auto &record = doc["record"];

        double width = code39_modules(w.ratio) * w.x;
        double left = (symbol_samples - width) / 2; // where the first bar is drawn without gain
        double quiet = left - w.gain / 2;
        double v = two_wide_bars_v(w.x, w.ratio, w.gain);
        bool ratio_ok = w.ratio >= w.ratio_min && w.ratio <= 3.0;
        // Both scans and the symbol over them carry the same figures.
        std::vector<const nlohmann::json *> sources = {&record["scans"][0], &record["scans"][1],
                                                       &record["symbol"]};
        for (size_t k = 0; k < sources.size(); k++) {
            SCOPED_TRACE(k < 2 ? "scan " + std::to_string(k + 1) : std::string("symbol"));
            const auto &d = (*sources[k])["dimensions"];
            ASSERT_TRUE(d.is_object()) << sources[k]->dump();
            EXPECT_NEAR(d["x_samples"].get<double>(), w.x, 1e-6);
            EXPECT_NEAR(d["bar_deviation"]["samples"].get<double>(), w.gain, 1e-6);
            EXPECT_NEAR(d["bar_deviation"]["percent_of_x"].get<double>(), 100 * w.gain / w.x, 1e-6);
            EXPECT_NEAR(d["ratio"]["value"].get<double>(), w.ratio, 1e-6);
            EXPECT_NEAR(d["ratio"]["min"].get<double>(), w.ratio_min, 1e-9);
            EXPECT_NEAR(d["ratio"]["max"].get<double>(), 3.0, 1e-9);
            EXPECT_EQ(d["ratio"]["ok"].get<bool>(), ratio_ok);
            EXPECT_NEAR(d["gap"]["x"].get<double>(), (w.x - w.gain) / w.x, 1e-6);
            EXPECT_NEAR(d["gap"]["limit_x"].get<double>(), w.gap_limit_x, 1e-6);
            for (int side = 0; side < 2; side++) {
                const auto &z = d["quiet_zones"][side];
                EXPECT_NEAR(z["x"].get<double>(), quiet / w.x, 1e-6) << "side " << side;
                EXPECT_NEAR(z["required_x"].get<double>(), 10, 1e-9) << "side " << side;
                EXPECT_TRUE(z["ok"].get<bool>()) << "side " << side;
            }
            if (w.pitch > 0) {
                EXPECT_NEAR(d["x_mm"].get<double>(), w.x * w.pitch, 1e-9);
                EXPECT_NEAR(d["bar_deviation"]["mm"].get<double>(), w.gain * w.pitch, 1e-9);
                EXPECT_NEAR(d["gap"]["mm"].get<double>(), (w.x - w.gain) * w.pitch, 1e-9);
                EXPECT_NEAR(d["gap"]["limit_mm"].get<double>(), w.gap_limit_x * w.x * w.pitch, 1e-6);
                EXPECT_NEAR(d["quiet_zones"][0]["mm"].get<double>(), quiet * w.pitch, 1e-6);
            } else {
                for (const auto &mm :
                     {d["x_mm"], d["bar_deviation"]["mm"], d["gap"]["mm"], d["quiet_zones"][0]["mm"]})
                    EXPECT_TRUE(mm.is_null()) << d.dump();
            }
            // Every character decodes alike; the one named is where it lies.
            const auto &limit = (*sources[k])["diagnostics"]["limit"];
            ASSERT_TRUE(limit.is_object()) << sources[k]->dump();
            int position = limit["position"].get<int>();
            ASSERT_GE(position, 1);
            ASSERT_LE(position, 9);
            EXPECT_EQ(limit["character"], kestrel_chars.substr((size_t)position - 1, 1));
            EXPECT_NEAR(limit["decodability"].get<double>(), v, 1e-6);
            double pitch = (6 + 3 * w.ratio) * w.x + w.x; // a character and its gap
            double start = left + (position - 1) * pitch - w.gain / 2 - 0.5;
            EXPECT_NEAR(limit["start"].get<double>(), start, 1e-6);
            EXPECT_NEAR(limit["end"].get<double>(), start + pitch - w.x + w.gain, 1e-6);
            EXPECT_EQ(limit["scan"], k < 2 ? nlohmann::json(nullptr) : nlohmann::json(1));
            EXPECT_TRUE((*sources[k])["diagnostics"]["defect"].is_null()); // sharp and clean
        }

        // The text: a line of figures under each scan's grades, and the
        // symbol's in the record.
        std::string x_shown = w.pitch > 0 ? printed("%.3f mm", w.x * w.pitch) : printed("%.2f samples", w.x);
        std::string figures = "X " + x_shown + printed(", bars %+.1f %% of X", 100 * w.gain / w.x) +
                              printed(", N %.2f", w.ratio) + (ratio_ok ? "" : " (outside)") +
                              printed(", gap %.2f X, quiet ", (w.x - w.gain) / w.x);
        auto lines = figure_lines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        for (const auto &line : lines)
            EXPECT_EQ(line.rfind(figures, 0), 0u) << figures << "\n" << line;
        std::string deviation =
            printed("%+.1f %% of X", 100 * w.gain / w.x) +
            (w.pitch > 0 ? printed(" (%+.3f mm)", w.gain * w.pitch) : printed(" (%+.2f samples)", w.gain)) +
            (w.gain > 0   ? ", print gain"
             : w.gain < 0 ? ", print loss"
                          : "");
        std::string ratio = printed("%.2f", w.ratio) + (ratio_ok ? ", within " : ", outside ") +
                            printed("%.2f to 3.00", w.ratio_min);
        for (const std::string &part :
             {"\n  Bar deviation      " + deviation + "\n", "\n  Wide:narrow        " + ratio + "\n",
              std::string("\n  Worst defect       none: every element uniform\n")})
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;

        // The report: the same lines under the scans, the symbol's below
        // them, and the limiting character shaded on the plot.
        auto facts = report_facts(dir.file("r.html"));
        EXPECT_EQ(facts["scan_figures"], lines[0] + "|" + lines[1]);
        EXPECT_NE(facts["symbol_figures"].find("Bar deviation " + deviation + "; Wide:narrow " + ratio + ";"),
                  std::string::npos)
            << facts["symbol_figures"];
        const auto &plotted = record["scans"][0]["diagnostics"]["limit"];
        EXPECT_EQ(facts["plot_limit"],
                  printed("%.2f,%.2f", plotted["start"].get<double>(), plotted["end"].get<double>()));
        EXPECT_EQ(facts["plot_defect"], "");
    }
}

// A spot in a wide space: the worst defect is that space, at the spot's
// sample, with ERN the spot's depth; the text names it, the JSON gives it,
// the report rings it on the plot.
TEST(HostGrading, TheWorstDefectIsFoundAndMarked) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the report was not parsed";
    readersim::profile drawn;
    drawn.narrow = 8;
    drawn.ratio = 3;
    drawn.blur = 0;
    readersim::config cfg;
    cfg.samples = readersim::make_samples(drawn);
    // The runs of light and dark samples (the simulator draws 30 and 220):
    // the quiet zone, then bars and spaces in turn. The spot goes into the
    // third wide space (24 samples), one sample at its middle, 60 darker.
    std::vector<std::pair<size_t, size_t>> runs; // start, length
    for (size_t i = 0; i < cfg.samples.size(); i++)
        if (i == 0 || (cfg.samples[i] > 125) != (cfg.samples[i - 1] > 125))
            runs.push_back({i, 1});
        else
            runs.back().second++;
    size_t element = 0, wide_spaces = 0;
    for (size_t k = 1; k + 1 < runs.size() && !element; k++)
        if (cfg.samples[runs[k].first] > 125 && runs[k].second == 24 && ++wide_spaces == 3)
            element = k;
    ASSERT_GT(element, 0u);
    size_t spot = runs[element].first + 12;
    ASSERT_EQ(cfg.samples[spot], 220);
    cfg.samples[spot] = 160;
    readersim::simulator sim;
    ASSERT_TRUE(sim.start(cfg));
    testsupport::temp_dir dir;
    auto r = run_kestrel({"scan", "--getscan", "-q", "--grade", "--device",
                          "usbserial-00001234=" + sim.path(), "--calfile", dir.file("cal.txt"), "--json",
                          dir.file("r.json"), "--report", dir.file("r.html")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto doc = nlohmann::json::parse(testsupport::read_file(dir.file("r.json")), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    // Uncalibrated, R = 256 s / 65280 = s / 255: ERN 60 / 255 of SC 190 / 255.
    const auto &defect = doc["record"]["scans"][0]["diagnostics"]["defect"];
    ASSERT_TRUE(defect.is_object()) << doc["record"]["scans"][0].dump();
    EXPECT_EQ(defect["kind"], "space");
    EXPECT_EQ(defect["element"].get<size_t>(), element); // the quiet zone is element 0
    EXPECT_NEAR(defect["at"].get<double>(), (double)spot, 1e-9);
    EXPECT_NEAR(defect["ern"].get<double>(), 60.0 / 255, 1e-6);
    EXPECT_NEAR(defect["defects"].get<double>(), 60.0 / 190, 1e-6);
    const auto &of_symbol = doc["record"]["symbol"]["diagnostics"]["defect"];
    EXPECT_EQ(of_symbol["scan"], 1);
    EXPECT_EQ(of_symbol["at"], defect["at"]);

    std::string place = "space " + std::to_string(element) + " at " + std::to_string(spot);
    auto lines = figure_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    std::string tail = ", defect " + place; // the line's end
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), tail.size())), tail) << lines[0];
    EXPECT_NE(r.out.find("\n  Worst defect       ERN 0.235 (Defects 0.316) in " +
                         place.substr(0, place.find(" at")) + " at sample " + std::to_string(spot) +
                         " of scan 1\n"),
              std::string::npos)
        << r.out;
    auto facts = report_facts(dir.file("r.html"));
    EXPECT_EQ(facts["plot_defect"], std::to_string(spot) + ".00");
    EXPECT_NE(facts["scan_figures"].find(", defect " + place), std::string::npos) << facts["scan_figures"];
}

TEST(HostGrading, DemoGradesDecodesAndInterprets) {
    testsupport::temp_dir dir;
    auto r = run_kestrel({"demo", "--out", dir.file("demo")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char *part :
         {"Grades of the scans (calibrated reflectance):\n", "Symbol grade ",
          " over 3 scans (calibrated reflectance): ", "  Decode             3 of 3 decoded     4.0 A\n",
          "  Data               ]A0KESTREL-39\n", "Plug-in answers for ]A0KESTREL-39:\n",
          "pharma_it    rejected (-1)\n", "  text: Error - invalid length 10\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    EXPECT_EQ(count_of(r.out, "; ]A0KESTREL-39\n"), 3u) << r.out;
    // Scans, grades and interpretation in this order; the progress apart.
    EXPECT_LT(r.out.find("scan 3 calibrated"), r.out.find("Grades of the scans"));
    EXPECT_LT(r.out.find("Symbol grade"), r.out.find("Plug-in answers"));
    EXPECT_NE(r.err.find("Wrote scan.csv and scan.svg in " + dir.file("demo") + "\n"), std::string::npos)
        << r.err;
    std::string svg = testsupport::read_file(dir.file("demo/scan.svg"));
    EXPECT_EQ(count_class(svg, "edge"), 12u * 10);
    EXPECT_EQ(count_class(svg, "threshold"), 1u);
    EXPECT_EQ(count_class(svg, "quiet-zone"), 2u);
}

} // namespace
