// Calibrating the active reader: reference measurements and the save.
#include "session/calibration.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "kestrel/kestrel.h"
#include "output/files.h"
#include "output/latin1.h"
#include "output/output.h"
#include "output/profile_output.h"
#include "session/result_text.h"
#include "session/session.h"

namespace host {

namespace {

// The system's reason why a save into `calfile` failed, read from the file
// and its directory as they are now; `err` (errno just after the save) when
// neither shows one.
std::string save_problem(const std::string &calfile, int err) {
    std::string dir = dir_of(calfile);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || access(dir.c_str(), W_OK | X_OK) != 0)
        return dir + ": " + strerror(errno);
    if (stat(calfile.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return calfile + ": " + strerror(EISDIR);
        if (access(calfile.c_str(), R_OK | W_OK) != 0)
            return calfile + ": " + strerror(errno);
    }
    return err ? strerror(err) : "";
}

// The calibration's ends that the raw scale limits, with the raw readings
// at which the references' line puts R = 0 and R = 1; "" when neither end
// is at a limit.
std::string saturation_problem(const reference &dark, const reference &light, const readerinfo_t &rec) {
    double slope = (double)(light.raw - dark.raw) / (light.true_value - dark.true_value);
    double at_zero = (double)dark.raw - dark.true_value * slope;
    char text[320] = "";
    std::string ends;
    if (rec.calmin == 0) {
        snprintf(text, sizeof text, "calmin 0000, where the references put R = 0 at raw %.0f", at_zero);
        ends = text;
    }
    if (rec.calmax == 0xFFFF) {
        snprintf(text, sizeof text, "calmax FFFF, where the references put R = 1 at raw %.0f",
                 at_zero + slope);
        ends += (ends.empty() ? "" : "; ") + std::string(text);
    }
    if (ends.empty())
        return "";
    snprintf(text, sizeof text, " (the %s: raw %ld at %g, the %s: raw %ld at %g)", dark.label, dark.raw,
             dark.true_value, light.label, light.raw, light.true_value);
    return "the calibration reaches the end of the reader's raw scale 0000..FFFF: " + ends + text +
           "; reflectance read through it is wrong there, check the references";
}

} // namespace

std::string reference_line(const reference &ref, const std::vector<uint8_t> &samples) {
    readerinfo_t rec{};
    reader_info(&rec);
    char tail[64];
    snprintf(tail, sizeof tail, "  raw %ld, true %.2f\n", ref.raw, ref.true_value);
    std::string label = ref.label;
    label.resize(std::max(label.size() + 1, (size_t)18), ' ');
    return label + sparkline(reflectances(samples, rec.calmin, rec.calmax), 64, charset_is_utf8()) + tail;
}

bool measure_reference(reference &ref, double timeout_s, bool getscan, std::string &error) {
    scan_wait w = wait_for_scan(timeout_s, getscan, ref.label);
    if (w.result == scan_wait::interrupted) {
        error.clear();
        return false;
    }
    if (w.result != scan_wait::got_scan) {
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%g", timeout_s);
        error = std::string(ref.label) + ": " + scan_outcome_text(w.result) +
                (w.result == scan_wait::timed_out ? std::string(" (") + seconds + " s)" : "");
        return false;
    }
    ref.raw = reference_level(w.samples);
    write_data(reference_line(ref, w.samples));
    return true;
}

int save_calibration(const reference &dark, const reference &light, const std::string &calfile,
                     const std::string &extra, std::string &error) {
    errno = 0;
    int r = reader_calib((unsigned)dark.raw, (unsigned)light.raw, (float)dark.true_value,
                         (float)light.true_value, calfile.c_str(), (reader_time)time(nullptr), extra.c_str());
    int err = errno;
    readerinfo_t rec{};
    reader_info(&rec);
    std::string saturated = saturation_problem(dark, light, rec);
    if (!saturated.empty())
        warn(saturated);
    if (r != RDR_OK) {
        std::string problem = save_problem(calfile, err);
        error = "calibration not kept in " + calfile + ": " + describe_result(r) +
                (problem.empty() ? "" : ": " + problem);
    }
    return r;
}

std::vector<calibration_line> unreadable_calibration_lines(const std::string &calfile, unsigned serial) {
    std::vector<calibration_line> lines;
    std::ifstream in(calfile);
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        // The library's two forms of a calibration line, read as it reads them.
        unsigned named = 0, low = 0, high = 0;
        int wavelength = 0;
        if (sscanf(line.c_str(), "calib.%x", &named) != 1 || named != serial)
            continue;
        if (sscanf(line.c_str(), "calib.%x:%d=%x,%x", &named, &wavelength, &low, &high) == 4 ||
            sscanf(line.c_str(), "calib.%x=%x,%x", &named, &low, &high) == 3)
            continue;
        lines.push_back({number, line});
    }
    return lines;
}

void warn_unreadable_calibration_lines(const std::string &calfile, const readerinfo_t &rec) {
    constexpr size_t shown = 60; // characters of the line in the warning
    char reader[16];
    snprintf(reader, sizeof reader, "%04X", (unsigned)rec.SerialNumber);
    for (const auto &l : unreadable_calibration_lines(calfile, rec.SerialNumber)) {
        std::string text = l.text.size() > shown ? l.text.substr(0, shown) + "..." : l.text;
        warn("calibration file " + calfile + ", line " + std::to_string(l.number) + ": a line of reader " +
             reader +
             " that cannot be read (not calib.SERIAL:WAVELENGTH=CALMIN,CALMAX in hexadecimal), "
             "passed over: " +
             latin1_for_terminal(text));
    }
}

} // namespace host
