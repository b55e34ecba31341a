// The dimensional figures and diagnostics of the record as text: each
// figure on its own (for the report's table cells), a scan's line under its
// grades, and the symbol's lines in the verification record. Texts keep the
// record's ISO 8859-1 symbol characters; the caller converts them for where
// they go.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "record/figures.h"

namespace host {

// "0.400 mm" where the scale is known, else "8.00 samples".
std::string x_text(const dimension_figures &d);
// "+25.0 % of X (+0.100 mm)", in samples without a scale.
std::string deviation_text(const dimension_figures &d);
// "2.50, within 2.20 to 3.00", "1.90, outside 2.20 to 3.00", "2.50 (no range)".
std::string ratio_text(const dimension_figures &d);
// "0.75 X (0.300 mm), at most 3.37 X".
std::string gap_text(const dimension_figures &d);
// "63.1 X (25.25 mm)", and ", short of 10.0 X" where it falls short.
std::string quiet_zone_text(const quiet_zone_figure &q);
// Both quiet zones: "63.1 X (25.25 mm) left, 63.1 X (25.25 mm) right, at
// least 10.0 X".
std::string quiet_zones_text(const dimension_figures &d);
// "\"K\", character 3: V 0.579", with " of scan 2" for a symbol's.
std::string limit_text(const diagnostic_figures &g);
// "ERN 0.052 (Defects 0.069) in space 14 at sample 845", with " of scan 4"
// for a symbol's; "none: every element uniform" without one.
std::string defect_text(const diagnostic_figures &g);
// Where the worst defect lies, briefly: "space 14 at 845", "left quiet zone
// at 45".
std::string defect_place(const diagnostic_figures &g);

// The plot's key for the limiting character and the worst defect, brief:
// "limiting character "K" (3): V 0.579", "worst defect: space 14, ERN
// 0.052".
std::string limit_key(const diagnostic_figures &g);
std::string defect_key(const diagnostic_figures &g);

// What the line under a scan's grades says: "X 8.00 samples, bars +25.0 %
// of X, N 2.50, gap 0.75 X, quiet 63.1 X / 63.1 X; limit "K" (3), defect
// space 14 at 845", each figure outside its range marked ("(outside)",
// "(too wide)", "(short)"); "" when there is nothing to say.
std::string scan_figures_row(const figures &f);

// The symbol's figures as (name, value) lines: bar deviation, wide:narrow,
// widest gap, quiet zones, limiting character, worst defect; those that do
// not apply left out.
std::vector<std::pair<std::string, std::string>> symbol_figure_lines(const figures &f);

} // namespace host
