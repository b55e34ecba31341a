// The HTML verification report: one page, no outside resources (styles
// and plots inline), texts in UTF-8 whatever the locale.
#include "output/html_report.h"

#include <cstdio>

#include "output/latin1.h"
#include "output/profile_output.h"
#include "output/record_output.h"

namespace host {

namespace {

// Laid out for A4: the page's margins, a summary beside the grade, tables
// in 9-point type, and the scans' profiles as small plots in their rows.
const char style[] = R"(
@page { size: A4; margin: 10mm 12mm; }
* { box-sizing: border-box; }
body { font: 8.5pt/1.25 "DejaVu Sans", Arial, sans-serif; color: #1a1a1a; margin: 0; }
@media screen { body { max-width: 210mm; margin: 8mm auto; padding: 0 6mm; } }
section.symbol { break-after: page; }
header { display: flex; justify-content: space-between; align-items: baseline;
         border-bottom: 2px solid #1a1a1a; margin-bottom: 3mm; }
h1 { font-size: 14pt; margin: 0 0 1mm 0; }
h2 { font-size: 10pt; margin: 3mm 0 1mm 0; }
.meta { color: #555; }
.top { display: grid; grid-template-columns: 40mm 1fr 74mm; gap: 4mm; align-items: start; }
.overall { border: 2px solid #1a1a1a; border-radius: 2mm; padding: 2mm; text-align: center; }
.overall .notation { font-size: 16pt; font-weight: bold; }
.overall .letter { font-size: 28pt; font-weight: bold; line-height: 1.1; }
.overall.fail { border-color: #c62828; color: #c62828; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.5mm 3mm; margin: 0; }
dl.facts dt, dl.record dt { color: #555; }
dl.facts dd, dl.record dd { margin: 0; }
dl.record { display: grid; grid-template-columns: repeat(4, max-content 1fr); gap: 0.2mm 2.5mm; margin: 0;
            font-size: 7pt; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 0.4mm 1.2mm; border-bottom: 0.25mm solid #ccc; text-align: left; vertical-align: middle; }
th { background: #eee; font-weight: 600; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.scans { font-size: 7.5pt; }
td.profile { width: 36mm; padding: 0.3mm 1mm; }
svg.thumbnail { display: block; width: 34mm; height: 5mm; background: #fafafa; }
.plot { margin-top: 2mm; }
.plot svg { display: block; width: 78%; height: auto; margin: 0 auto; }
.data { font-family: "DejaVu Sans Mono", monospace; white-space: nowrap; }
.low { color: #c62828; font-weight: 600; }
.note { color: #555; }
)";

std::string esc(const std::string &utf8) { return xml_escape(utf8); }
std::string latin1_html(const std::string &latin1) { return esc(latin1_shown_in_utf8(latin1)); }

std::string cell(const std::string &html, const char *css_class = nullptr) {
    return css_class ? "<td class=\"" + std::string(css_class) + "\">" + html + "</td>"
                     : "<td>" + html + "</td>";
}

// A grade cell: "3.5 A", marked when below grade C.
std::string grade_cell(const verify_param_t &p) {
    std::string text = grade_text(p);
    return cell(p.grade < 1.5 ? "<span class=\"low\">" + text + "</span>" : text, "n");
}

std::string fact(const std::string &term, const std::string &html) {
    return "<dt>" + esc(term) + "</dt><dd>" + html + "</dd>";
}

// The <svg> element of a plot, without its XML declaration.
std::string svg_element(const std::string &svg) {
    size_t at = svg.find("<svg");
    return at == std::string::npos ? "" : svg.substr(at);
}

std::string summary(const report_input &in) {
    const verify_symbol_t &s = in.symbol;
    bool passed = s.consistent && s.decoded_scans > 0;
    std::string html = "<div class=\"overall" + std::string(passed ? "" : " fail") + "\">";
    html += "<div>Symbol grade</div><div class=\"notation\">" + esc(s.notation) + "</div>";
    html += "<div class=\"letter\">" + std::string(1, s.letter) + "</div></div><dl class=\"facts\">";
    if (!in.offer.symbol.empty()) {
        html += fact("Symbology", esc(verify_symbology_name(s.symbology)));
        html += fact("Data", "<span class=\"data\">" + latin1_html(in.offer.symbol) + "</span>");
        char x[96];
        snprintf(x, sizeof x, "%.2f samples", s.module);
        std::string xd = x;
        if (s.x_mm > 0) {
            snprintf(x, sizeof x, " (%.3f mm)", s.x_mm);
            xd += x;
        }
        html += fact("X-dimension", esc(xd));
    }
    html +=
        fact("Scans", std::to_string(s.scans) + " graded, " + std::to_string(s.decoded_scans) + " decoded");
    html += fact("Aperture", "reference " + std::to_string(s.aperture) +
                                 (in.run.options.aperture ? " (given)" : " (by the X-dimension)"));
    html += fact("Reflectance", esc(scale_text(in.calibrated)));
    if (s.failure[0])
        html += fact("Verdict", "<span class=\"low\">" + esc(s.failure) + "</span>");
    if (!in.interruption.empty())
        html += fact("Run", "<span class=\"low\">" + esc(in.interruption) + "</span>");
    return html + "</dl>";
}

std::string reader_section(const report_input &in) {
    char head[96];
    snprintf(head, sizeof head, "Reader %04X on ", (unsigned)in.record.SerialNumber);
    std::string html = "<h2>" + esc(head + in.port) + "</h2><dl class=\"record\">";
    for (const auto &[name, value] : record_fields(in.record))
        html += fact(name, esc(latin1_shown_in_utf8(value)));
    return html + "</dl>\n";
}

// Each parameter's mean over the scans.
std::string means_table(const verify_symbol_t &s) {
    std::string html = "<table class=\"means\"><thead><tr><th>Parameter</th><th>Mean value</th><th>Mean "
                       "grade</th></tr></thead><tbody>";
    for (const auto &r : grade_rows(s))
        html += "<tr>" + cell(esc(r.name)) + cell(esc(r.shown), "n") + grade_cell(r.grade) + "</tr>";
    return html + "</tbody></table>";
}

std::string scans_section(const report_input &in) {
    std::string html = "<h2>Scans</h2><table class=\"scans\"><thead><tr><th>Scan</th><th>Grade</th>";
    for (int p = 0; p < VERIFY_PARAMETERS; p++)
        html += "<th>" + esc(parameter_brief(p)) + "</th>";
    html += "<th>Decoded</th><th>Profile</th></tr></thead><tbody>\n";
    const readerinfo_t &rec = in.record;
    for (size_t k = 0; k < in.run.scans.size(); k++) {
        const verify_scan_t &scan = in.run.scans[k];
        html += "<tr class=\"scan\">" + cell(std::to_string(k + 1), "n") +
                grade_cell({0, scan.grade, scan.letter});
        for (const auto &p : scan.param)
            html += grade_cell(p);
        html += scan.decoded ? cell("<span class=\"data\">" + latin1_html(decoded_symbol(scan)) + "</span>")
                             : cell("<span class=\"note\">" + esc(scan.failure) + "</span>");
        html += cell(profile_thumbnail(in.run.samples[k], rec.calmin, rec.calmax), "profile") + "</tr>\n";
    }
    return html + "</tbody></table>\n";
}

// The plot of the scan that graded lowest (the first of them), titled as
// such: the scan that pulls the symbol grade down most.
std::string plot_section(const report_input &in) {
    size_t lowest = 0;
    for (size_t k = 1; k < in.run.scans.size(); k++)
        if (in.run.scans[k].grade < in.run.scans[lowest].grade)
            lowest = k;
    const verify_scan_t &scan = in.run.scans[lowest];
    std::string title =
        "Scan " + std::to_string(lowest + 1) + ", the lowest grade: " + grade_text(scan.grade);
    return "<div class=\"plot\">" +
           svg_element(profile_svg(in.run.samples[lowest], in.record.calmin, in.record.calmax, title,
                                   in.calibrated, marks_of(scan))) +
           "</div>\n";
}

std::string answers_section(const symbol_offer &offer) {
    std::string html = "<h2>Plug-in answers</h2>";
    if (!offer.not_offered.empty())
        return html + "<p class=\"note\">" + esc(offer.not_offered) + "</p>\n";
    html +=
        "<table><thead><tr><th>Plug-in</th><th>Verdict</th><th>Name</th><th>Text</th></tr></thead><tbody>";
    for (const auto &[module, a] : offer.answers)
        html += "<tr>" + cell(esc(module->name)) + cell(esc(plugin_result_text(a.result))) +
                cell(latin1_html(a.name)) + cell(latin1_html(a.text)) + "</tr>";
    return html + "</tbody></table>\n";
}

} // namespace

std::string html_report(const report_input &in) {
    char created[64] = "";
    struct tm tm;
    if (localtime_r(&in.created, &tm))
        strftime(created, sizeof created, "%Y-%m-%d %H:%M %Z", &tm);
    std::string symbol =
        in.offer.symbol.empty() ? "no symbol decoded" : latin1_shown_in_utf8(in.offer.symbol);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       esc("Verification report: " + symbol + ", " + in.symbol.notation) +
                       "</title>\n<style>" + style +
                       "</style>\n</head>\n<body>\n<section class=\"symbol\">\n";
    html += "<header><h1>Barcode verification report</h1><span class=\"meta\">" +
            esc(std::string(created) + ", " + in.generator) + "</span></header>\n";
    html += "<div class=\"top\">" + summary(in) + means_table(in.symbol) + "</div>\n";
    html += scans_section(in) + plot_section(in) + answers_section(in.offer) + reader_section(in);
    html +=
        "<p class=\"note\">ISO/IEC 15416 scan reflectance profiles: a scan's grade is its lowest parameter "
        "grade, the symbol grade the mean of the scan grades (grade/aperture/wavelength).</p>\n";
    return html + "</section>\n</body>\n</html>\n";
}

} // namespace host
