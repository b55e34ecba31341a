// kestrel grade on files made here: symbols of every symbology that zint
// draws (read by ZXingReader for the cross-check), written with and without
// their resolution, lowered in contrast to grades just above and below a
// requirement, composed into a label of two symbols, and files that cannot
// be graded (blank, truncated, not an image, missing); profile files; the
// card calibration; the JSON document, the report and the progress bar.
// In-process: each scan line's profile, taken again along the engine's
// line, grades as the engine graded it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "grading/file_grading.h"
#include "image_test.h"
#include "output/output.h"
#include "output/profile_output.h"
#include "peer_harness.h"
#include "peers.h"
#include "readersim.h"
#include "support.h"

namespace {

using json = nlohmann::ordered_json;

testsupport::run_result run_kestrel(const std::vector<std::string> &args, double bound = 120) {
    std::vector<std::string> argv = {testsupport::bin_dir() + "/kestrel"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_program(argv, bound, "", {"LC_ALL=C.UTF-8", "TZ=UTC"});
}

json parsed(const std::string &file) { return json::parse(testsupport::read_file(file), nullptr, false); }

const verifytest::peer_case &row_named(const std::string &name) {
    for (const auto &c : verifytest::peer_cases())
        if (name == c.name)
            return c;
    throw std::runtime_error("no peer row " + name);
}

std::string comparable(const verifytest::peer_case &c, const std::string &symbol) {
    return c.comparable ? c.comparable(symbol) : symbol;
}

// zint's symbol at 3 pixels per module, its grey levels mapped (black to
// `black`, white to `white`), written as a PNG whose pHYs gives an X of
// x_mm (none for x_mm 0).
std::string drawn(const testsupport::temp_dir &dir, const std::string &name,
                  const std::vector<std::string> &zint, const std::string &data, double x_mm, int black = 0,
                  int white = 255) {
    std::string plain = dir.file(name + "-zint.png"), out = dir.file(name + ".png");
    EXPECT_TRUE(imagetest::zint_png(zint, data, 1.5, plain));
    imagetest::grey_image image = imagetest::remapped(imagetest::load(plain), black, white);
    imagetest::write_png(out, image, x_mm > 0 ? imagetest::dpi_for(3, x_mm) : 0);
    return out;
}

// A card of a black and a white patch, stated as reflectance 0 and 1: the
// calibration it gives takes the linear grey as reflectance, and says it
// is calibrated. Made once per directory with grade --card.
std::string identity_calibration(const testsupport::temp_dir &dir) {
    std::string path = dir.file("card-calibration.txt");
    if (testsupport::file_exists(path))
        return path;
    imagetest::write_png(dir.file("card.png"),
                         imagetest::filled(200, 100, [](int x, int) { return x < 100 ? 0 : 255; }), 0);
    auto r = run_kestrel(
        {"grade", "-q", "--card", dir.file("card.png"), "--card-values", "0,1", "--save-calibration", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

// ---- Every symbology, in one batch ---------------------------------------------------

const char *const symbologies[] = {"EAN13", "UPCA",    "Code128", "GS1_128", "Code39",
                                   "ITF14", "Codabar", "Code93",  "DataBar"};

TEST(GradeCommand, ZintSymbolsOfEverySymbologyGradeInOneBatchAsZXingReaderReadsThem) {
    REQUIRE_PEERS("zint", "ZXingReader");
    testsupport::temp_dir dir;
    std::mt19937 random(25);
    const double x_mm = 0.33, dpi = imagetest::dpi_for(3, x_mm);
    std::vector<std::string> with_dpi, plain, expected;
    for (const char *name : symbologies) {
        const verifytest::peer_case &c = row_named(name);
        std::string data = c.random_data(random);
        with_dpi.push_back(drawn(dir, name, c.zint, data, x_mm));
        plain.push_back(dir.file(std::string(name) + "-zint.png"));
        verifytest::readings zxing = verifytest::zxing_read(c.zxing_format, {plain.back()}, true);
        expected.push_back(comparable(c, zxing[plain.back()]));
        ASSERT_FALSE(expected.back().empty()) << "ZXingReader read nothing from " << plain.back();
    }
    char dpi_text[32];
    snprintf(dpi_text, sizeof dpi_text, "%.4f", dpi);
    struct run {
        const char *what;
        std::vector<std::string> files;
        std::vector<std::string> options;
        const char *dpi_source; // nullptr: no resolution
    };
    const run runs[] = {
        {"the files' pHYs", with_dpi, {}, "the file"},
        {"--dpi", plain, {"--dpi", dpi_text}, "--dpi"},
        {"no resolution", plain, {}, nullptr},
    };
    for (const run &w : runs) {
        SCOPED_TRACE(w.what);
        std::vector<std::string> args = {"grade", "--light", "660", "--json", dir.file("r.json")};
        args.insert(args.end(), w.options.begin(), w.options.end());
        args.insert(args.end(), w.files.begin(), w.files.end());
        auto r = run_kestrel(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        json doc = parsed(dir.file("r.json"));
        ASSERT_FALSE(doc.is_discarded());
        EXPECT_EQ(doc["command"], "grade");
        EXPECT_EQ(doc["status"], 0);
        ASSERT_EQ(doc["files"].size(), std::size(symbologies));
        for (size_t i = 0; i < std::size(symbologies); i++) {
            SCOPED_TRACE(symbologies[i]);
            const verifytest::peer_case &c = row_named(symbologies[i]);
            const json &f = doc["files"][i];
            EXPECT_EQ(f["file"], w.files[i]);
            EXPECT_EQ(f["kind"], "PNG image");
            EXPECT_EQ(f["graded"], true);
            EXPECT_EQ(f["calibrated"], false);
            ASSERT_EQ(f["symbols"].size(), 1u) << f.dump();
            const json &s = f["symbols"][0];
            const json &record = s["record"];
            EXPECT_EQ(comparable(c, record["symbol"]["symbol"].get<std::string>()), expected[i]);
            EXPECT_EQ(record["symbol"]["grade"], 4.0) << record["symbol"]["notation"];
            EXPECT_EQ(record["symbol"]["letter"], "A");
            EXPECT_EQ(record["symbol"]["scans"], 10);
            EXPECT_EQ(record["symbol"]["decoded_scans"], 10);
            EXPECT_EQ(record["command"], "grade");
            EXPECT_EQ(record["document_id"].get<std::string>().size(), 64u);
            std::string notation = record["symbol"]["notation"];
            if (w.dpi_source) {
                EXPECT_NEAR(f["image"]["dpi"].get<double>(), dpi, 0.05);
                EXPECT_EQ(f["image"]["dpi_source"], w.dpi_source);
                EXPECT_NEAR(record["symbol"]["x_mm"].get<double>(), x_mm, 0.005);
                EXPECT_EQ(notation.find('X'), std::string::npos) << notation;
                EXPECT_EQ(record["conditions"]["aperture_known"], true);
            } else {
                EXPECT_TRUE(f["image"]["dpi"].is_null());
                EXPECT_TRUE(record["symbol"]["x_mm"].is_null());
                EXPECT_NE(notation.find("/0.8X/"), std::string::npos) << notation;
                EXPECT_EQ(record["conditions"]["aperture_known"], false);
            }
            EXPECT_EQ(notation.rfind("4.0/", 0), 0u) << notation;
            EXPECT_EQ(notation.substr(notation.size() - 4), "/660") << notation;
            // Each scan line: where it lies, across the symbol's outline to
            // past it or to the image's edge, and its grade.
            ASSERT_EQ(s["scans"].size(), 10u);
            ASSERT_EQ(s["place"]["outline"].size(), 4u);
            double left = std::max(s["place"]["outline"][0][0].get<double>(), -0.5);
            double right =
                std::min(s["place"]["outline"][2][0].get<double>(), f["image"]["width"].get<double>() - 0.5);
            for (const auto &scan : s["scans"]) {
                EXPECT_LE(scan["line"]["start"][0].get<double>(), left);
                EXPECT_GE(scan["line"]["end"][0].get<double>(), right);
                EXPECT_EQ(scan["grade"]["scan_grade"], 4.0);
                EXPECT_EQ(comparable(c, scan["grade"]["symbol"].get<std::string>()), expected[i]);
            }
        }
        // The text: each file's header, its lines and the summary at the end.
        for (size_t i = 0; i < std::size(symbologies); i++)
            EXPECT_NE(r.out.find(w.files[i] + ": PNG image"), std::string::npos) << w.files[i];
        EXPECT_NE(r.out.find("\nSummary of 9 files:\n"), std::string::npos) << r.out;
        // Where the grade stands, it says what the values are and that X is
        // not known in mm without a resolution.
        EXPECT_NE(
            r.out.find(
                std::string("over 10 scans (uncalibrated: the image's linearised grey, not reflectance") +
                (w.dpi_source ? "): 4.0/" : "; no scale: the resolution is not known): 4.0/0.8X/660")),
            std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("line 10 "), std::string::npos);
    }
}

// Each line's profile is taken again along the line the engine measured
// (in the part of the image the line reaches) and graded as a scan: it
// grades as the engine graded that line, so the outputs show the engine's
// own lines; at right angles and turned.
TEST(GradeFile, EachLinesProfileGradesAsTheEngineGradedIt) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    struct row {
        std::vector<std::string> zint;
        const char *data;
        double x_mm;
        int black, white;
        double turned; // degrees
        int noise;     // each pixel moved by up to this much, so that no two rows are alike
    };
    const row rows[] = {
        {{"-b", "EANX"}, "501234567890", 0.33, 0, 255, 0, 0},
        {{"-b", "CODE39"}, "KESTREL-39", 0.25, 40, 200, 0, 0},
        {{"-b", "ITF14"}, "1234567890123", 0, 60, 180, 0, 0},
        {{"-b", "CODE128"}, "KESTREL", 0.33, 0, 255, 30, 0},
        {{"-b", "EANX"}, "501234567890", 0.33, 20, 230, 90, 0},
        {{"-b", "EANX"}, "501234567890", 0.33, 40, 215, 0, 40},
        {{"-b", "CODE128"}, "KESTREL", 0.33, 40, 215, 63, 40},
    };
    std::mt19937 random(7);
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        std::string file = drawn(dir, "s" + std::to_string(i), rows[i].zint, rows[i].data, rows[i].x_mm,
                                 rows[i].black, rows[i].white);
        imagetest::grey_image image = imagetest::load(file);
        if (rows[i].turned != 0)
            image = imagetest::rotated(image, rows[i].turned);
        if (rows[i].noise > 0) {
            std::uniform_int_distribution<int> noise(-rows[i].noise, rows[i].noise);
            image = imagetest::filled(image.width, image.height, [&](int x, int y) {
                return (uint8_t)std::clamp(image.at(x, y) + noise(random), 0, 255);
            });
        }
        imagetest::write_png(file, image, rows[i].x_mm > 0 ? imagetest::dpi_for(3, rows[i].x_mm) : 0);
        host::file_grading_options options;
        options.grade.wavelength = 660;
        host::graded_file f = host::grade_file(file, options);
        ASSERT_EQ(f.error, "");
        ASSERT_EQ(f.symbols.size(), 1u);
        const host::graded_symbol &g = f.symbols[0];
        ASSERT_EQ(g.run.scans.size(), g.place.lines.size());
        ASSERT_EQ(g.run.scans.size(), 10u);
        for (size_t k = 0; k < g.run.scans.size(); k++) {
            const verify_line_t &line = g.place.lines[k];
            const verify_scan_t &scan = g.run.scans[k];
            EXPECT_EQ(g.run.profiles[k].size(), (size_t)line.samples) << "line " << k;
            EXPECT_EQ(scan.grade, line.grade) << "line " << k;
            EXPECT_EQ(scan.decoded, line.decoded) << "line " << k;
            for (int p = 0; p < VERIFY_PARAMETERS; p++) {
                EXPECT_EQ(scan.param[p].grade, line.param[p].grade) << "line " << k << " parameter " << p;
                EXPECT_NEAR(scan.param[p].value, line.param[p].value, 1e-9)
                    << "line " << k << " parameter " << p;
            }
        }
        // The symbol grade over the lines is the engine's.
        verify_symbol_t again{};
        verify_symbol(g.run.scans.data(), (int)g.run.scans.size(), &g.run.options, &again);
        EXPECT_EQ(again.grade, g.symbol.grade);
        EXPECT_NEAR(again.x_mm, g.symbol.x_mm, 1e-9);
    }
}

// ---- Two symbols in one label --------------------------------------------------------

TEST(GradeCommand, ALabelWithTwoSymbolsGivesTwoGradedSymbols) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    ASSERT_TRUE(
        imagetest::zint_png({"-b", "GS1_128"}, "[01]09501101530003[10]LOT42", 1.5, dir.file("a.png")));
    ASSERT_TRUE(imagetest::zint_png({"-b", "EANX"}, "501234567890", 1.5, dir.file("b.png")));
    imagetest::grey_image top = imagetest::load(dir.file("a.png")),
                          bottom = imagetest::load(dir.file("b.png"));
    // The logistics label: the GS1-128 above, the EAN-13 below it, with
    // white between and around.
    int width = std::max(top.width, bottom.width) + 40, height = top.height + bottom.height + 80;
    imagetest::grey_image label = imagetest::filled(width, height, [&](int x, int y) -> uint8_t {
        if (x >= 20 && x < 20 + top.width && y >= 20 && y < 20 + top.height)
            return top.at(x - 20, y - 20);
        int by = y - (top.height + 60);
        if (x >= 20 && x < 20 + bottom.width && by >= 0 && by < bottom.height)
            return bottom.at(x - 20, by);
        return 255;
    });
    imagetest::write_png(dir.file("label.png"), label, imagetest::dpi_for(3, 0.5));
    auto r = run_kestrel({"grade", "--json", dir.file("r.json"), dir.file("label.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    json doc = parsed(dir.file("r.json"));
    ASSERT_EQ(doc["files"].size(), 1u);
    const json &symbols = doc["files"][0]["symbols"];
    ASSERT_EQ(symbols.size(), 2u);
    std::vector<std::string> read;
    for (const auto &s : symbols) {
        read.push_back(s["record"]["symbol"]["symbol"]);
        EXPECT_EQ(s["record"]["symbol"]["grade"], 4.0);
        EXPECT_EQ(s["scans"].size(), 10u);
    }
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector<std::string>{"]C10109501101530003"
                                              "10LOT42",
                                              "]E05012345678900"}));
    EXPECT_NE(r.out.find("Symbol 1 of 2 in " + dir.file("label.png")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Symbol 2 of 2 in " + dir.file("label.png")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("label.png, symbol 2 of 2 (PNG image"), std::string::npos) << r.out;
}

// ---- Files that cannot be graded -------------------------------------------------------

TEST(GradeCommand, EachFileThatCannotBeGradedIsNamedWithItsReasonAndTheRestAreGraded) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    std::string good = drawn(dir, "good", {"-b", "EANX"}, "501234567890", 0.33);
    std::string bad_grade = drawn(dir, "bad-grade", {"-b", "EANX"}, "501234567890", 0.33, 30, 101); // SC 1.4
    imagetest::write_png(dir.file("blank.png"), imagetest::filled(300, 200, [](int, int) { return 255; }),
                         300);
    std::string whole = testsupport::read_file(good);
    testsupport::write_file(dir.file("truncated.png"), whole.substr(0, whole.size() / 2));
    testsupport::write_file(dir.file("notes.png"), "Lot 4711: labels of the first shift\n");
    std::string calibration = identity_calibration(dir);
    const std::vector<std::string> requirement = {
        "--calibration", calibration, "--light", "660", "--aperture", "6", "--application", "gs1-retail"};
    struct row {
        std::vector<std::string> files;
        int status;
        std::vector<std::string> errors; // every error line, in order
    };
    const std::string blank = dir.file("blank.png"), truncated = dir.file("truncated.png"),
                      notes = dir.file("notes.png"), missing = dir.file("missing.png");
    const std::string blank_reason = blank + ": no symbol found: the image has no contrast",
                      truncated_reason = truncated + ": PNG: truncated (the file ends before the image does)",
                      notes_reason =
                          notes + ": not an image (no PNG, JPEG, TIFF, BMP or PNM signature at its start)",
                      missing_reason = missing + ": missing (no such file)",
                      folder_reason = dir.path() + ": a directory, not a file (give the files in it, as " +
                                      dir.path() + "/*.png)";
    const row rows[] = {
        {{good}, 0, {}},
        {{blank}, 1, {blank_reason}},
        {{truncated}, 1, {truncated_reason}},
        {{notes}, 1, {notes_reason}},
        {{missing}, 1, {missing_reason}},
        {{dir.path()}, 1, {folder_reason}},
        {{blank, good, truncated, notes, missing, bad_grade},
         1,
         {blank_reason, truncated_reason, notes_reason, missing_reason, "4 of 6 files could not be graded"}},
        {{good, bad_grade}, 4, {"1 of 2 symbols do not meet gs1-retail"}},
        {{bad_grade}, 4, {"does not meet gs1-retail: symbol grade 1.4 is below the 1.5 required"}},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        std::vector<std::string> args = {"grade", "--json", dir.file("r.json")};
        args.insert(args.end(), requirement.begin(), requirement.end());
        args.insert(args.end(), rows[i].files.begin(), rows[i].files.end());
        auto r = run_kestrel(args);
        EXPECT_EQ(r.status, rows[i].status) << r.err;
        std::string errors;
        for (const auto &e : rows[i].errors)
            errors += "kestrel grade: " + e + "\n";
        EXPECT_EQ(r.err, errors);
        json doc = parsed(dir.file("r.json"));
        ASSERT_FALSE(doc.is_discarded());
        EXPECT_EQ(doc["status"], rows[i].status);
        ASSERT_EQ(doc["files"].size(), rows[i].files.size());
        for (size_t k = 0; k < rows[i].files.size(); k++) {
            const json &f = doc["files"][k];
            const std::string &file = rows[i].files[k];
            bool graded = file == good || file == bad_grade;
            EXPECT_EQ(f["graded"], graded) << file;
            EXPECT_EQ(f["status"], file == good ? 0 : file == bad_grade ? 4 : 1) << file;
            if (!graded) {
                EXPECT_NE(std::find(rows[i].errors.begin(), rows[i].errors.end(), f["error"]),
                          rows[i].errors.end())
                    << f["error"];
            } else {
                EXPECT_EQ(f["symbols"].size(), 1u);
            }
        }
        // The summary names every file, with its reason where it was not graded.
        if (rows[i].files.size() > 1) {
            for (const auto &file : rows[i].files)
                EXPECT_NE(r.out.find("\n" + file + " "), std::string::npos) << file << "\n" << r.out;
        }
    }
    auto r = run_kestrel({"grade", blank, truncated, notes, missing, good});
    EXPECT_NE(r.out.find(truncated +
                         "  0        -      not graded: PNG: truncated (the file ends before the image "
                         "does)\n"),
              std::string::npos)
        << r.out;
}

// ---- Verdicts and exit statuses ----------------------------------------------------------

// Grey levels (through the identity calibration: reflectance = grey /
// 255) that grade symbol contrast just above and below 1.5 and 0.5:
// SC 82/255 = 32.2 % grades 1 + 0.122 / 0.2 = 1.6, 71/255 = 27.8 % 1.4,
// 46/255 = 18.0 % grades 0.036 / 0.05 = 0.6 (15 % to 20 % span 0 to 1),
// 43/255 = 16.9 % 0.4; every other parameter grades 4.
struct contrast {
    int black, white;
    double grade;
};
const contrast grade_1_6{30, 112, 1.6}, grade_1_4{30, 101, 1.4}, grade_0_6{26, 72, 0.6},
    grade_0_4{26, 69, 0.4};

struct symbol_drawn {
    const char *name;
    std::vector<std::string> zint;
    const char *data;
    const char *decoded;
};
const symbol_drawn drawn_symbols[] = {
    {"ean13", {"-b", "EANX"}, "501234567890", "]E05012345678900"},
    {"itf14", {"-b", "ITF14"}, "1234567890123", "]I112345678901231"},
    {"gs1-128",
     {"-b", "GS1_128"},
     "[01]09501101530003[17]261231[10]LOT42",
     "]C101095011015300031726123110LOT42"},
    {"databar", {"-b", "DBAR_OMN"}, "0950110153000", "]e00109501101530003"},
    {"itf", {"-b", "C25INTER"}, "12345678901234", "]I012345678901234"},
    {"code128", {"-b", "CODE128"}, "0109501101530003", "]C00109501101530003"},
};
enum { ean13, itf14, gs1_128, databar, itf_wrong_check, code128_plain };

std::string requirements_with(const json &record, const char *outcome) {
    std::string names;
    for (const auto &c : record["verdict"]["checks"])
        if (c["outcome"] == outcome)
            names += (names.empty() ? "" : ",") + c["requirement"].get<std::string>();
    return names;
}

TEST(GradeCommand, EachApplicationJudgesGradeXDimensionDataLightAndAperture) {
    REQUIRE_PEERS("zint");
    struct row {
        const char *application;
        int symbol;
        contrast grade;
        double x_mm;                      // the X-dimension the file's resolution makes; 0: none
        std::vector<std::string> options; // more options of grade
        int status;
        const char *failed;
        const char *not_checked;
    };
    const std::vector<std::string> ap06 = {"--aperture", "6"}, ap10 = {"--aperture", "10"},
                                   ap20 = {"--aperture", "20"}, light = {"--light", "660"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const row rows[] = {
        // EAN/UPC at the point of sale: X 0.264 to 0.660 mm, 1.5/06/660.
        {"gs1-retail", ean13, grade_1_6, 0.330, with(ap06, light), 0, "", ""},
        {"gs1-retail", ean13, grade_1_4, 0.330, with(ap06, light), 4, "symbol grade", ""},
        {"gs1-retail", ean13, grade_1_6, 0.700, with(ap06, light), 4, "X-dimension", ""},
        {"gs1-retail", ean13, grade_1_6, 0.250, with(ap06, light), 4, "X-dimension", ""},
        {"gs1-retail", ean13, grade_1_6, 0.330, with(ap10, light), 4, "aperture", ""},
        // The aperture the X-dimension calls for, applied: 06 for EAN/UPC.
        {"gs1-retail", ean13, grade_1_6, 0.330, light, 0, "", ""},
        {"gs1-retail", ean13, grade_1_6, 0, with(ap06, light), 5, "", "X-dimension,aperture"},
        {"gs1-retail", ean13, grade_1_6, 0.330, with(ap06, {"--light", "640"}), 4, "light", ""},
        {"gs1-retail", ean13, grade_1_6, 0.330, ap06, 5, "", "light"},
        {"gs1-retail", databar, grade_1_6, 0.330, with(ap06, light), 4, "symbology", ""},
        // ITF-14: X 0.495 to 1.016 mm; 1.5/10/660 below X 0.635 mm, 0.5/20/660 from it.
        {"gs1-itf14", itf14, grade_1_6, 0.550, with(ap10, light), 0, "", ""},
        {"gs1-itf14", itf14, grade_1_4, 0.550, with(ap10, light), 4, "symbol grade", ""},
        {"gs1-itf14", itf14, grade_0_6, 0.800, with(ap20, light), 0, "", ""},
        {"gs1-itf14", itf14, grade_0_4, 0.800, with(ap20, light), 4, "symbol grade", ""},
        {"gs1-itf14", itf14, grade_0_6, 0.550, with(ap10, light), 4, "symbol grade", ""},
        {"gs1-itf14", itf14, grade_1_6, 0.800, with(ap10, light), 4, "aperture", ""},
        {"gs1-itf14", itf14, grade_1_6, 1.100, with(ap20, light), 4, "X-dimension", ""},
        {"gs1-itf14", itf14, grade_1_6, 0.450, with(ap10, light), 4, "X-dimension", ""},
        {"gs1-itf14", itf_wrong_check, grade_1_6, 0.550, with(ap10, light), 4, "data", ""},
        // GS1-128: X 0.495 to 1.016 mm, 1.5/10/660, GS1 element strings.
        {"gs1-128", gs1_128, grade_1_6, 0.550, with(ap10, light), 0, "", ""},
        {"gs1-128", gs1_128, grade_1_4, 0.550, with(ap10, light), 4, "symbol grade", ""},
        {"gs1-128", gs1_128, grade_1_6, 1.100, with(ap10, light), 4, "X-dimension", ""},
        {"gs1-128", code128_plain, grade_1_6, 0.550, with(ap10, light), 4, "data", ""},
        // GS1 DataBar Omnidirectional at the point of sale: as EAN/UPC.
        {"gs1-databar", databar, grade_1_6, 0.330, with(ap06, light), 0, "", ""},
        {"gs1-databar", databar, grade_1_4, 0.330, with(ap06, light), 4, "symbol grade", ""},
        {"gs1-databar", databar, grade_1_6, 0.200, with(ap06, light), 4, "X-dimension", ""},
    };
    testsupport::temp_dir dir;
    std::string calibration = identity_calibration(dir);
    for (size_t i = 0; i < std::size(rows); i++) {
#ifdef KESTREL_TRIMMED_TESTS
        if (i % 5 != 0) // the sanitizer build runs every fifth row
            continue;
#endif
        const row &w = rows[i];
        const symbol_drawn &s = drawn_symbols[w.symbol];
        char trace[160];
        snprintf(trace, sizeof trace, "row %zu: %s, %s, grade %.1f, X %.3f mm", i, w.application, s.name,
                 w.grade.grade, w.x_mm);
        SCOPED_TRACE(trace);
        std::string file =
            drawn(dir, "row" + std::to_string(i), s.zint, s.data, w.x_mm, w.grade.black, w.grade.white);
        std::vector<std::string> args = {"grade",         "-q",          "--calibration", calibration,
                                         "--application", w.application, "--json",        dir.file("r.json")};
        args.insert(args.end(), w.options.begin(), w.options.end());
        args.push_back(file);
        auto r = run_kestrel(args);
        json doc = parsed(dir.file("r.json"));
        ASSERT_FALSE(doc.is_discarded()) << r.err;
        ASSERT_EQ(doc["files"][0]["symbols"].size(), 1u) << doc["files"][0].dump();
        const json &record = doc["files"][0]["symbols"][0]["record"];
        EXPECT_EQ(r.status, w.status) << r.err;
        EXPECT_EQ(doc["status"], w.status);
        EXPECT_EQ(record["symbol"]["symbol"], s.decoded);
        EXPECT_NEAR(record["symbol"]["grade"].get<double>(), w.grade.grade, 1e-9);
        EXPECT_EQ(record["conditions"]["calibration"]["calibrated"], true);
        if (w.x_mm > 0)
            EXPECT_NEAR(record["symbol"]["x_mm"].get<double>(), w.x_mm, 0.0015);
        else
            EXPECT_TRUE(record["symbol"]["x_mm"].is_null());
        EXPECT_EQ(requirements_with(record, "failed"), w.failed);
        EXPECT_EQ(requirements_with(record, "not checked"), w.not_checked);
        const char *state = w.status == 0 ? "pass" : w.status == 4 ? "fail" : "not checked";
        EXPECT_EQ(record["verdict"]["state"], state);
        EXPECT_EQ(record["requirements"]["application"], w.application);
        // The text shows the same verdict, and the error line names what
        // failed or was not checked.
        EXPECT_NE(
            r.out.find("  Verdict            " + record["verdict"]["summary"].get<std::string>() + "\n"),
            std::string::npos)
            << r.out;
        if (w.status == 0)
            EXPECT_EQ(r.err, "");
        else
            EXPECT_EQ(r.err.rfind(std::string("kestrel grade: ") +
                                      (w.status == 4 ? "does not meet " : "not all of ") + w.application,
                                  0),
                      0u)
                << r.err;
    }
}

TEST(GradeCommand, ExitStatusesAsTheTableGivesThem) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    std::string file = drawn(dir, "ean", {"-b", "EANX"}, "501234567890", 0.33);
    std::string calibration = identity_calibration(dir);
    struct row {
        std::vector<std::string> args;
        int status;
        const char *error; // the start of the error line
    };
    const row rows[] = {
        {{file}, 0, nullptr},
        {{"--calibration", calibration, "--min-grade", "3.9", file}, 0, nullptr},
        // Uncalibrated: the grade cannot be judged as reflectance.
        {{"--min-grade", "3.9", file}, 5, "kestrel grade: not all of a symbol grade of 3.9 could be checked"},
        {{"--calibration", calibration, "--lines", "5", "--min-grade", "B", file},
         5,
         "kestrel grade: not all of a symbol grade of 2.5 (B) could be checked; the rest is met: symbol "
         "grade "
         "over 5 scans"},
        {{"--calibration", calibration, "--light", "660", "--application", "gs1-128", file},
         4,
         "kestrel grade: does not meet gs1-128: symbology EAN/UPC"},
        // Could not write comes before the verdict.
        {{"--application", "gs1-128", "--report", "/dev/full", file},
         1,
         "kestrel grade: write error on /dev/full"},
        {{"--min-grade", "5", file}, 2, "kestrel grade: bad --min-grade '5'"},
        {{}, 2, "kestrel grade: give one or more image or profile files to grade"},
        {{"--card", file, file}, 2, "kestrel grade: --card and --card-values go together"},
        {{"--card", file, "--card-values", "0.9,0.1", file}, 2, "kestrel grade: bad --card-values '0.9,0.1'"},
        {{"--light", "red", file}, 2, "kestrel grade: bad --light 'red'"},
        {{"--transfer", "gamma", file}, 2, "kestrel grade: bad --transfer 'gamma'"},
        {{"--lines", "33", file}, 2, "kestrel grade: bad --lines '33'"},
        {{"--save-calibration", dir.file("c.txt"), file}, 2, "kestrel grade: --save-calibration saves"},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        std::vector<std::string> args = {"grade", "-q"};
        args.insert(args.end(), rows[i].args.begin(), rows[i].args.end());
        auto r = run_kestrel(args);
        EXPECT_EQ(r.status, rows[i].status) << r.err;
        if (rows[i].error)
            EXPECT_EQ(r.err.rfind(rows[i].error, 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
    auto r = run_kestrel({"grade", "--calibration", dir.file("none.txt"), file});
    EXPECT_EQ(r.err, "kestrel grade: " + dir.file("none.txt") +
                         ": missing (no such file) (see kestrel grade --help)\n");
    // The help lists the presets, as scan's does.
    r = run_kestrel({"grade", "--application", "help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("gs1-itf14"), std::string::npos);
}

// ---- Calibration from a card -------------------------------------------------------------

// A card of a dark and a light patch photographed as the labels are: its
// calibration, saved and used again, moves Rmin and Rmax to the card's
// stated reflectances, and the record names it.
TEST(GradeCommand, ACardCalibrationMovesRminAndRmaxToTheCardsValues) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    const int dark = 20, light = 230;
    imagetest::write_png(dir.file("card.png"),
                         imagetest::filled(300, 120, [&](int x, int) { return x < 150 ? dark : light; }), 0);
    std::string file = drawn(dir, "ean", {"-b", "EANX"}, "501234567890", 0.33, dark, light);
    auto r = run_kestrel({"grade", "--card", dir.file("card.png"), "--card-values", "0.05,0.85",
                          "--save-calibration", dir.file("cal.txt"), "--json", dir.file("a.json"), file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Saved the card's calibration in " + dir.file("cal.txt")), std::string::npos)
        << r.err;
    r = run_kestrel({"grade", "--calibration", dir.file("cal.txt"), "--json", dir.file("b.json"), file});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *doc_file : {"a.json", "b.json"}) {
        SCOPED_TRACE(doc_file);
        json doc = parsed(dir.file(doc_file));
        const json &s = doc["files"][0]["symbols"][0];
        EXPECT_EQ(doc["files"][0]["calibrated"], true);
        EXPECT_NEAR(s["symbol"]["mean"]["rmin"]["value"].get<double>(), 0.05, 0.01);
        EXPECT_NEAR(s["scans"][0]["grade"]["parameters"]["rmax"].get<double>(), 0.85, 0.01);
        const json &c = s["record"]["conditions"]["calibration"];
        EXPECT_EQ(c["calibrated"], true);
        std::string source = c["source"];
        EXPECT_EQ(source.rfind(doc_file[0] == 'a' ? "card image " + dir.file("card.png")
                                                  : "card calibration file " + dir.file("cal.txt"),
                               0),
                  0u)
            << source;
        EXPECT_FALSE(c["date"].is_null());
    }
    // Without it the linear grey: Rmin 20/255.
    r = run_kestrel({"grade", "--json", dir.file("c.json"), file});
    json doc = parsed(dir.file("c.json"));
    EXPECT_NEAR(doc["files"][0]["symbols"][0]["symbol"]["mean"]["rmin"]["value"].get<double>(), 20.0 / 255,
                0.01);
    EXPECT_NE(r.out.find("uncalibrated: the image's linearised grey, not reflectance"), std::string::npos);
    // A card with one patch only.
    imagetest::write_png(dir.file("grey.png"), imagetest::filled(100, 100, [](int, int) { return 128; }), 0);
    r = run_kestrel({"grade", "--card", dir.file("grey.png"), "--card-values", "0.05,0.85", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no dark and light patch told apart"), std::string::npos) << r.err;
}

// ---- Profile files ---------------------------------------------------------------------

// The program's scan CSV and plain columns of samples and of reflectances
// grade as one scan each, as the engine grades the profile.
TEST(GradeCommand, ProfileFilesGradeAsOneScanEach) {
    testsupport::temp_dir dir;
    const std::vector<uint8_t> samples = readersim::make_samples(readersim::profile());
    std::vector<double> reflectance;
    std::string samples_column, reflectance_column;
    for (uint8_t s : samples) {
        reflectance.push_back(s / 255.0);
        samples_column += std::to_string(s) + "\n";
        char line[32];
        snprintf(line, sizeof line, "%.6f\n", s / 255.0);
        reflectance_column += line;
    }
    testsupport::write_file(dir.file("scan.csv"), host::profile_csv(samples, 0, 0xFF00, "a note"));
    testsupport::write_file(dir.file("samples.txt"), samples_column);
    testsupport::write_file(dir.file("reflectance.txt"), reflectance_column);
    testsupport::write_file(dir.file("broken.csv"), "index,sample,reflectance\n0,12,0.5\n1,300,0.5\n");
    verify_scan_t expected{};
    verify_options_t options{};
    ASSERT_EQ(verify_profile(reflectance.data(), reflectance.size(), &options, &expected), VERIFY_OK);
    auto r = run_kestrel({"grade", "--json", dir.file("r.json"), dir.file("scan.csv"),
                          dir.file("samples.txt"), dir.file("reflectance.txt"), dir.file("broken.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kestrel grade: " + dir.file("broken.csv") +
                         ":3: not an index,sample,reflectance row (sample 0..255, reflectance 0..1)\n"),
              std::string::npos)
        << r.err;
    json doc = parsed(dir.file("r.json"));
    const char *kinds[] = {"scan CSV", "column of samples", "column of reflectances", "profile"};
    for (size_t k = 0; k < 4; k++) {
        SCOPED_TRACE(kinds[k]);
        const json &f = doc["files"][k];
        EXPECT_EQ(f["kind"], kinds[k]);
        if (k == 3) {
            EXPECT_EQ(f["graded"], false);
            continue;
        }
        ASSERT_EQ(f["symbols"].size(), 1u);
        const json &s = f["symbols"][0];
        EXPECT_EQ(s["scans"].size(), 1u);
        EXPECT_EQ(s["record"]["symbol"]["symbol"],
                  std::string(expected.symbol, (size_t)expected.symbol_length));
        EXPECT_NEAR(s["scans"][0]["grade"]["scan_grade"].get<double>(), expected.grade, 0.051);
        EXPECT_EQ(s["record"]["conditions"]["calibration"]["calibrated"], false);
        EXPECT_EQ(s["record"]["conditions"]["scans_asked"], 1);
    }
    EXPECT_NE(r.out.find("uncalibrated: the file's values as given, not reflectance"), std::string::npos);
}

// ---- The CSV and the SVG ----------------------------------------------------------------

// --csv and --svg write the profile of the run's lowest-graded line, which
// grade reads back as a profile file and grades alike.
TEST(GradeCommand, CsvAndSvgHoldTheLowestGradedLineAndGradeAgain) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    std::string high = drawn(dir, "high", {"-b", "CODE128"}, "KESTREL", 0.33);
    std::string low = drawn(dir, "low", {"-b", "CODE128"}, "KESTREL", 0.33, 30, 101);
    auto r = run_kestrel({"grade", "--csv", dir.file("p.csv"), "--svg", dir.file("p.svg"), "--json",
                          dir.file("r.json"), high, low});
    EXPECT_EQ(r.status, 0) << r.err;
    json doc = parsed(dir.file("r.json"));
    const json &lowest = doc["files"][1]["symbols"][0]["scans"][0];
    std::string csv = testsupport::read_file(dir.file("p.csv"));
    EXPECT_EQ(csv.rfind("index,sample,reflectance\n", 0), 0u);
    size_t rows = (size_t)std::count(csv.begin(), csv.end(), '\n') - 1;
    EXPECT_EQ(rows, lowest["sample_count"].get<size_t>());
    std::string svg = testsupport::read_file(dir.file("p.svg"));
    EXPECT_NE(svg.find(low + ", line 1 of 10, grade 1.4 D"), std::string::npos) << svg.substr(0, 600);
    EXPECT_NE(svg.find("reflectance R (uncalibrated: linear grey)"), std::string::npos);
    r = run_kestrel({"grade", "--json", dir.file("again.json"), dir.file("p.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    json again = parsed(dir.file("again.json"));
    EXPECT_EQ(again["files"][0]["symbols"][0]["scans"][0]["grade"]["scan_grade"],
              lowest["grade"]["scan_grade"]);
    EXPECT_EQ(again["files"][0]["symbols"][0]["record"]["symbol"]["symbol"], "]C0KESTREL");
}

// ---- The report ------------------------------------------------------------------------

// What a script of this folder prints of a file, by name.
std::map<std::string, std::string> facts_of(const std::string &script, const std::string &file) {
    return testsupport::python_facts(testsupport::source_dir() + "/tests/kestrel/" + script, file);
}

// Prints an HTML file to PDF with headless Chromium; what pdf_facts.py
// reads of it.
std::map<std::string, std::string> printed(const testsupport::temp_dir &dir, const std::string &html) {
    std::string pdf = dir.file("printed.pdf");
    auto r = testsupport::run_program({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                       "--no-first-run", "--disable-background-networking",
                                       "--disable-component-update", "--disable-sync",
                                       "--user-data-dir=" + dir.file("chromium"), "--no-pdf-header-footer",
                                       "--print-to-pdf=" + pdf, "file://" + html},
                                      120);
    EXPECT_EQ(r.status, 0) << r.err;
    return facts_of("pdf_facts.py", pdf);
}

// The report of an image's symbol: its record as scan's report shows it,
// and the image with the symbol's outline and its ten scan lines beside the
// lowest line's plot, on one A4 page; a label of two symbols gives a page
// for each, each page its record's, showing the other's outline too.
TEST(GradeCommand, TheReportShowsEachSymbolInItsImageBesideTheProfile) {
    REQUIRE_PEERS("zint", "chromium", "pdfinfo", "pdftotext");
    testsupport::temp_dir dir;
    std::string ean = drawn(dir, "ean", {"-b", "EANX"}, "501234567890", 0.33);
    auto r = run_kestrel({"grade", "-q", "--application", "gs1-retail", "--light", "660", "--operator",
                          "A. Smith", "--report", dir.file("one.html"), "--json", dir.file("one.json"), ean});
    EXPECT_EQ(r.status, 5) << r.err; // uncalibrated
    json doc = parsed(dir.file("one.json"));
    const json &record = doc["files"][0]["symbols"][0]["record"];
    auto facts = facts_of("report_facts.py", dir.file("one.html"));
    EXPECT_EQ(facts["sections"], "1");
    EXPECT_EQ(facts["outside"], "0");
    EXPECT_EQ(facts["document_id"], record["document_id"]);
    EXPECT_EQ(facts["verdict"], "Not all of gs1-retail could be checked; the rest is met");
    EXPECT_EQ(facts["uncalibrated"], "UNCALIBRATED: the image's linearised grey");
    EXPECT_EQ(facts["identity.Operator"], "A. Smith");
    EXPECT_EQ(facts["scan_rows"], "10");
    EXPECT_EQ(facts["plots"], "1");
    EXPECT_NE(facts["plot_edges"], "0");
    EXPECT_EQ(facts["data"], "]E05012345678900");
    imagetest::grey_image image = imagetest::load(ean);
    // One outline, no other, ten lines, over the whole image (small enough
    // to be shown pixel for pixel).
    EXPECT_EQ(facts["pictures"],
              "1,0,10," + std::to_string(image.width) + "x" + std::to_string(image.height));
    EXPECT_EQ(facts["source.Image"], "PNG image, " + std::to_string(image.width) + " x " +
                                         std::to_string(image.height) + " pixels, 8-bit grey");
    EXPECT_EQ(facts["source.Resolution"], "231 dpi (the file)");
    EXPECT_EQ(facts["source.Symbol"], "1 of 1, lines at 0.0 degrees");
    auto page = printed(dir, dir.file("one.html"));
    EXPECT_EQ(page["pages"], "1");
    EXPECT_EQ(page["outside"], "0");
    EXPECT_GE(std::stod(page["smallest_word"]), 7.0);
    for (const std::string &part :
         std::vector<std::string>{"Not all of gs1-retail could be checked", "A. Smith", "UNCALIBRATED",
                                  "The image and the scan lines", "Lowest-graded scan", "Page 1 of 1",
                                  "Document " + record["document_id"].get<std::string>()})
        EXPECT_NE(page["text1"].find(part), std::string::npos) << part << "\n" << page["text1"];

    // A label of two symbols: a page each.
    ASSERT_TRUE(imagetest::zint_png({"-b", "CODE128"}, "KESTREL", 1.5, dir.file("a.png")));
    imagetest::grey_image a = imagetest::load(dir.file("a.png"));
    imagetest::grey_image label = imagetest::filled(a.width, 2 * a.height + 60, [&](int x, int y) -> uint8_t {
        if (y < a.height)
            return a.at(x, y);
        return y >= a.height + 60 ? a.at(x, y - a.height - 60) : 255;
    });
    imagetest::write_png(dir.file("label.png"), label, 0);
    r = run_kestrel({"grade", "-q", "--report", dir.file("two.html"), "--json", dir.file("two.json"),
                     dir.file("label.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    doc = parsed(dir.file("two.json"));
    ASSERT_EQ(doc["files"][0]["symbols"].size(), 2u);
    facts = facts_of("report_facts.py", dir.file("two.html"));
    EXPECT_EQ(facts["sections"], "2");
    EXPECT_EQ(facts["document_ids"],
              doc["files"][0]["symbols"][0]["record"]["document_id"].get<std::string>() + "," +
                  doc["files"][0]["symbols"][1]["record"]["document_id"].get<std::string>());
    std::string picture = "1,1,10," + std::to_string(label.width) + "x" + std::to_string(label.height);
    EXPECT_EQ(facts["pictures"], picture + ";" + picture);
    page = printed(dir, dir.file("two.html"));
    EXPECT_EQ(page["pages"], "2");
    for (int k = 0; k < 2; k++) {
        std::string text = page["text" + std::to_string(k + 1)];
        EXPECT_NE(text.find("Page " + std::to_string(k + 1) + " of 2"), std::string::npos) << text;
        EXPECT_NE(text.find("Document " +
                            doc["files"][0]["symbols"][k]["record"]["document_id"].get<std::string>()),
                  std::string::npos)
            << text;
    }
}

// ---- Many files, interrupted, on a terminal ------------------------------------------------

// A Ctrl-C in a batch: the files graded so far are shown and kept in the
// JSON document and the report, marked, and the exit status is 130.
TEST(GradeCommand, AnInterruptedBatchKeepsTheFilesGraded) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    std::string file = drawn(dir, "c", {"-b", "CODE128"}, "KESTREL", 0.33);
    std::vector<std::string> args = {testsupport::bin_dir() + "/kestrel",
                                     "grade",
                                     "--jobs",
                                     "1",
                                     "--json",
                                     dir.file("r.json"),
                                     "--report",
                                     dir.file("r.html")};
    for (int k = 0; k < 200; k++)
        args.push_back(file);
    testsupport::background_program child(args, {"LC_ALL=C.UTF-8"});
    ASSERT_TRUE(child.started());
    std::string line;
    for (size_t n = 0; (line = child.output_line(n, 30)).find("Symbol 1 of 1") == std::string::npos; n++)
        ASSERT_FALSE(line.empty()) << "no symbol shown";
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(60), 130);
    json doc = parsed(dir.file("r.json"));
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["status"], 130);
    EXPECT_EQ(doc["interrupted"], true);
    size_t graded = doc["files"].size();
    EXPECT_GE(graded, 1u);
    EXPECT_LT(graded, 200u);
    EXPECT_EQ(doc["error"], "interrupted after " + std::to_string(graded) + " of 200 files");
    std::string html = testsupport::read_file(dir.file("r.html"));
    EXPECT_NE(html.find("interrupted after " + std::to_string(graded) + " of 200 files"), std::string::npos);
}

// The bar: on a terminal it is drawn on standard error and taken away at
// the end; piped, or with -q, there is none.
TEST(GradeCommand, AProgressBarOnATerminalOnly) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    std::string file = drawn(dir, "c", {"-b", "CODE128"}, "KESTREL", 0.33);
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Standard output to a file: only standard error is the terminal.
            int out = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            std::string kestrel = testsupport::bin_dir() + "/kestrel";
            std::vector<const char *> argv = {kestrel.c_str(), "grade"};
            if (quiet)
                argv.push_back("-q");
            for (int k = 0; k < 6; k++)
                argv.push_back(file.c_str());
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        std::string screen;
        char buf[4096];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            screen.append(buf, (size_t)n);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
        if (quiet) {
            EXPECT_EQ(screen.find("Grading ["), std::string::npos) << screen;
        } else {
            EXPECT_NE(screen.find("\r\033[KGrading ["), std::string::npos) << screen;
            EXPECT_NE(screen.find("] 6 of 6 files"), std::string::npos) << screen;
            // Taken away: the screen ends with the bar erased.
            EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K") << screen;
        }
        EXPECT_NE(testsupport::read_file(dir.file("out.txt")).find("Summary of 6 files"), std::string::npos);
    }
    // Piped: no bar.
    auto r = run_kestrel({"grade", file, file});
    EXPECT_EQ(r.err.find("Grading ["), std::string::npos) << r.err;
}

} // namespace
