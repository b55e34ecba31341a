// The verification record read back from its JSON document, in-process:
// records of runs that decoded, that decoded nothing, whose scans disagree,
// judged against an application and a grade, with plug-in answers in ISO
// 8859-1, each read back whole (its document id again when sealed, the same
// text when rendered), and documents that are not whole refused with the
// field named.
#include <gtest/gtest.h>

#include "grading/grading.h"
#include "output/latin1.h"
#include "output/verification_text.h"
#include "readersim.h"
#include "record/record.h"

using namespace host;

namespace {

// A record of `count` scans of the profiles (scan k from profile k % size),
// judged against the requirements, as a command makes it.
verification_record record_of(const std::vector<readersim::profile> &profiles, int count,
                              const requirements &req, const symbol_offer *offer = nullptr) {
    graded_run run;
    run.options.wavelength = 660;
    for (int k = 0; k < count; k++) {
        readersim::profile p = profiles[(size_t)k % profiles.size()];
        p.seed += (uint32_t)k;
        run.add(readersim::make_samples(p), 256, 65280);
    }
    verification_record r;
    r.who = {"J\xC3\xB6rg", "J-1", "4711", "", "a \"note\""};
    r.created = 1700000000;
    r.generator = "kestrel 1.0.0";
    r.engine = verify_version();
    r.command = "scan";
    r.cond.source = "Reader 1234 on /dev/pts/3";
    r.cond.light_nm = 660;
    r.cond.calibration = {true, "reader record (calibration file c.txt)", 1690000000, ""};
    r.cond.scans_asked = count + 1;
    r.cond.interruption = "interrupted after " + std::to_string(count) + " of " + std::to_string(count + 1);
    r.req = req;
    r.symbol = run.symbol();
    r.offer = offer ? *offer : offer_decoded(decoded_symbol(r.symbol), r.symbol.consistent, {});
    r.cond.aperture_recommended = r.symbol.aperture_recommended;
    for (size_t k = 0; k < run.scans.size(); k++)
        r.scans.push_back(scan_result_of(run.scans[k], run.samples[k]));
    r.symbol_figures = figures_of(r.symbol, run.scans);
    r.result = judge(req, measurement_of(r));
    seal(r);
    return r;
}

readersim::profile code39(const char *text, double noise = 2) {
    readersim::profile p;
    p.text = text;
    p.noise = noise;
    return p;
}

} // namespace

TEST(RecordJson, ARecordReadBackGivesItsDocumentIdAndItsTextAgain) {
    requirements grade;
    grade.min_grade = 2.5;
    grade.min_grade_given = "B";
    requirements retail;
    retail.application = find_application("gs1-retail");
    ASSERT_NE(retail.application, nullptr);
    readersim::profile flat;
    flat.text = "";
    flat.low = flat.high = 120; // nothing to decode
    symbol_offer answered{
        "]A0KESTREL",
        "",
        {{"pharma_it", {prRejected, "'Italian' Pharma", "Fehler \xE4\xF6"}}, {"cip39", {prNotMine, "", ""}}}};
    struct row {
        const char *what;
        std::vector<readersim::profile> profiles;
        int count;
        requirements req;
        const symbol_offer *offer;
    } rows[] = {
        {"decoded, no requirement", {code39("KESTREL")}, 3, {}, nullptr},
        {"a grade letter", {code39("KESTREL")}, 10, grade, nullptr},
        {"an application that is not met", {code39("KESTREL")}, 2, retail, nullptr},
        {"nothing decoded", {flat}, 2, grade, nullptr},
        {"scans that disagree", {code39("KESTREL"), code39("KESTREX")}, 4, {}, nullptr},
        {"plug-in answers in ISO 8859-1", {code39("KESTREL")}, 1, {}, &answered},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        const row &r = rows[k];
        verification_record made = record_of(r.profiles, r.count, r.req, r.offer);
        json doc = json::parse(record_json(made).dump());
        verification_record back;
        std::string problem;
        ASSERT_TRUE(record_from_json(doc, back, problem))
            << "row " << k << " (" << r.what << "): " << problem;
        EXPECT_EQ(record_json(back), record_json(made)) << "row " << k;
        verification_record resealed = back;
        seal(resealed);
        EXPECT_EQ(resealed.document_id, made.document_id) << "row " << k;
        history_mark entry{7, std::string(64, 'a')};
        EXPECT_EQ(reader_record_text(back, entry), reader_record_text(made, entry)) << "row " << k;
        ASSERT_EQ(back.scans.size(), made.scans.size()) << "row " << k;
        for (size_t s = 0; s < made.scans.size(); s++) {
            const scan_result &b = back.scans[s], &m = made.scans[s];
            EXPECT_EQ(scan_rows(b), scan_rows(m)) << "row " << k << " scan " << s;
            EXPECT_EQ(b.marks.edges, m.marks.edges) << "row " << k << " scan " << s;
            EXPECT_EQ(b.marks.limit.has_value(), m.marks.limit.has_value()) << "row " << k << " scan " << s;
            EXPECT_EQ(b.marks.defect.has_value(), m.marks.defect.has_value()) << "row " << k << " scan " << s;
            if (b.marks.limit && m.marks.limit) {
                EXPECT_EQ(b.marks.limit->label, m.marks.limit->label) << "row " << k << " scan " << s;
            }
            ASSERT_EQ(b.marks.quiet_zones.size(), m.marks.quiet_zones.size()) << "row " << k << " scan " << s;
            for (size_t z = 0; z < m.marks.quiet_zones.size(); z++)
                EXPECT_EQ(b.marks.quiet_zones[z].ok, m.marks.quiet_zones[z].ok)
                    << "row " << k << " scan " << s;
        }
        EXPECT_EQ(back.offer.answers.size(), made.offer.answers.size()) << "row " << k;
        EXPECT_EQ(back.req.application, made.req.application) << "row " << k;
    }
}

TEST(RecordJson, ADocumentThatIsNotWholeIsRefusedWithTheFieldNamed) {
    verification_record made = record_of({code39("KESTREL")}, 2, {});
    const json whole = record_json(made);
    struct row {
        const char *what;
        void (*spoil)(json &);
        const char *problem;
    } rows[] = {
        {"no symbol", [](json &j) { j.erase("symbol"); }, "symbol is missing"},
        {"a grade as text", [](json &j) { j["scans"][1]["grade"] = "4.0"; }, "scans.2.grade is not a number"},
        {"a mean missing", [](json &j) { j["symbol"]["mean"].erase("modulation"); },
         "symbol.mean.modulation is missing"},
        {"an unknown application", [](json &j) { j["requirements"]["application"] = "gs1-moon"; },
         "requirements.application gs1-moon is not an application this program knows"},
        {"an unknown verdict", [](json &j) { j["verdict"]["state"] = "maybe"; },
         "verdict.state maybe is no verdict"},
        {"a time of another form", [](json &j) { j["created"] = "yesterday"; },
         "created is not a time as 2024-05-01T12:34:56Z"},
        {"data beyond ISO 8859-1", [](json &j) { j["scans"][0]["symbol"] = "]A0\xE2\x82\xAC"; },
         "scans.1.symbol holds a character beyond ISO 8859-1"},
        {"an unknown symbology", [](json &j) { j["symbol"]["symbology"] = "Code 49"; },
         "symbol.symbology names no symbology this program knows"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        json spoilt = whole;
        rows[k].spoil(spoilt);
        verification_record back;
        std::string problem;
        EXPECT_FALSE(record_from_json(spoilt, back, problem)) << "row " << k << " (" << rows[k].what << ")";
        EXPECT_EQ(problem, rows[k].problem) << "row " << k;
    }
    verification_record back;
    std::string problem;
    EXPECT_FALSE(record_from_json(json::array(), back, problem));
    EXPECT_EQ(problem, "the record is no JSON object");

    // A record kept before the figures were has none: read as nothing
    // measured, its text without their lines, its id not given again.
    json older = whole;
    older["symbol"].erase("dimensions");
    older["symbol"].erase("diagnostics");
    for (auto &scan : older["scans"]) {
        scan.erase("dimensions");
        scan.erase("diagnostics");
    }
    ASSERT_TRUE(record_from_json(older, back, problem)) << problem;
    EXPECT_FALSE(back.symbol_figures.dimensions.measured);
    EXPECT_FALSE(back.scans[0].figures.diagnostics.has_limit);
    EXPECT_EQ(reader_record_text(back, {}).find("Wide:narrow"), std::string::npos);
    EXPECT_NE(reader_record_text(made, {}).find("Wide:narrow"), std::string::npos);
    seal(back);
    EXPECT_NE(back.document_id, made.document_id);
}

TEST(RecordJson, Utf8ToLatin1IsTheWayBackOfLatin1ToUtf8) {
    std::string every;
    for (int c = 0; c < 256; c++)
        every += (char)c;
    std::string back;
    ASSERT_TRUE(utf8_to_latin1(latin1_to_utf8(every), back));
    EXPECT_EQ(back, every);
    const char *refused[] = {"\xE2\x82\xAC", "\xC3", "\xC3(", "\xC4\x80", "\x80", "\xC2\xC2"};
    for (size_t k = 0; k < std::size(refused); k++)
        EXPECT_FALSE(utf8_to_latin1(refused[k], back)) << "row " << k;
}
