// The HTML verification record: one page for ten scans, no outside
// resources (styles and plots inline), texts in UTF-8 whatever the locale.
// Everything it states comes from the verification record; it computes no
// grade and no verdict.
#include "output/html_report.h"

#include <cstdio>
#include <functional>

#include "output/figures_text.h"
#include "output/latin1.h"
#include "output/profile_output.h"
#include "output/record_output.h"
#include "output/verification_text.h"
#include "record/identity.h"

namespace host {

namespace {

// Laid out for A4: the page's margins with the document id and the page
// number in them, the verdict across the page, then the grade beside the
// facts and the parameter means, tables in 7.5 to 8.5 point type, and the
// scans' profiles as small plots in their rows.
const char style[] = R"(
@page { size: A4; margin: 10mm 12mm 12mm 12mm; }
* { box-sizing: border-box; }
body { font: 8.5pt/1.25 "DejaVu Sans", Arial, sans-serif; color: #1a1a1a; margin: 0; }
@media screen { body { max-width: 210mm; margin: 8mm auto; padding: 0 6mm; } }
section.symbol { break-after: page; }
header { display: flex; justify-content: space-between; align-items: baseline;
         border-bottom: 2px solid #1a1a1a; margin-bottom: 2mm; }
h1 { font-size: 14pt; margin: 0 0 1mm 0; white-space: nowrap; }
header .meta { text-align: right; white-space: nowrap; }
h2 { font-size: 10pt; margin: 2.5mm 0 1mm 0; }
.meta { color: #555; }
.verdict { border: 2px solid #2e7d32; border-radius: 2mm; padding: 1.5mm 3mm; margin-bottom: 2mm; }
.verdict .state { font-size: 13pt; font-weight: bold; color: #2e7d32; }
.verdict.fail { border-color: #c62828; } .verdict.fail .state { color: #c62828; }
.verdict.not-checked { border-color: #ef6c00; } .verdict.not-checked .state { color: #ef6c00; }
.verdict.none { border-color: #777; } .verdict.none .state { color: #555; }
.verdict ul { margin: 0.5mm 0 0 0; padding-left: 5mm; }
.verdict li.failed { color: #c62828; font-weight: 600; }
.verdict li.not-checked { color: #b34700; }
.verdict li .outcome { display: inline-block; min-width: 20mm; font-weight: 600; }
.verdict p.met { margin: 0.5mm 0 0 0; color: #333; }
.verdict p.met .outcome { font-weight: 600; }
dl.identity { display: grid; grid-template-columns: repeat(3, max-content 1fr); gap: 0.5mm 3mm; margin: 0 0 2mm 0; }
dl.identity dt, dl.facts dt, dl.record dt, dl.source dt { color: #555; }
dl.identity dd, dl.facts dd, dl.record dd, dl.source dd { margin: 0; }
dl.source { display: grid; grid-template-columns: max-content 1fr; gap: 0.1mm 2.5mm; margin: 0; font-size: 7pt; }
dl.identity dd.missing { color: #999; }
.top { display: grid; grid-template-columns: 36mm 1fr 64mm; gap: 3mm; align-items: start; }
.overall { border: 2px solid #1a1a1a; border-radius: 2mm; padding: 2mm; text-align: center; }
.overall .notation { font-size: 15pt; font-weight: bold; }
.overall .notation.long { font-size: 8.5pt; white-space: nowrap; }
.overall .letter { font-size: 26pt; font-weight: bold; line-height: 1.1; }
.overall.fail { border-color: #c62828; color: #c62828; }
.overall.uncalibrated { border: 2px dashed #ef6c00; }
.overall .scale, .overall .noscale { font-size: 8pt; font-weight: bold; color: #b34700; margin-top: 1mm; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.4mm 3mm; margin: 0; }
dl.record { display: grid; grid-template-columns: repeat(4, max-content 1fr); gap: 0.1mm 2.5mm; margin: 0;
            font-size: 6.5pt; }
.meta .document-id { font: 7pt "DejaVu Sans Mono", monospace; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 0.35mm 1.2mm; border-bottom: 0.25mm solid #ccc; text-align: left; vertical-align: middle; }
th { background: #eee; font-weight: 600; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.scans { font-size: 7.5pt; }
/* Lines of figures take the width the columns leave them, and set none. */
table.scans div.line { width: 0; min-width: 100%; }
tr { break-inside: avoid; }
td.profile { width: 36mm; padding: 0.3mm 1mm; }
table.scans tr.scan td { line-height: 1.1; padding-top: 0.15mm; padding-bottom: 0.15mm; }
table.scans tr.scan td:not([rowspan]) { border-bottom: 0; }
table.scans td.n[rowspan] { vertical-align: top; }
table.scans tr.scan-figures td { font-size: 6.5pt; line-height: 1.05; padding: 0 1.2mm 0.2mm 1.2mm; color: #333; }
table.scans tr.symbol-figures td { font-size: 7pt; line-height: 1.15; border-top: 0.4mm solid #999; }
svg.thumbnail { display: block; width: 34mm; height: 4.5mm; background: #fafafa; }
.bottom { display: grid; grid-template-columns: 120mm 1fr; gap: 4mm; align-items: start; margin-top: 1mm; }
.plot svg { display: block; width: 100%; height: auto; }
.figures { display: grid; grid-template-columns: 1fr 120mm; gap: 4mm; align-items: start; margin-top: 1mm; }
.picture svg { display: block; width: 100%; height: auto; max-height: 48mm; background: #fafafa; }
p.run-note { font-size: 10pt; margin: 0 0 2mm 0; }
table.answers { font-size: 7.5pt; }
.data { font-family: "DejaVu Sans Mono", monospace; white-space: nowrap; }
.low { color: #c62828; font-weight: 600; }
.warn { color: #b34700; font-weight: 600; }
.note { color: #555; }
p.note { font-size: 7pt; margin: 1mm 0 0 0; }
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

std::string fact(const std::string &term, const std::string &html, const char *css_class = nullptr) {
    return "<dt>" + esc(term) + "</dt>" +
           (css_class ? "<dd class=\"" + std::string(css_class) + "\">" : "<dd>") + html + "</dd>";
}

// The <svg> element of a plot, without its XML declaration.
std::string svg_element(const std::string &svg) {
    size_t at = svg.find("<svg");
    return at == std::string::npos ? "" : svg.substr(at);
}

const char *verdict_class(verdict_state s) {
    switch (s) {
    case verdict_state::pass: return "pass";
    case verdict_state::fail: return "fail";
    case verdict_state::not_checked: return "not-checked";
    default: return "none";
    }
}

const char *outcome_class(outcome o) {
    switch (o) {
    case outcome::met: return "met";
    case outcome::failed: return "failed";
    default: return "not-checked";
    }
}

std::string capitalised_summary(const verdict &v) {
    std::string s = v.summary();
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = (char)(s[0] - 'a' + 'A');
    return s;
}

// The verdict across the page: its state, then each requirement, the
// failed ones first, then those not checked, then those met.
std::string verdict_section(const verification_record &r) {
    const verdict &v = r.result;
    std::string html = "<div class=\"verdict " + std::string(verdict_class(v.state)) +
                       "\"><div class=\"state\">" + esc(capitalised_summary(v)) + "</div>";
    std::string listed, met;
    for (outcome o : {outcome::failed, outcome::not_checked})
        for (const auto &c : v.checks)
            if (c.result == o)
                listed += "<li class=\"" + std::string(outcome_class(o)) + "\"><span class=\"outcome\">" +
                          esc(outcome_name(o)) + "</span> " + esc(c.text) + "</li>";
    for (const auto &c : v.checks)
        if (c.result == outcome::met)
            met += (met.empty() ? "" : "; ") + esc(c.text);
    if (!listed.empty())
        html += "<ul class=\"checks\">" + listed + "</ul>";
    if (!met.empty())
        html += "<p class=\"met\"><span class=\"outcome\">met</span> " + met + "</p>";
    return html + "</div>\n";
}

std::string identity_section(const verification_record &r) {
    std::string html = "<dl class=\"identity\">";
    for (const auto &[name, value] : identity_fields(r.who)) {
        std::string term = name;
        term[0] = (char)(term[0] - 'a' + 'A');
        html += value.empty() ? fact(term, "not given", "missing") : fact(term, esc(value));
    }
    html += fact("Created", esc(local_time_text(r.created)));
    return html + "</dl>\n";
}

// The symbol grade in a box of its own, marked where the reflectance is
// the raw scale of an uncalibrated reader.
std::string grade_box(const verification_record &r) {
    const verify_symbol_t &s = r.symbol;
    bool calibrated = r.cond.calibration.calibrated;
    bool bad = !s.consistent || s.decoded_scans == 0;
    std::string classes = std::string("overall") + (bad ? " fail" : "") + (calibrated ? "" : " uncalibrated");
    // A notation without an aperture ("2.6/no aperture/660") in smaller type,
    // so that it keeps to one line of the box.
    bool long_notation = std::string(s.notation).size() > 12;
    std::string html = "<div class=\"" + classes + "\"><div>Symbol grade</div><div class=\"notation" +
                       (long_notation ? " long" : "") + "\">" + esc(s.notation) +
                       "</div><div class=\"letter\">" + std::string(1, s.letter) + "</div>";
    if (!calibrated)
        html += "<div class=\"scale\">UNCALIBRATED: " + esc(r.cond.calibration.uncalibrated) + "</div>";
    if (s.symbology != VERIFY_NONE && s.x_mm <= 0)
        html += "<div class=\"noscale\">NO SCALE: X not known in mm</div>";
    return html + "</div>";
}

std::string facts_section(const verification_record &r) {
    const verify_symbol_t &s = r.symbol;
    std::string html = "<dl class=\"facts\">";
    html += fact("Standard", esc(r.cond.standard));
    if (const application_preset *app = r.req.application)
        html += fact("Application", esc(app->name) + ", <span class=\"note\">" + esc(app->table) + "</span>");
    if (!r.offer.symbol.empty()) {
        html += fact("Symbology", esc(verify_symbology_name(s.symbology)));
        html += fact("Data", "<span class=\"data\">" + latin1_html(r.offer.symbol) + "</span>");
    }
    html += fact("X-dimension", esc(x_dimension_text(r, true)));
    html +=
        fact("Scans", std::to_string(s.scans) + " graded, " + std::to_string(s.decoded_scans) + " decoded");
    html += fact("Aperture", esc(aperture_condition_text(r.cond, true)));
    html += fact("Light", esc(light_text(r.cond.light_nm)));
    std::string calibration = esc(calibration_text(r.cond.calibration));
    html +=
        fact("Calibration",
             r.cond.calibration.calibrated ? calibration : "<span class=\"warn\">" + calibration + "</span>");
    if (s.failure[0])
        html += fact("Symbol", "<span class=\"low\">" + esc(s.failure) + "</span>");
    if (!r.cond.interruption.empty())
        html += fact("Run", "<span class=\"low\">" + esc(r.cond.interruption) + "</span>");
    return html + "</dl>";
}

// Each parameter's mean over the scans.
std::string means_table(const verify_symbol_t &s) {
    std::string html = "<table class=\"means\"><thead><tr><th>Parameter</th><th>Mean value</th><th>Mean "
                       "grade</th></tr></thead><tbody>";
    for (const auto &row : grade_rows(s))
        html += "<tr>" + cell(esc(row.name)) + cell(esc(row.shown), "n") + grade_cell(row.grade) + "</tr>";
    return html + "</tbody></table>";
}

// A scan's or the symbol's figures as one line of the scans table, marked
// where one lies outside its range.
std::string figures_html(const std::string &text, const figures &f) {
    const dimension_figures &d = f.dimensions;
    bool outside = d.measured && (!d.ratio_ok || !d.quiet[0].ok || !d.quiet[1].ok ||
                                  (d.has_gap && d.gap_x > d.gap_limit_x));
    return outside ? "<span class=\"low\">" + latin1_html(text) + "</span>" : latin1_html(text);
}

// Each scan's grades with its profile, and under them the scan's
// dimensional figures and diagnostics in a line of smaller type; then the
// symbol's figures over the scans, with their ranges.
std::string scans_section(const verification_record &r, const std::vector<std::vector<double>> &profiles) {
    std::string html = "<h2>Scans</h2><table class=\"scans\"><thead><tr><th>Scan</th><th>Grade</th>";
    // The widest heading may break as the others do, leaving the page's
    // width to the data.
    for (int p = 0; p < VERIFY_PARAMETERS; p++)
        html +=
            "<th>" + (p == VERIFY_P_DECODABILITY ? "Decod&shy;ability" : esc(parameter_brief(p))) + "</th>";
    html += "<th>Decoded</th><th>Profile</th></tr></thead><tbody>\n";
    // The grade, the parameters and the data: the columns the figures span.
    std::string span = std::to_string(VERIFY_PARAMETERS + 2);
    for (size_t k = 0; k < r.scans.size() && k < profiles.size(); k++) {
        const scan_result &scan = r.scans[k];
        html += "<tr class=\"scan\"><td class=\"n\" rowspan=\"2\">" + std::to_string(k + 1) + "</td>" +
                grade_cell({0, scan.grade, scan.letter});
        for (const auto &p : scan.param)
            html += grade_cell(p);
        html += scan.decoded() ? cell("<span class=\"data\">" + latin1_html(scan.symbol) + "</span>")
                               : cell("<span class=\"note\">" + esc(scan.failure) + "</span>");
        html += "<td class=\"profile\" rowspan=\"2\">" + profile_thumbnail(profiles[k]) + "</td></tr>\n";
        std::string line = scan_figures_row(scan.figures);
        html += "<tr class=\"scan-figures\"><td colspan=\"" + span + "\"><div class=\"line\">" +
                (line.empty() ? "<span class=\"note\">nothing measured</span>"
                              : figures_html(line, scan.figures)) +
                "</div></td></tr>\n";
    }
    std::string symbol_line;
    for (const auto &[name, value] : symbol_figure_lines(r.symbol_figures))
        symbol_line += (symbol_line.empty() ? "" : "; ") + ("<b>" + esc(name) + "</b> ") + latin1_html(value);
    if (!symbol_line.empty())
        html += "<tr class=\"symbol-figures\"><td>Symbol</td><td colspan=\"" +
                std::to_string(VERIFY_PARAMETERS + 3) + "\"><div class=\"line\">" + symbol_line +
                "</div></td></tr>\n";
    return html + "</tbody></table>\n";
}

// The plot as printed 120 mm wide: text of 6.5 points.
constexpr plot_size print_plot{360, 1.6};

// What differs between the page of a reader's scans and that of a file:
// how a scan's plot names its scale, the picture of the image (an <svg>,
// "" for none), and the source's section at the foot of the page.
struct page_parts {
    const verification_record &record;
    const std::vector<std::vector<double>> &profiles; // each scan's reflectance, as graded
    std::function<plot_scale(size_t scan)> scale;
    std::string picture;
    std::string source;
};

// The plot of the scan that graded lowest (the first of them), titled as
// such: the scan that pulls the symbol grade down most.
std::string plot_section(const page_parts &p) {
    const std::vector<scan_result> &scans = p.record.scans;
    if (scans.empty() || p.profiles.size() < scans.size())
        return "";
    size_t lowest = 0;
    for (size_t k = 1; k < scans.size(); k++)
        if (scans[k].grade < scans[lowest].grade)
            lowest = k;
    const scan_result &scan = scans[lowest];
    std::string title =
        "Scan " + std::to_string(lowest + 1) + ", the lowest grade: " + grade_text(scan.grade);
    return "<div class=\"plot\"><h2>Lowest-graded scan</h2>" +
           svg_element(profile_svg(p.profiles[lowest], title, p.scale(lowest), scan.marks, print_plot)) +
           "</div>\n";
}

std::string answers_section(const symbol_offer &offer) {
    std::string html = "<div class=\"plugins\"><h2>Plug-in answers</h2>";
    if (!offer.not_offered.empty())
        return html + "<p class=\"note\">" + esc(offer.not_offered) + "</p></div>\n";
    html += "<table class=\"answers\"><thead><tr><th>Plug-in</th><th>Verdict</th><th>Name and text</th></tr>"
            "</thead><tbody>";
    for (const auto &[module, a] : offer.answers) {
        // A plug-in that claims the data may still leave its name or text
        // empty: the cell shows what it gave, and says so when it gave nothing.
        std::string said = latin1_html(a.name);
        if (!a.text.empty())
            said += (said.empty() ? "" : ": ") + latin1_html(a.text);
        if (said.empty())
            said = "<span class=\"note\">no name or text given</span>";
        html += "<tr>" + cell(esc(module)) + cell(esc(plugin_result_text(a.result))) +
                cell(a.result == prNotMine ? "" : said) + "</tr>";
    }
    return html + "</tbody></table></div>\n";
}

std::string reader_section(const report_input &in) {
    char head[96];
    snprintf(head, sizeof head, "Reader %04X on ", (unsigned)in.reader.SerialNumber);
    std::string html = "<h2>" + esc(head + in.port) + "</h2><dl class=\"record\">";
    for (const auto &[name, value] : record_fields(in.reader))
        html += fact(name, esc(latin1_shown_in_utf8(value)));
    return html + "</dl>\n";
}

// The margins of a page carry the record's document id and the page number;
// the id is hex digits, safe inside a CSS string. `name` names the pages
// of one record in a document of several ("" for a document of one).
// Where the history keeps the record, its entry's id and hash (hex digits)
// stand in the top margin.
std::string page_style(const std::string &name, const std::string &document_id, const history_mark &entry) {
    std::string kept = entry.id > 0
                           ? " @top-left { content: \"History entry " + std::to_string(entry.id) + " " +
                                 entry.hash + "\"; font: 7pt \"DejaVu Sans Mono\", monospace; color: #555; }"
                           : "";
    return "@page" + (name.empty() ? "" : " " + name) + " { @bottom-left { content: \"Document " +
           document_id +
           "\"; font: 7pt \"DejaVu Sans Mono\", monospace; color: #555; }"
           " @bottom-right { content: \"Page \" counter(page) \" of \" counter(pages); "
           "font: 7.5pt \"DejaVu Sans\", Arial, sans-serif; color: #555; }" +
           kept + " }\n" + (name.empty() ? "" : "section." + name + " { page: " + name + "; }\n");
}

// One record's section: its verdict, who verified what, the grade, the
// conditions, the scans, the plots and its source.
std::string section_html(const page_parts &p, const std::string &name, const history_mark &entry) {
    const verification_record &r = p.record;
    std::string html = "<section class=\"symbol" + (name.empty() ? "" : " " + name) + "\">\n";
    std::string kept = entry.id > 0 ? ", history entry " + std::to_string(entry.id) : "";
    html += "<header><h1>Barcode verification record</h1><span class=\"meta\">" + esc(r.generator + kept) +
            "<br>document <span class=\"document-id\">" + esc(r.document_id) + "</span></span></header>\n";
    html += verdict_section(r) + identity_section(r);
    html += "<div class=\"top\">" + grade_box(r) + facts_section(r) + means_table(r.symbol) + "</div>\n";
    // The plot, and beside it the plug-ins' answers and how the grades are
    // formed (an image's picture comes first, beside the plot); then the
    // source: the reader, or the file.
    std::string how =
        "<p class=\"note\">A scan's grade is its lowest parameter grade, the symbol grade the mean of the "
        "scan grades (grade/aperture/light). The document id is the SHA-256 of the record.</p>\n";
    html += scans_section(r, p.profiles);
    if (p.picture.empty())
        html += "<div class=\"bottom\">" + plot_section(p) + "<div>" + answers_section(r.offer) + how +
                "</div></div>\n" + p.source;
    else
        html += "<div class=\"figures\"><div class=\"picture\"><h2>The image and the scan lines</h2>" +
                p.picture + how + "</div>" + plot_section(p) + "</div>\n<div class=\"bottom\">" +
                answers_section(r.offer) + p.source + "</div>\n";
    return html + "</section>\n";
}

std::string document_html(const std::string &title, const std::string &page_styles, const std::string &body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + esc(title) +
           "</title>\n<style>" + style + page_styles + "</style>\n</head>\n<body>\n" + body +
           "</body>\n</html>\n";
}

std::string record_title(const verification_record &r) {
    std::string symbol = r.offer.symbol.empty() ? "no symbol decoded" : latin1_shown_in_utf8(r.offer.symbol);
    return "Verification record " + short_id(r.document_id) + ": " + symbol + ", " + r.symbol.notation;
}

} // namespace

std::string html_report(const report_input &in) {
    const verification_record &r = in.record;
    std::vector<std::vector<double>> profiles;
    for (const auto &s : in.samples)
        profiles.push_back(reflectances(s, in.reader.calmin, in.reader.calmax));
    page_parts p{r, profiles,
                 [&](size_t k) {
                     return scale_of_samples(in.samples[k], in.reader.calmin, in.reader.calmax,
                                             r.cond.calibration.calibrated);
                 },
                 "", reader_section(in)};
    return document_html(record_title(r), page_style("", r.document_id, in.entry),
                         section_html(p, "", in.entry));
}

report_section file_report_section(const file_page &page, size_t number) {
    const verification_record &r = page.record;
    std::string facts = "<div class=\"source\"><h2>" + esc(page.source_title) + "</h2><dl class=\"source\">";
    for (const auto &[name, value] : page.source_facts)
        facts += fact(name, esc(value));
    facts += "</dl></div>\n";
    page_parts p{r, page.run.profiles,
                 [&](size_t) {
                     plot_scale scale;
                     scale.calibrated = r.cond.calibration.calibrated;
                     scale.uncalibrated = page.uncalibrated;
                     return scale;
                 },
                 page.picture, facts};
    std::string name = "record-" + std::to_string(number);
    return {record_title(r), page_style(name, r.document_id, page.entry), section_html(p, name, page.entry)};
}

std::string html_report(const std::vector<report_section> &sections, const std::string &note,
                        const std::vector<std::pair<std::string, std::string>> &not_graded) {
    std::string styles, body;
    for (const auto &s : sections) {
        styles += s.page_style;
        body += s.html;
    }
    if (!not_graded.empty()) {
        body +=
            "<section class=\"not-graded\"><h2>Files not graded</h2><table class=\"not-graded\"><thead><tr>"
            "<th>File</th><th>Why</th></tr></thead><tbody>";
        for (const auto &[file, why] : not_graded)
            body += "<tr>" + cell(esc(file)) + cell(esc(why)) + "</tr>";
        body += "</tbody></table></section>\n";
    }
    // Pages of no record (the files not graded) are numbered too.
    styles = "@page { @bottom-right { content: \"Page \" counter(page) \" of \" counter(pages); "
             "font: 7.5pt \"DejaVu Sans\", Arial, sans-serif; color: #555; } }\n" +
             styles;
    if (!note.empty())
        body = "<p class=\"run-note low\">" + esc(note) + "</p>\n" + body;
    std::string title = sections.size() == 1
                            ? sections[0].title
                            : "Verification records of " + std::to_string(sections.size()) + " symbols";
    return document_html(title, styles, body);
}

} // namespace host
