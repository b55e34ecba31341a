// The data rules of the GS1 applications: a decoded symbol's identifier
// and data checked as the application carries them (a GTIN and its check
// digit, GS1 element strings). No grading here: text in, reasons out.
#pragma once

#include <string>

namespace host::gs1 {

// The GS1 check digit of `digits` (weights 3, 1, 3... from the right,
// starting beside the check digit): '0' to '9'. `digits` are all digits.
char check_digit(const std::string &digits);

// What a data rule found: "" when the data keeps the rule, otherwise why
// not, e.g. "GTIN 4006381333932: check digit 2 where 1 is right".
using finding = std::string;

// A GTIN of 8, 12, 13 or 14 digits with its check digit.
finding gtin(const std::string &digits);

// EAN/UPC at the point of sale: ]E0 13 digits (UPC-A and UPC-E as 13),
// ]E4 EAN-8, ]E3 13 digits with a 2- or 5-digit add-on; the GTIN's check
// digit.
finding retail_symbol(const std::string &symbol);
// ITF-14: ]I0 or ]I1 and 14 digits, or ]I3 and 13 (its check verified and
// taken out by the reader); the GTIN-14's check digit.
finding itf14_symbol(const std::string &symbol);
// GS1-128: ]C1 (FNC1 first) and GS1 element strings, separated by GS
// (29) after each one of variable length.
finding gs1_128_symbol(const std::string &symbol);
// GS1 DataBar Omnidirectional: ]e0, "01" and a GTIN-14.
finding databar_symbol(const std::string &symbol);

// GS1 element strings without the symbology identifier: each application
// identifier known by its first two digits, the predefined lengths, digits
// where they are numeric, the check digits of (00), (01), (02) and
// (410)-(417), and dates of (11)-(17) as YYMMDD (day 00 allowed).
finding element_strings(const std::string &data);

} // namespace host::gs1
