// The verification record: one plain structure computed before anything is
// written, which the text output, the JSON document and the HTML report
// render (and the history keeps): who verified what for which job, the
// conditions of the measurement, the requirements, the verdict with its
// reasons, the symbol's results, and a document id that is the hash of it
// all.
#pragma once

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "grading/applications.h"
#include "grading/grading.h"
#include "grading/verdict.h"
#include "output/grade_output.h"
#include "record/figures.h"

namespace host {

using json = nlohmann::ordered_json;

// Who verified, for which job, lot and product: --operator, --job, --lot,
// --product and --note, or the settings file's [record] section.
struct identity {
    std::string operator_name, job, lot, product, note;
};

// The calibration the reflectances went through.
struct calibration_info {
    bool calibrated = false;
    std::string source;        // "reader record (calibration file /home/qa/.config/kestrel/calibration.txt)"
    long long date = -1;       // when it was made, seconds since 1970 UTC; -1 not known
    std::string operator_name; // who made it, when the source says; "" otherwise
    // What the values are when they are not calibrated reflectance.
    std::string uncalibrated = "the reader's raw scale";
};

// The conditions of the measurement.
struct conditions {
    std::string standard = grading_standard; // the grading method's edition
    std::string source;                      // "Reader 1A2B on /dev/pts/3", a file's name
    int light_nm = 0;                        // 0 unknown, VERIFY_WHITE_LIGHT white
    int aperture = 0;                        // the aperture reference number in the notation; 0 none
    bool aperture_known = false;             // given, or applied by the engine; false: none named
    int aperture_recommended = 0;            // the one the X-dimension calls for (06 where X is unknown)
    std::string aperture_how = "given";      // how the known aperture came: "given", "applied (...)"
    double mm_per_sample = 0;                // 0: no scale
    calibration_info calibration;
    int scans_asked = 0;
    std::string interruption; // "interrupted after 4 of 10 scans", "" for a whole run
    // Why the aperture or the X-dimension in mm is not known, in the
    // verdict's words (see measurement).
    std::string aperture_unknown = "the aperture is not known";
    std::string x_unknown = "no scale is known";
};

struct verification_record {
    identity who;
    long long created = 0; // seconds since 1970 UTC
    std::string generator; // "kestrel 1.0.0"
    std::string engine;    // the verifier engine's version
    std::string command;   // "scan"
    conditions cond;
    requirements req;
    verdict result;
    verify_symbol_t symbol{};
    host::figures symbol_figures; // the symbol's, over its scans
    symbol_offer offer;
    std::vector<scan_result> scans;
    std::string document_id; // SHA-256 of the record's canonical form, 64 hex digits
};

// The record's fields under their names, as the JSON document holds them
// ("record"), the document id first. This form without the id, dumped
// compact (nlohmann's dump()), is what the document id hashes.
json record_json(const verification_record &r);
// A graded scan and the samples it came from as the record keeps it.
scan_result scan_result_of(const verify_scan_t &scan, const std::vector<uint8_t> &samples);
// The same of a profile of reflectances (an image's line, a profile file's
// column), whose hash covers them as IEEE 754 doubles in little-endian
// order.
scan_result scan_result_of(const verify_scan_t &scan, const std::vector<double> &reflectance);
// The figures of a dimension and of a diagnosis as the record's JSON form
// holds them: null where nothing was measured.
json dimensions_json(const dimension_figures &d);
json diagnostics_json(const diagnostic_figures &g);
// Sets r.document_id from the record's content.
void seal(verification_record &r);
// The record that record_json wrote, read back: everything the outputs
// render, so that they render it again as they did. False with what could
// not be read; a record read back whole gives its document id again when
// sealed.
bool record_from_json(const json &j, verification_record &out, std::string &problem);

// Where the history keeps a record: its entry's id and hash; id 0 where
// the record was not kept.
struct history_mark {
    long long id = 0;
    std::string hash;
};

// The first 16 hex digits of the id, as the report's lines show it.
std::string short_id(const std::string &document_id);

// The measurement the verdict judges, from the record's conditions and
// symbol.
measurement measurement_of(const verification_record &r);

// "2024-05-01 14:03 CEST": a time as the outputs show it, in local time.
std::string local_time_text(long long t);

// SHA-256 of bytes, 64 lowercase hex digits.
std::string sha256_hex(const std::string &bytes);

} // namespace host
