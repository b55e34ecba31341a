// Grades of the profile parameters on the 0.0 to 4.0 scale, with one
// decimal where they are interpolated, and their letters.
#pragma once

namespace verify {

double grade_sc(double sc);
double grade_modulation(double mod);
double grade_defects(double defects);
double grade_decodability(double v);
double grade_rmin(double rmin, double rmax); // 4.0 when Rmin <= Rmax/2, else 0.0
double grade_ecmin(double ecmin);            // 4.0 from 0.15, else 0.0

// A from 3.5, B from 2.5, C from 1.5, D from 0.5, else F.
char grade_letter(double grade);

// A grade or a mean of grades rounded to one decimal, halves up.
double to_tenth(double grade);

// A parameter's value rounded to a whole percent (0.654 to 0.65), as it is
// graded.
double to_percent(double value);

// Whether a quiet zone of `measured` width meets its `required` width: the
// ratio of the two graded as a whole percent, like every other value, so
// that a quiet zone printed at the minimum passes however its edges fall
// between samples (9.96 X of 10 X is 100 %), and one 1 % short fails.
bool quiet_zone_passes(double measured, double required);

} // namespace verify
