// Symbols of every symbology drawn by zint, and profiles rendered from
// them. The data generators are the measurements' own, apart from the
// tests' rows, so that the corpus of the result hash stays what it was
// when the tests change.
#include "corpus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "support.h"

namespace bench {

std::string random_text(std::mt19937 &random, const std::string &alphabet, int min, int max) {
    int n = std::uniform_int_distribution<int>(min, max)(random);
    std::string s;
    for (int k = 0; k < n; k++)
        s += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    return s;
}

namespace {

const std::string digits = "0123456789";
const std::string code39_chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// No space at either end, which zint's batch input would not keep.
std::string without_end_spaces(std::string s) {
    if (s.front() == ' ')
        s.front() = 'K';
    if (s.back() == ' ')
        s.back() = '7';
    return s;
}

std::string code39_data(std::mt19937 &r) { return without_end_spaces(random_text(r, code39_chars, 1, 10)); }
// An even count of digits (zint puts a 0 in front of an odd count).
std::string itf_data(std::mt19937 &r) {
    std::string s = random_text(r, digits, 6, 16);
    return s.size() % 2 ? s.substr(1) : s;
}
// An odd count, to which zint adds the check digit.
std::string itf_check_data(std::mt19937 &r) {
    std::string s = random_text(r, digits, 5, 15);
    return s.size() % 2 ? s : s.substr(1);
}
std::string digits13(std::mt19937 &r) { return random_text(r, digits, 13, 13); }
std::string codabar_data(std::mt19937 &r) {
    return random_text(r, "ABCD", 1, 1) + random_text(r, "0123456789-$:/.+", 3, 12) +
           random_text(r, "ABCD", 1, 1);
}
std::string msi_data(std::mt19937 &r) { return random_text(r, digits, 1, 12); }
std::string ean13_data(std::mt19937 &r) { return random_text(r, digits, 12, 12); }
std::string ean8_data(std::mt19937 &r) { return random_text(r, digits, 7, 7); }
std::string upca_data(std::mt19937 &r) { return random_text(r, digits, 11, 11); }

// Number system 0 or 1 and six digits that zint takes: the digit before
// the last one is not one that another compression would suppress.
std::string upce_data(std::mt19937 &r) {
    for (;;) {
        std::string e = random_text(r, "01", 1, 1) + random_text(r, digits, 6, 6);
        char last = e[6];
        if ((last == '3' && e[3] < '3') || (last == '4' && e[4] == '0') || (last >= '5' && e[5] == '0'))
            continue;
        return e;
    }
}

// The modulo-10 check digit of EAN/UPC digits (weights 3 and 1 from the right).
char ean_check(const std::string &d) {
    int sum = 0;
    for (size_t k = 0; k < d.size(); k++)
        sum += (d[d.size() - 1 - k] - '0') * (k % 2 ? 1 : 3);
    return (char)('0' + (10 - sum % 10) % 10);
}

// UPC-E's number system and six digits as the eleven UPC-A digits they stand for.
std::string upce_to_upca(const std::string &e) {
    const std::string d = e.substr(1, 6);
    std::string middle;
    if (d[5] <= '2')
        middle = d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3);
    else if (d[5] == '3')
        middle = d.substr(0, 3) + "00000" + d.substr(3, 2);
    else if (d[5] == '4')
        middle = d.substr(0, 4) + "00000" + d[4];
    else
        middle = d.substr(0, 5) + "0000" + d[5];
    return e.substr(0, 1) + middle;
}

// With an add-on zint wants the check digit in the data.
std::string addon(std::mt19937 &r) {
    int n = r() % 2 ? 5 : 2;
    std::string s = "+"; // appended: gcc 12 takes "+" + string for an overlapping copy (-Wrestrict)
    return s += random_text(r, digits, n, n);
}
std::string ean13_addon_data(std::mt19937 &r) {
    std::string d = ean13_data(r);
    return d + ean_check(d) + addon(r);
}
std::string upca_addon_data(std::mt19937 &r) {
    std::string d = upca_data(r);
    return d + ean_check(d) + addon(r);
}
std::string upce_addon_data(std::mt19937 &r) {
    std::string e = upce_data(r);
    return e + ean_check(upce_to_upca(e)) + addon(r);
}

std::string escaped(unsigned byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

std::string code128_data(std::mt19937 &r) {
    std::string s;
    int parts = 1 + (int)(r() % 3);
    for (int k = 0; k < parts; k++)
        s += r() % 2 ? random_text(r, digits, 2, 8)
                     : random_text(r,
                                   " !\"#$%&'()*+,-./:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnop"
                                   "qrstuvwxyz{|}~",
                                   1, 6);
    return without_end_spaces(s);
}
std::string code128_bytes_data(std::mt19937 &r) {
    std::string s;
    int n = 1 + (int)(r() % 12);
    bool high = r() % 3 == 0;
    for (int k = 0; k < n; k++)
        s += escaped(high ? (unsigned)(r() % 256) | 0x80 : (unsigned)(r() % 256));
    return s;
}
std::string gs1_128_data(std::mt19937 &r) {
    std::string s = "[01]" + random_text(r, digits, 14, 14);
    int fields = (int)(r() % 3);
    for (int k = 0; k < fields; k++)
        switch (r() % 3) {
        case 0: s += "[10]" + random_text(r, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-", 1, 8); break;
        case 1: s += "[3103]" + random_text(r, digits, 6, 6); break;
        default: s += "[21]" + random_text(r, "0123456789abcdefXYZ", 1, 8); break;
        }
    return s;
}
std::string code93_data(std::mt19937 &r) {
    return without_end_spaces(random_text(
        r, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcdefghijklmnopqrstuvwxyz!\"#&'()*,:;<=>?@[]^_`{|}~",
        1, 12));
}
std::string code93_control_data(std::mt19937 &r) {
    std::string s;
    int n = 1 + (int)(r() % 8);
    for (int k = 0; k < n; k++) {
        unsigned byte = r() % 3 ? (unsigned)(r() % 32) : 127;
        s += r() % 2 ? escaped(byte) : random_text(r, "AZaz09", 1, 1);
    }
    return s;
}

} // namespace

const std::vector<symbol_kind> &symbol_kinds() {
    constexpr int none = VERIFY_CHECK_NONE, checked = VERIFY_CHECK_TRANSMIT;
    static const std::vector<symbol_kind> kinds = {
        {"Code39", {"-b", "CODE39"}, code39_data, VERIFY_CODE39, none, 0},
        {"Code39Check", {"-b", "CODE39", "--vers=1"}, code39_data, VERIFY_CODE39, checked, 0},
        {"ITF", {"-b", "C25INTER"}, itf_data, VERIFY_ITF, none, 0},
        {"ITFCheck", {"-b", "C25INTER", "--vers=1"}, itf_check_data, VERIFY_ITF, checked, 0},
        {"ITF14", {"-b", "ITF14"}, digits13, VERIFY_ITF, checked, 0},
        {"Codabar", {"-b", "CODABAR"}, codabar_data, VERIFY_CODABAR, none, 0},
        {"MSI", {"-b", "MSI_PLESSEY"}, msi_data, VERIFY_MSI, none, 0},
        {"MSIMod10", {"-b", "MSI_PLESSEY", "--vers=1"}, msi_data, VERIFY_MSI, checked, VERIFY_MSI_MOD10},
        {"MSIMod10Mod10",
         {"-b", "MSI_PLESSEY", "--vers=2"},
         msi_data,
         VERIFY_MSI,
         checked,
         VERIFY_MSI_MOD10_MOD10},
        {"MSIMod11", {"-b", "MSI_PLESSEY", "--vers=3"}, msi_data, VERIFY_MSI, checked, VERIFY_MSI_MOD11},
        {"MSIMod11Mod10",
         {"-b", "MSI_PLESSEY", "--vers=4"},
         msi_data,
         VERIFY_MSI,
         checked,
         VERIFY_MSI_MOD11_MOD10},
        {"MSIMod11NCR",
         {"-b", "MSI_PLESSEY", "--vers=5"},
         msi_data,
         VERIFY_MSI,
         checked,
         VERIFY_MSI_MOD11_NCR},
        {"MSIMod11NCRMod10",
         {"-b", "MSI_PLESSEY", "--vers=6"},
         msi_data,
         VERIFY_MSI,
         checked,
         VERIFY_MSI_MOD11_NCR_MOD10},
        {"DataBar", {"-b", "DBAR_OMN"}, digits13, VERIFY_DATABAR, none, 0},
        {"EAN13", {"-b", "EANX"}, ean13_data, VERIFY_EAN_UPC, none, 0},
        {"EAN8", {"-b", "EANX"}, ean8_data, VERIFY_EAN_UPC, none, 0},
        {"UPCA", {"-b", "UPCA"}, upca_data, VERIFY_EAN_UPC, none, 0},
        {"UPCE", {"-b", "UPCE"}, upce_data, VERIFY_EAN_UPC, none, 0},
        {"EAN13AddOn", {"-b", "EANX"}, ean13_addon_data, VERIFY_EAN_UPC, none, 0},
        {"UPCAAddOn", {"-b", "UPCA"}, upca_addon_data, VERIFY_EAN_UPC, none, 0},
        {"UPCEAddOn", {"-b", "UPCE"}, upce_addon_data, VERIFY_EAN_UPC, none, 0},
        {"Code128", {"-b", "CODE128"}, code128_data, VERIFY_CODE128, none, 0},
        {"Code128Bytes", {"-b", "CODE128", "--binary", "--esc"}, code128_bytes_data, VERIFY_CODE128, none, 0},
        {"GS1_128", {"-b", "GS1_128", "--gs1nocheck"}, gs1_128_data, VERIFY_CODE128, none, 0},
        {"Code93", {"-b", "CODE93"}, code93_data, VERIFY_CODE93, none, 0},
        {"Code93Controls", {"-b", "CODE93", "--esc"}, code93_control_data, VERIFY_CODE93, none, 0},
    };
    return kinds;
}

const symbol_kind *find_kind(const std::string &name) {
    for (const symbol_kind &k : symbol_kinds())
        if (name == k.name)
            return &k;
    return nullptr;
}

std::vector<std::string> zint_patterns(const symbol_kind &kind, const std::vector<std::string> &data,
                                       std::string &error) {
    scratch_dir dir;
    std::string input = dir.file("data.txt");
    FILE *f = dir.path().empty() ? nullptr : std::fopen(input.c_str(), "w");
    if (!f) {
        error = "no scratch file for zint's data";
        return {};
    }
    for (const std::string &d : data)
        std::fprintf(f, "%s\n", d.c_str());
    std::fclose(f);
    // The options are this file's own, the input a fresh file: nothing to quote.
    std::string command = "zint";
    for (const std::string &o : kind.zint)
        command += " " + o;
    command += " --batch -i " + input + " --dump 2>&1";
    FILE *out = popen(command.c_str(), "r");
    if (!out) {
        error = "zint could not be started";
        return {};
    }
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;)
        text.append(buf, n);
    int status = pclose(out);
    std::vector<std::string> patterns;
    std::istringstream lines(text);
    std::string line;
    // One line per symbol, one hex digit per four modules.
    while (std::getline(lines, line)) {
        std::string modules;
        for (char h : line) {
            if (!std::isxdigit((unsigned char)h))
                continue;
            int v = std::isdigit((unsigned char)h) ? h - '0' : std::toupper((unsigned char)h) - 'A' + 10;
            for (int b = 3; b >= 0; b--)
                modules += (v >> b & 1) ? '1' : '0';
        }
        if (!modules.empty())
            patterns.push_back(modules);
    }
    if (status != 0 || patterns.size() != data.size()) {
        error = std::string("zint ") + kind.name + ": " + std::to_string(patterns.size()) + " symbols of " +
                std::to_string(data.size()) + ", status " + std::to_string(status) + ": " +
                text.substr(0, 200);
        return {};
    }
    return patterns;
}

std::string zint_version() {
    FILE *out = popen("zint --version 2>/dev/null", "r");
    if (!out)
        return "";
    char buf[128] = {};
    std::string text = std::fgets(buf, sizeof buf, out) ? buf : "";
    pclose(out);
    while (!text.empty() && std::isspace((unsigned char)text.back()))
        text.pop_back();
    return text;
}

void blur(double *values, int count, ptrdiff_t stride, double sigma) {
    if (sigma <= 0.3)
        return;
    int reach = (int)std::ceil(3 * sigma);
    std::vector<double> kernel((size_t)(2 * reach + 1));
    double sum = 0;
    for (int k = -reach; k <= reach; k++)
        sum += kernel[(size_t)(k + reach)] = std::exp(-0.5 * k * k / (sigma * sigma));
    std::vector<double> in((size_t)count);
    for (int i = 0; i < count; i++)
        in[(size_t)i] = values[i * stride];
    for (int i = 0; i < count; i++) {
        double v = 0;
        for (int k = -reach; k <= reach; k++)
            v += kernel[(size_t)(k + reach)] * in[(size_t)std::clamp(i + k, 0, count - 1)];
        values[i * stride] = v / sum;
    }
}

std::vector<double> render(const std::string &modules, int samples, const print_quality &q,
                           std::mt19937 &random) {
    std::uniform_real_distribution<double> u(0, 1);
    double x = samples / (q.quiet_left + (double)modules.size() + q.quiet_right);
    double gain = q.gain * x;
    // The bars as intervals in samples.
    std::vector<std::pair<double, double>> bars;
    for (size_t k = 0; k < modules.size(); k++) {
        if (modules[k] != '1' || (k > 0 && modules[k - 1] == '1'))
            continue;
        size_t end = k;
        while (end < modules.size() && modules[end] == '1')
            end++;
        bars.push_back(
            {(q.quiet_left + (double)k) * x - gain / 2, (q.quiet_left + (double)end) * x + gain / 2});
    }
    std::vector<double> r((size_t)samples);
    size_t b = 0;
    for (int i = 0; i < samples; i++) {
        double lo = i, hi = i + 1, dark_part = 0;
        while (b < bars.size() && bars[b].second <= lo)
            b++;
        for (size_t k = b; k < bars.size() && bars[k].first < hi; k++)
            dark_part += std::max(0.0, std::min(hi, bars[k].second) - std::max(lo, bars[k].first));
        r[(size_t)i] = q.light + (q.dark - q.light) * std::min(1.0, dark_part);
    }
    for (int s = 0; s < q.spots; s++) {
        int at = (int)(u(random) * samples), width = 1 + (int)(u(random) * 1.5 * x);
        double shift = (u(random) < 0.5 ? -1 : 1) * (0.2 + u(random) * 0.4);
        for (int i = at; i < std::min(samples, at + width); i++)
            r[(size_t)i] += shift;
    }
    blur(r.data(), samples, 1, q.blur * x);
    if (q.noise > 0) {
        std::normal_distribution<double> n(0, q.noise);
        for (double &v : r)
            v += n(random);
    }
    // Unquantised profiles keep what blur and noise leave beyond 0..1.
    if (q.quantised)
        for (double &v : r)
            v = std::round(std::clamp(v, 0.0, 1.0) * 255) / 255;
    if (q.reversed)
        std::reverse(r.begin(), r.end());
    return r;
}

std::vector<uint8_t> to_samples(const std::vector<double> &reflectance) {
    std::vector<uint8_t> out(reflectance.size());
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (uint8_t)std::lround(std::clamp(reflectance[i], 0.0, 1.0) * 255);
    return out;
}

} // namespace bench
