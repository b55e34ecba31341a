// Entries for the history tests, the driver and the benchmark.
#include "sample_entry.h"

#include <cstring>
#include <map>

#include "readersim.h"

namespace history_test {

namespace {

constexpr long long first_time = 1700000000; // 2023-11-14T22:13:20Z

readerinfo_t reader_record() {
    readerinfo_t rec;
    memset(&rec, 0, sizeof rec);
    rec.SerialNumber = 0x1234;
    rec.FirmwareVers = 0x0206;
    rec.Resolution = 200;
    rec.Wavelength = 660;
    rec.SizeOfSample = 8;
    rec.NumOfSamples = 2048;
    rec.ReaderType = rtWand;
    rec.MotivePower = mpHand;
    rec.calmin = 2000;
    rec.calmax = 58000;
    rec.admax = 0xFFFF;
    rec.lastcal = (reader_time)first_time;
    rec.factorycal_when = -1;
    strcpy(rec.factorycal_user, "Werk 2");
    return rec;
}

// The samples of scan k, made once: a program that records entries spends
// its time recording them, not drawing profiles.
const std::vector<uint8_t> &samples_of(int scan) {
    static std::map<int, std::vector<uint8_t>> made;
    auto it = made.find(scan);
    if (it == made.end()) {
        readersim::profile p;
        p.text = "KESTREL";
        p.noise = 2;
        p.seed = (uint32_t)scan + 1;
        it = made.emplace(scan, readersim::make_samples(p)).first;
    }
    return it->second;
}

// The parts of an entry that do not depend on its source.
history::entry common(const std::string &tag, long long n, int scans) {
    history::entry e;
    e.time = first_time + n;
    e.operator_name = "A. Prüfer";
    e.job = tag;
    e.lot = tag + "-LOT-" + std::to_string(n % 7);
    e.product = "4006381333931";
    e.note = n % 2 ? "second shift" : "";
    e.command = "scan";
    e.verdict = n % 3 ? history::verdict_t::pass : history::verdict_t::fail;
    if (e.verdict == history::verdict_t::fail)
        e.reasons = {"symbol grade 1.4 below the required 1.5",
                     "X 0.150 mm below the application's 0.170 mm"};
    e.program_version = "kestrel 1.0.0";
    e.engine_version = "1.0.0";
    std::string data = tag + "-" + std::to_string(n);
    e.symbols.push_back({"Code 39", "]A0", data, 2.5 + (double)(n % 15) / 10, 'B', "2.5/06/660"});
    e.results = "{\"command\": \"scan\", \"scans\": " + std::to_string(scans) +
                ", \"symbol\": {\"data\": \"" + data + "\", \"grade\": 2.5}}";
    return e;
}

} // namespace

history::entry reader_entry(const std::string &tag, long long n, int scans) {
    history::entry e = common(tag, n, scans);
    e.source = history::source_t::reader;
    e.reader = reader_record();
    e.reader_port = "/dev/ttyUSB0";
    e.calibration = "reader record, calibrated 2023-11-14T22:13:20Z";
    for (int k = 0; k < scans; k++) {
        history::scan_input s;
        s.symbol = 1;
        s.samples = samples_of(k);
        s.calmin = e.reader->calmin;
        s.calmax = e.reader->calmax;
        s.options.wavelength = 660;
        s.options.aperture = 6;
        e.scans.push_back(std::move(s));
    }
    return e;
}

history::entry files_entry(const std::string &tag, long long n, int scans) {
    history::entry e = common(tag, n, scans);
    e.command = "grade";
    e.source = history::source_t::files;
    e.calibration = "card.png, black 0.05 and white 0.85";
    for (int k = 0; k < scans; k++) {
        history::scan_input s;
        s.symbol = 1;
        s.kind = history::profile_t::reflectance;
        for (uint8_t v : samples_of(k))
            s.reflectance.push_back(v / 255.0);
        s.options.symbologies = VERIFY_MASK(VERIFY_CODE39);
        s.options.check = VERIFY_CHECK_TRANSMIT;
        s.options.mm_per_sample = 0.0254;
        s.options.wavelength = VERIFY_WHITE_LIGHT;
        s.origin = "label-" + std::to_string(k + 1) + ".csv";
        s.origin_sha256 = std::string(63, 'a') + (char)('0' + k % 10);
        e.scans.push_back(std::move(s));
    }
    return e;
}

} // namespace history_test
