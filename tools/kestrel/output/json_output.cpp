// The run's JSON document and the JSON forms of records, grades and
// plug-in answers.
#include "output/json_output.h"

#include <cstring>

#include "output/grade_output.h"
#include "output/latin1.h"
#include "output/record_output.h"

namespace host {

namespace {
json document;
} // namespace

json &report() { return document; }

void report_begin(const std::string &command) { document = json{{"command", command}}; }

std::string report_text(int status, const std::string &error) {
    document["status"] = status;
    if (status != 0)
        document["error"] = error;
    // Texts are UTF-8 already; a stray byte is replaced rather than lost.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

json record_json(const readerinfo_t &rec) {
    return json{
        {"SerialNumber", rec.SerialNumber},
        {"FirmwareVers", rec.FirmwareVers},
        {"ProgChecksum", rec.ProgChecksum},
        {"BootCheckSum", rec.BootCheckSum},
        {"Resolution", rec.Resolution},
        {"Wavelength", rec.Wavelength},
        {"SizeOfSample", rec.SizeOfSample},
        {"NumOfSamples", rec.NumOfSamples},
        {"ReaderType", (int)rec.ReaderType},
        {"MotivePower", (int)rec.MotivePower},
        {"calmin", rec.calmin},
        {"calmax", rec.calmax},
        {"admin", rec.admin},
        {"admax", rec.admax},
        {"givenz", rec.givenz},
        {"lastcal", rec.lastcal},
        {"factorycal_when", rec.factorycal_when},
        {"factorycal_user",
         latin1_to_utf8(
             std::string(rec.factorycal_user, strnlen(rec.factorycal_user, sizeof rec.factorycal_user)))},
        {"calibrated", is_calibrated(rec)},
    };
}

json reader_json(int id, const std::string &port, const readerinfo_t &rec) {
    return json{{"id", id}, {"port", port}, {"record", record_json(rec)}};
}

json grade_json(const verify_scan_t &scan) {
    json parameters = json::object(), grades = json::object(), letters = json::object();
    for (const auto &r : grade_rows(result_of(scan))) {
        parameters[r.key] = r.value;
        if (r.graded) {
            grades[r.key] = r.grade.grade;
            letters[r.key] = std::string(1, r.grade.letter);
        }
    }
    json g = {{"parameters", parameters},
              {"grades", grades},
              {"letters", letters},
              {"scan_grade", scan.grade},
              {"scan_grade_letter", std::string(1, scan.letter)},
              {"decoded", (bool)scan.decoded}};
    if (!scan.decoded) {
        g["failure"] = scan.failure;
        return g;
    }
    std::string symbol = decoded_symbol(scan);
    g["symbology"] = verify_symbology_name(scan.symbology);
    g["symbol"] = latin1_to_utf8(symbol);
    g["data"] = latin1_to_utf8(symbol.substr(3));
    g["reversed"] = (bool)scan.reversed;
    g["module"] = scan.module;
    json zones = json::array();
    for (int side = 0; side < 2; side++)
        zones.push_back({{"start", scan.quiet_start[side]},
                         {"end", scan.quiet_end[side]},
                         {"required", scan.quiet_required[side]}});
    g["quiet_zones"] = zones;
    return g;
}

json symbol_json(const verify_symbol_t &graded, const symbol_offer &offer) {
    json mean = json::object();
    for (const auto &r : grade_rows(graded))
        mean[r.key] = {
            {"value", r.value}, {"grade", r.grade.grade}, {"letter", std::string(1, r.grade.letter)}};
    json s = {{"scans", graded.scans},
              {"decoded_scans", graded.decoded_scans},
              {"consistent", (bool)graded.consistent},
              {"grade", graded.grade},
              {"letter", std::string(1, graded.letter)},
              {"notation", graded.notation},
              {"aperture", graded.aperture},
              {"mean", mean}};
    if (graded.failure[0])
        s["failure"] = graded.failure;
    if (!offer.symbol.empty()) {
        s["symbology"] = verify_symbology_name(graded.symbology);
        s["symbol"] = latin1_to_utf8(offer.symbol);
        s["module"] = graded.module;
        if (graded.x_mm > 0)
            s["x_mm"] = graded.x_mm;
    }
    if (offer.not_offered.empty())
        s["plugins"] = answers_json(offer.answers);
    else
        s["not_offered"] = offer.not_offered;
    return s;
}

json answers_json(const std::vector<module_answer> &answers) {
    json list = json::array();
    for (const auto &[module, a] : answers)
        list.push_back({{"module", module},
                        {"result", a.result},
                        {"verdict", plugin_result_text(a.result)},
                        {"name", latin1_to_utf8(a.name)},
                        {"text", latin1_to_utf8(a.text)}});
    return list;
}

} // namespace host
