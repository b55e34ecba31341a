// The kestrel program as a child process: its commands against the reader
// simulator on real pseudo-terminals; data on standard output and
// diagnostics on standard error; reasons of missing, silent and
// bad-checksum readers, and of a listing without a reader's port; clean
// exits on real signals with the line's settings restored; JSON and SVG
// read back by independent parsers, clipped samples and the plot's key
// among them; verdicts in the exit status; calibrating from measured
// references; the locale's character set; and the demo.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "readersim.h"
#include "support.h"

extern char **environ;

namespace {

using testsupport::run_result;

std::string kestrel() { return testsupport::bin_dir() + "/kestrel"; }

// A simulator in this process, for tests that watch what the reader
// received or drive it while kestrel runs.
struct local_reader {
    readersim::simulator sim;
    explicit local_reader(const readersim::config &cfg = readersim::config()) { sim.start(cfg); }
    std::string device() const { return "usbserial-00001234=" + sim.path(); }
    char last_received() const {
        auto rx = sim.received();
        return rx.empty() ? '\0' : (char)rx.back();
    }
};

// A line kept busy: once the reader has heard a scan request, a byte that
// is no announcement every fifth of a second until destroyed, as a noisy
// line or a confused reader sends.
class trickle {
public:
    explicit trickle(readersim::simulator &sim)
        : thread_([this, &sim] {
              while (!stop_ && !sim.wait_for('s', 1, 0.1)) {
              }
              while (!stop_) {
                  sim.send({'x'});
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
              }
          }) {}
    ~trickle() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

run_result run_kestrel(std::vector<std::string> args, const std::vector<std::string> &env = {},
                       double bound = 60) {
    args.insert(args.begin(), kestrel());
    return testsupport::run_program(args, bound, "", env);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_line_starting(const std::string &text, const std::string &start) {
    for (const auto &l : lines_of(text))
        if (l.rfind(start, 0) == 0)
            return true;
    return false;
}

// A one-line error on standard error, as every failure gives.
void expect_one_error_line(const run_result &r, const std::string &prefix, const std::string &part) {
    EXPECT_FALSE(r.timed_out);
    ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

size_t utf8_length(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Debian's own Python, with its json and xml modules: a parser that shares
// no code with the program.
bool have_python() { return access("/usr/bin/python3", X_OK) == 0; }

// Runs a Python expression over `doc` (a JSON text), bound to d; the repr
// of its value, or "PARSE ERROR ..." when the text is not JSON.
std::string json_query(const std::string &doc, const std::string &expression) {
    auto r = testsupport::run_program({"/usr/bin/python3", "-c",
                                       "import json, sys\n"
                                       "try:\n d = json.loads(sys.stdin.read())\n"
                                       "except ValueError as e:\n print('PARSE ERROR', e); sys.exit(0)\n"
                                       "print(repr((" +
                                           expression + ")))"},
                                      30, doc);
    std::string out = r.out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return r.status == 0 ? out : "PYTHON FAILED: " + r.err;
}

// Number of points of the SVG's polyline, read by an independent XML parser;
// -1 when the file does not parse.
int svg_polyline_points(const std::string &file) {
    auto r = testsupport::run_program({"/usr/bin/python3", "-c",
                                       "import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
                                       "assert d.documentElement.tagName == 'svg'; "
                                       "p = d.getElementsByTagName('polyline'); assert len(p) == 1; "
                                       "print(len(p[0].getAttribute('points').split()))",
                                       file});
    return r.status == 0 ? std::stoi(r.out) : -1;
}

// The key of the SVG plot, read by an independent XML parser: one line per
// entry, "above LABEL" when its swatch and its text end above the frame's
// top, else "over LABEL". The key's texts are the coloured ones, each right
// after its swatch; a text's descenders reach a quarter of its font size
// below its baseline. Empty when the file does not parse.
std::vector<std::string> svg_key_entries(const std::string &file) {
    auto r = testsupport::run_program(
        {"/usr/bin/python3", "-c",
         "import sys, xml.dom.minidom as m\n"
         "d = m.parse(sys.argv[1])\n"
         "els = [e for e in d.documentElement.childNodes if e.nodeType == e.ELEMENT_NODE]\n"
         "frame = [e for e in els if e.tagName == 'rect' and e.getAttribute('fill') == 'none']\n"
         "assert len(frame) == 1\n"
         "top = float(frame[0].getAttribute('y'))\n"
         "for i, e in enumerate(els):\n"
         "    if e.tagName != 'text' or not e.getAttribute('fill'): continue\n"
         "    s = els[i - 1]\n"
         "    assert s.tagName == 'rect'\n"
         "    bottom = max(float(s.getAttribute('y')) + float(s.getAttribute('height')),\n"
         "                 float(e.getAttribute('y')) + float(e.getAttribute('font-size')) / 4)\n"
         "    print('above' if bottom <= top else 'over', e.firstChild.data)\n",
         file});
    return r.status == 0 ? lines_of(r.out) : std::vector<std::string>();
}

// The settings of a terminal line, as tcgetattr gives them.
struct line_settings {
    struct termios t {};
    bool ok = false;
    explicit line_settings(int fd) { ok = tcgetattr(fd, &t) == 0; }
    bool operator==(const line_settings &o) const {
        return ok && o.ok && t.c_iflag == o.t.c_iflag && t.c_oflag == o.t.c_oflag &&
               t.c_cflag == o.t.c_cflag && t.c_lflag == o.t.c_lflag &&
               memcmp(t.c_cc, o.t.c_cc, sizeof t.c_cc) == 0 && cfgetispeed(&t) == cfgetispeed(&o.t) &&
               cfgetospeed(&t) == cfgetospeed(&o.t);
    }
};

// kestrel started in the background: its output goes to files (standard
// output to `stdout_path` when given), its pid takes signals. With
// `stdout_closed`, standard output is a pipe whose reading end is already
// closed.
struct kestrel_child {
    pid_t pid = -1;
    std::string out_file, err_file;
    kestrel_child(std::vector<std::string> args, const testsupport::temp_dir &dir, bool stdout_closed = false,
                  const std::string &stdout_path = "")
        : out_file(stdout_path.empty() ? dir.file("child.out") : stdout_path),
          err_file(dir.file("child.err")) {
        args.insert(args.begin(), kestrel());
        int pipe_fds[2] = {-1, -1};
        if (stdout_closed && pipe(pipe_fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            int out =
                stdout_closed ? pipe_fds[1] : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (stdout_closed)
                close(pipe_fds[0]);
            // The child starts with the default dispositions a shell gives.
            signal(SIGPIPE, SIG_DFL);
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (stdout_closed) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        }
    }
    // Waits up to `bound` seconds. `exited` is false when the child was
    // killed by a signal (or by this bound) rather than exiting itself.
    int wait(double bound, bool &exited) {
        exited = false;
        for (int i = 0; i < (int)(bound * 100); i++) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                exited = WIFEXITED(st);
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    std::string out() const { return testsupport::read_file(out_file); }
    std::string err() const { return testsupport::read_file(err_file); }
};

// ---- Bad use: exit 2 with one line; help and version ----

TEST(HostProgram, HelpVersionAndBadUse) {
    struct row {
        std::vector<std::string> args;
        int status;
        const char *out_part; // in standard output, or nullptr
        const char *err_part; // in the one error line, or nullptr
    };
    static const row rows[] = {
        {{"--help"}, 0, "Commands:", nullptr},
        {{"-h"}, 0, "Options may come before or after the command", nullptr},
        {{"--version"}, 0, "kestrel " KESTREL_VERSION "\n", nullptr},
        {{"-V"}, 0, "kestrel " KESTREL_VERSION "\n", nullptr},
        {{"list", "-V"}, 0, "kestrel " KESTREL_VERSION "\n", nullptr},
        {{"demo", "--help"}, 0, "usage: kestrel demo", nullptr},
        {{"-h", "demo"}, 0, "usage: kestrel demo", nullptr},
        {{"list", "--help"}, 0, "--device NAME=PATH", nullptr},
        {{"scan", "-h"}, 0, "R = (256*s - calmin) / (calmax - calmin)", nullptr},
        {{"info", "--help"}, 0, "usage: kestrel info", nullptr},
        {{"calibrate", "--help"}, 0, "--measure", nullptr},
        {{"interpret", "--help"}, 0, "e GS1 DataBar, M MSI, G Code 93", nullptr},
        {{"frobnicate"}, 2, nullptr, "kestrel: unknown command 'frobnicate'"},
        {{"--bogus"}, 2, nullptr, "kestrel: unknown option '--bogus'"},
        {{"scan", "--bogus"}, 2, nullptr, "kestrel scan: unknown option '--bogus'"},
        {{"--bogus", "scan"}, 2, nullptr, "kestrel scan: unknown option '--bogus'"},
        {{"scan", "--count"}, 2, nullptr, "needs a value"},
        {{"scan", "--count", "0"}, 2, nullptr, "bad --count '0' (a whole number from 1 to 100000)"},
        {{"--count", "100001", "scan"}, 2, nullptr, "bad --count '100001' (a whole number from 1 to 100000)"},
        {{"scan", "--timeout", "-1"}, 2, nullptr, "bad --timeout '-1' (seconds from 0.001 to 86400)"},
        {{"scan", "--min-grade", "E"},
         2,
         nullptr,
         "bad --min-grade 'E' (a grade from 0.0 to 4.0 with one decimal, or a letter A, B, C, D or F)"},
        {{"scan", "--min-grade", "1.55"}, 2, nullptr, "bad --min-grade '1.55' (a grade from 0.0 to 4.0"},
        {{"scan", "--min-grade", "4.1"}, 2, nullptr, "bad --min-grade '4.1' (a grade from 0.0 to 4.0"},
        {{"scan", "--application", "gs1-pharma"},
         2,
         nullptr,
         "bad --application 'gs1-pharma' (one of: gs1-retail, gs1-itf14, gs1-128, gs1-databar; help lists "
         "them)"},
        {{"scan", "--application", "help"}, 0, "gs1-itf14  GS1 ITF-14 in general distribution", nullptr},
        {{"scan", "--operator", "A\tB", "--device", "/nonexistent"},
         2,
         nullptr,
         "bad --operator: holds a control character"},
        {{"scan", "--lot", std::string(201, 'L'), "--device", "/nonexistent"},
         2,
         nullptr,
         "bad --lot: longer than 200 bytes"},
        {{"scan", "--csv", "-", "--svg", "-"},
         2,
         nullptr,
         "--csv and --svg cannot both write to standard output"},
        {{"scan", "--json", "/nonexistent-dir/r.json"},
         2,
         nullptr,
         "--json /nonexistent-dir/r.json: directory /nonexistent-dir: No such file or directory"},
        {{"info", "--id", "abc"}, 2, nullptr, "bad --id 'abc' (a whole number from -1 to 65535)"},
        {{"info", "extra"}, 2, nullptr, "unexpected argument 'extra'"},
        {{"-q", "info", "-v"}, 2, nullptr, "exclude each other"},
        {{"list", "--id", "256"}, 2, nullptr, "kestrel list: unknown option '--id'"},
        {{"interpret"}, 2, nullptr, "give one symbol"},
        {{"interpret", "A0DATA"}, 2, nullptr, "starts with ']'"},
        {{"interpret", "]A"}, 2, nullptr, "needs the identifier letter and a modifier"},
        {{"calibrate", "--raw-min", "1"}, 2, nullptr, "--true-min and --true-max are needed"},
        {{"calibrate", "--true-min", "0", "--true-max", "1"}, 2, nullptr, "give the references one way"},
        {{"calibrate", "--measure", "--raw-min", "1", "--true-min", "0", "--true-max", "1"},
         2,
         nullptr,
         "give the references one way"},
        {{"calibrate", "--raw-min", "70000", "--raw-max", "2", "--true-min", "0", "--true-max", "1"},
         2,
         nullptr,
         "bad --raw-min '70000' (a whole number from 0 to 65535)"},
        {{"calibrate", "--raw-min", "1", "--raw-max", "2", "--true-min", "0", "--true-max", "1.5"},
         2,
         nullptr,
         "bad --true-max '1.5' (a reflectance from 0 to 1)"},
        {{"calibrate", "--raw-min", "9", "--raw-max", "2", "--true-min", "0", "--true-max", "1"},
         2,
         nullptr,
         "must be below"},
        {{"calibrate", "--raw-min", "1", "--raw-max", "2", "--true-min", "0.5", "--true-max", "0.5"},
         2,
         nullptr,
         "must be below"},
        {{"demo", "stray"}, 2, nullptr, "unexpected argument 'stray'"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        run_result r = run_kestrel(rows[i].args, {}, 20);
        EXPECT_EQ(r.status, rows[i].status) << r.err;
        if (rows[i].out_part) {
            EXPECT_NE(r.out.find(rows[i].out_part), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (rows[i].err_part) {
            expect_one_error_line(r, "kestrel", rows[i].err_part);
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
    run_result none = run_kestrel({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: kestrel [options] COMMAND"), std::string::npos);
}

// Outputs are checked before the reader is opened: it hears nothing.
TEST(HostProgram, BadOutputsStopBeforeTheReaderIsOpened) {
    local_reader reader;
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("plain"), "x");
    run_result r = run_kestrel({"scan", "--device", reader.device(), "--calfile", dir.file("c.txt"), "--csv",
                                dir.file("out.csv"), "--svg", dir.file("plain/scan.svg")});
    EXPECT_EQ(r.status, 2);
    expect_one_error_line(r, "kestrel scan: ",
                          "--svg " + dir.file("plain/scan.svg") + ": " + dir.file("plain") +
                              ": Not a directory");
    EXPECT_TRUE(reader.sim.received().empty());
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.csv")));
}

// ---- A reader that is missing, silent or answers with a bad checksum ----

struct failure_case {
    std::string name;
    std::vector<std::string> sim_args; // empty: no simulator, the path does not exist
    std::vector<std::string> command;
    std::string expected; // in the error line; PATH stands for the device's path
};

std::vector<failure_case> failure_cases() {
    struct condition {
        const char *name;
        std::vector<std::string> sim_args;
        const char *reason;          // why discovery skipped the device
        const char *activation_code; // what activating the known id gives
    };
    const condition conditions[] = {
        {"Missing",
         {},
         "cannot open it: No such file or directory",
         "cannot open or configure the reader's port (74): PATH: No such file or directory"},
        {"Silent", {"--silent"}, "no answer to the information request", "(-201)"},
        {"BadChecksum", {"--bad-checksum"}, "its information reply failed the checksum", "(-104)"},
    };
    struct command {
        const char *name;
        std::vector<std::string> args;
    };
    const command commands[] = {
        {"List", {"list"}},
        {"Scan", {"scan", "--timeout", "5"}},
        {"Info", {"info"}},
        {"Calibrate",
         {"calibrate", "--raw-min", "4000", "--raw-max", "60000", "--true-min", "0", "--true-max", "1"}},
    };
    std::vector<failure_case> cases;
    for (const auto &c : conditions) {
        for (const auto &k : commands) {
            cases.push_back({std::string(c.name) + k.name, c.sim_args, k.args,
                             std::string("no reader found (usbserial-00001234 at PATH: ") + c.reason + ")"});
            if (std::string(k.name) == "List")
                continue; // listing takes no id
            auto with_id = k.args;
            with_id.insert(with_id.end(), {"--id", "256"});
            cases.push_back({std::string(c.name) + k.name + "ById", c.sim_args, with_id, c.activation_code});
        }
    }
    return cases;
}

void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class ReaderFailure : public testing::TestWithParam<failure_case> {};

TEST_P(ReaderFailure, OneErrorLineWithTheReasonAndExitOne) {
    const failure_case &c = GetParam();
    testsupport::temp_dir dir;
    std::unique_ptr<testsupport::simulator_program> sim;
    std::string path = dir.file("no-such-tty");
    if (!c.sim_args.empty()) {
        sim = std::make_unique<testsupport::simulator_program>(c.sim_args);
        ASSERT_FALSE(sim->path.empty());
        path = sim->path;
    }
    auto args = c.command;
    args.insert(args.end(), {"--quiet", "--device", "usbserial-00001234=" + path, "--calfile",
                             dir.file("cal/calibration.txt")});
    run_result r = run_kestrel(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    std::string expected = c.expected;
    if (expected.find("PATH") != std::string::npos)
        expected.replace(expected.find("PATH"), 4, path);
    expect_one_error_line(r, "kestrel " + c.command[0] + ": ", expected);
    EXPECT_FALSE(testsupport::file_exists(dir.file("cal/calibration.txt")));
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderFailure, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<failure_case> &info) { return info.param.name; });

TEST(HostProgram, IdsOfOtherConnectionClassesAreRefused) {
    struct row {
        const char *id;
        const char *expected;
    };
    static const row rows[] = {
        {"0x200", "not supported on this connection (-1)"},
        {"0x300", "not available on this connection class (-700)"},
        {"1280", "this connection class is not driven (-100)"},
        {"-1", "this connection class is not driven (-100)"},
    };
    testsupport::temp_dir dir;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        run_result r = run_kestrel({"-q", "info", "--id", rows[i].id, "--device", dir.file("no-such-tty"),
                                    "--calfile", dir.file("c.txt")});
        EXPECT_EQ(r.status, 1);
        expect_one_error_line(r, "kestrel info: reader not activated: ", rows[i].expected);
    }
}

// A device the user may not open: the system's reason and the group that
// usually grants access, as an unprivileged user sees them.
TEST(HostProgram, PermissionDeniedNamesTheGroup) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run kestrel as an unprivileged user";
    const struct group *dialout = getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no group dialout";
    local_reader reader;
    ASSERT_EQ(chown(reader.sim.path().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(reader.sim.path().c_str(), 0660), 0);
    auto r = testsupport::run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                       "--", kestrel(), "-q", "info", "--device", reader.device(),
                                       "--calfile", "/nonexistent/c.txt"},
                                      30);
    EXPECT_EQ(r.status, 1) << r.err;
    expect_one_error_line(r, "kestrel info: ",
                          "no reader found (usbserial-00001234 at " + reader.sim.path() +
                              ": cannot open it: Permission denied (membership of the group dialout usually "
                              "grants access to this device))");
    EXPECT_TRUE(reader.sim.received().empty());
}

// A device list that names no reader's port: without --device, the
// system's listing, whose devices have names that discovery does not probe
// here, gets a line that says so and points at --device; --device entries
// keep their own reasons. A machine with a USB serial device attached
// leaves the system's listing out, as its probe would reach real hardware.
TEST(HostProgram, NoDeviceNamedForAReaderSaysSo) {
    bool usb_attached = false;
    std::error_code ec;
    for (const auto &tty : std::filesystem::directory_iterator("/sys/class/tty", ec))
        usb_attached = usb_attached ||
                       std::filesystem::canonical(tty.path(), ec).string().find("/usb") != std::string::npos;
    struct row {
        std::vector<std::string> devices;
        const char *expected;
    };
    static const row rows[] = {
        {{},
         "no reader found (no serial device named usbserial-0000... here; name one with --device NAME=PATH)"},
        {{"--device", "ttyS99=/dev/null", "--device", "usbserial-1234=/dev/null"},
         "no reader found (ttyS99 at /dev/null: not probed: its name does not begin with usbserial-0000; "
         "usbserial-1234 at /dev/null: not probed: its name does not begin with usbserial-0000)"},
    };
    testsupport::temp_dir dir;
    for (const char *command : {"list", "info"}) {
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
            SCOPED_TRACE(std::string(command) + " " + std::to_string(i));
            if (rows[i].devices.empty() && usb_attached)
                continue;
            std::vector<std::string> args = {command, "-q", "--calfile", dir.file("c.txt")};
            args.insert(args.end(), rows[i].devices.begin(), rows[i].devices.end());
            run_result r = run_kestrel(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            expect_one_error_line(r, std::string("kestrel ") + command + ": ", rows[i].expected);
        }
    }
    if (usb_attached)
        GTEST_SKIP() << "a USB serial device is attached: the system's listing was left out";
}

// ---- A working reader ----

TEST(HostProgram, ListShowsEachReaderAndWhyOthersWereSkipped) {
    testsupport::simulator_program a({"--serial", "0xBEEF"}), b({"--serial", "0x0042"}),
        bad({"--bad-checksum"});
    ASSERT_FALSE(a.path.empty());
    ASSERT_FALSE(b.path.empty());
    ASSERT_FALSE(bad.path.empty());
    run_result r = run_kestrel({"list", "--device", "usbserial-0000AAAA=" + a.path, "--device",
                                "usbserial-0000BBBB=" + b.path, "--device", "ttyS99=/dev/null", "--device",
                                "usbserial-0000CCCC=" + bad.path});
    ASSERT_EQ(r.status, 0) << r.err;
    // Status lines and warnings on standard error, the table alone on standard output.
    EXPECT_TRUE(has_line_starting(r.err, "Serial stream name: ttyS99")) << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "2 readers found!")) << r.err;
    EXPECT_TRUE(has_line_starting(
        r.err, "kestrel list: warning: skipped ttyS99 at /dev/null: not probed: its name does not begin with "
               "usbserial-0000"))
        << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "kestrel list: warning: skipped usbserial-0000CCCC at " + bad.path +
                                             ": its information reply failed the checksum"))
        << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].rfind("ID ", 0), 0u);
    std::istringstream one(lines[1]), two(lines[2]);
    int id;
    std::string port, serial;
    one >> id >> port >> serial;
    EXPECT_EQ(id, 256);
    EXPECT_EQ(port, a.path);
    EXPECT_EQ(serial, "BEEF");
    two >> id >> port >> serial;
    EXPECT_EQ(id, 257);
    EXPECT_EQ(port, b.path);
    EXPECT_EQ(serial, "0042");
}

TEST(HostProgram, InfoPrintsTheRecordAloneOnStandardOutput) {
    testsupport::simulator_program sim({"--serial", "0x1A2B"});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    run_result r = run_kestrel({"info", "--device", sim.device(), "--calfile", dir.file("c.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 20u) << r.out; // the head line and 19 fields
    EXPECT_EQ(lines[0], "Reader 1A2B");
    for (const char *status : {"Previous ID", "Searching", "Activating", "activated"})
        EXPECT_EQ(r.out.find(status), std::string::npos) << status;
    EXPECT_TRUE(has_line_starting(r.err, "Reader 1A2B activated!")) << r.err;
}

TEST(HostProgram, ScanCapturesAnnouncedScansAndWritesFiles) {
    testsupport::simulator_program sim({"--announce-every", "0.2"});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    run_result r = run_kestrel({"scan", "--device", sim.device(), "--count", "2", "--calfile",
                                dir.file("cal.txt"), "--csv", dir.file("s.csv"), "--svg", dir.file("s.svg")},
                               {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "Reader 1234 activated!")) << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "Waiting for scan 1 of 2")) << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "Waiting for scan 2 of 2")) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out; // the two sparklines and nothing else
    for (size_t k = 0; k < 2; k++) {
        EXPECT_EQ(lines[k].rfind("scan " + std::to_string(k + 1) + " ", 0), 0u);
        EXPECT_EQ(utf8_length(lines[k].substr(7)), 64u) << lines[k];
    }

    // The CSV carries exactly the samples the simulator drew; the reader is
    // uncalibrated, so reflectance is 256*s / 0xFF00.
    std::vector<uint8_t> expected = readersim::make_samples(readersim::profile());
    auto rows = lines_of(testsupport::read_file(dir.file("s.csv")));
    ASSERT_EQ(rows.size(), 2049u);
    EXPECT_EQ(rows[0], "index,sample,reflectance");
    for (size_t i = 0; i < 2048; i++) {
        unsigned index = 0, sample = 0;
        double refl = -1;
        ASSERT_EQ(sscanf(rows[i + 1].c_str(), "%u,%u,%lf", &index, &sample, &refl), 3) << rows[i + 1];
        ASSERT_EQ(index, i);
        ASSERT_EQ(sample, expected[i]) << "sample " << i;
        ASSERT_NEAR(refl, 256.0 * sample / 65280.0, 0.00006) << "sample " << i;
    }
    if (!have_python())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the SVG was not parsed";
    EXPECT_EQ(svg_polyline_points(dir.file("s.svg")), 2048);
}

// Samples that the calibration's limits cut: a warning with their numbers on
// standard error, clipped_low and clipped_high in the JSON document and an
// entry in the plot's key; and the key, however many entries it holds, above
// the plot's frame. The calibration file is written as the library keeps it.
TEST(HostProgram, ClippedSamplesAndThePlotsKey) {
    if (!have_python())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the JSON and SVG were not parsed";
    // 100 samples at 10 (raw 2560, below calmin 0x1400 = 20 * 256), 50 at
    // 250 (raw 64000, above calmax 0xF000 = 240 * 256), the rest at 128.
    readersim::config flat;
    flat.samples.assign(readersim::sample_count, 128);
    std::fill_n(flat.samples.begin(), 100, 10);
    std::fill_n(flat.samples.begin() + 100, 50, 250);
    // The simulator's symbol (bars at 30, spaces at 220, blurred edges)
    // through calmin 0x2000 = 32 * 256 and calmax 0xD000 = 208 * 256.
    std::vector<uint8_t> symbol = readersim::make_samples(readersim::profile());
    size_t bars_cut = (size_t)std::count_if(symbol.begin(), symbol.end(), [](uint8_t s) { return s < 32; });
    size_t spaces_cut =
        (size_t)std::count_if(symbol.begin(), symbol.end(), [](uint8_t s) { return s > 208; });
    ASSERT_GT(bars_cut, 0u);
    ASSERT_GT(spaces_cut, 0u);
    struct row {
        const char *name;
        readersim::config cfg;
        const char *calibration; // the calibration file's line, or nullptr for none
        bool grade;
        size_t low, high;                   // samples below calmin and above calmax
        std::vector<std::string> key_heads; // each key entry's label starts so, in order
    };
    const row rows[] = {
        {"uncalibrated symbol",
         readersim::config(),
         nullptr,
         false,
         0,
         0,
         {"white R = 1 (calmax FF00)", "black R = 0 (calmin 0000)", "quiet zones ",
          "global threshold R = ", "limiting character \"*\" (1): V 1.000"}},
        {"flat profile clipped at both ends",
         flat,
         "calib.1234:660=1400,f000 0.000000,1.000000 Thu Jan  1 00:00:00 2026 \n",
         false,
         100,
         50,
         {"white R = 1 (calmax F000)", "black R = 0 (calmin 1400)",
          "global threshold R = ", "clipped: 100 samples at R = 0, 50 at R = 1"}},
        // Graded: every entry the key has, the edges and quiet zones drawn.
        {"graded symbol clipped at both ends",
         readersim::config(),
         "calib.1234:660=2000,d000 0.000000,1.000000 Thu Jan  1 00:00:00 2026 \n",
         true,
         bars_cut,
         spaces_cut,
         {"white R = 1 (calmax D000)", "black R = 0 (calmin 2000)", "quiet zones ",
          "global threshold R = ", "limiting character ",
          "clipped: " + std::to_string(bars_cut) + " samples at R = 0, " + std::to_string(spaces_cut) +
              " at R = 1"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        local_reader reader(row.cfg);
        testsupport::temp_dir dir;
        if (row.calibration)
            testsupport::write_file(dir.file("c.txt"), row.calibration);
        std::vector<std::string> args = {"scan",      "--getscan",       "--device", reader.device(),
                                         "--calfile", dir.file("c.txt"), "--json",   dir.file("r.json"),
                                         "--svg",     dir.file("s.svg")};
        if (row.grade)
            args.push_back("--grade");
        run_result r = run_kestrel(args);
        ASSERT_EQ(r.status, 0) << r.err;

        std::string warning = "kestrel scan: warning: scan 1 of 1: " + std::to_string(row.low) +
                              " samples below calmin read as R = 0 and " + std::to_string(row.high) +
                              " above calmax as R = 1; Rmin, Rmax and the grades see the limited values";
        if (row.low + row.high > 0) {
            EXPECT_TRUE(has_line_starting(r.err, warning)) << r.err;
        } else {
            EXPECT_EQ(r.err.find("samples below calmin"), std::string::npos) << r.err;
        }

        std::string doc = testsupport::read_file(dir.file("r.json"));
        EXPECT_EQ(json_query(doc, "d['scale'], d['scans'][0]['clipped_low'], d['scans'][0]['clipped_high']"),
                  std::string("('") + (row.calibration ? "calibrated" : "raw") + "', " +
                      std::to_string(row.low) + ", " + std::to_string(row.high) + ")");

        std::vector<std::string> key = svg_key_entries(dir.file("s.svg"));
        ASSERT_EQ(key.size(), row.key_heads.size()) << testsupport::read_file(dir.file("s.svg"));
        for (size_t k = 0; k < key.size(); k++)
            EXPECT_EQ(key[k].rfind("above " + row.key_heads[k], 0), 0u) << key[k];
    }
}

// "-" puts a file on standard output, and then nothing else goes there.
TEST(HostProgram, CsvToStandardOutput) {
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    run_result r = run_kestrel({"scan", "--getscan", "--device", sim.device(), "--calfile", dir.file("c.txt"),
                                "--csv", "-", "--grade"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> expected = readersim::make_samples(readersim::profile());
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 2049u) << r.out.substr(0, 500);
    EXPECT_EQ(rows[0], "index,sample,reflectance");
    for (size_t i = 0; i < 2048; i++) {
        unsigned index = 0, sample = 0;
        ASSERT_EQ(sscanf(rows[i + 1].c_str(), "%u,%u,", &index, &sample), 2) << rows[i + 1];
        ASSERT_EQ(sample, expected[i]) << "sample " << i;
    }
}

TEST(HostProgram, ScanGetscanAndQuiet) {
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    // Global options go before the command as well as after it.
    run_result r = run_kestrel({"--quiet", "scan", "--getscan", "--count", "2", "--device", sim.device(),
                                "--calfile", dir.file("c.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, ""); // no status lines, no progress
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("scan 1 ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("scan 2 ", 0), 0u);
}

TEST(HostProgram, ScanFailuresAreBounded) {
    struct row {
        readersim::config cfg;
        bool busy_line; // a byte every 0.2 s from the first scan request on
        std::vector<std::string> scan_args;
        const char *expected;
    };
    readersim::config plain, cut_early, cut_late;
    cut_early.announce_every = 0.2;
    cut_early.frame_cut = 100;
    cut_late.frame_cut = 3000;
    const row rows[] = {
        {plain, false, {"--timeout", "1"}, "scan 1 of 1: no scan arrived in time (1 s)"},
        // Stray bytes during a cut frame keep the library's fetch alive up
        // to its 10 s bound: the watchdog ends the wait a few seconds after
        // the user's bound.
        {cut_early,
         true,
         {"--timeout", "1"},
         "scan 1 of 1: no complete scan within 1 s (the reader keeps the line busy)"},
        // Without them the fetch fails after a second of silence.
        {cut_early, false, {"--timeout", "5"}, "scan 1 of 1: the scan transfer failed"},
        {cut_late, false, {"--getscan"}, "scan 1 of 1: the scan transfer failed"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        local_reader reader(rows[i].cfg);
        testsupport::temp_dir dir;
        auto args = rows[i].scan_args;
        args.insert(args.begin(),
                    {"scan", "-q", "--device", reader.device(), "--calfile", dir.file("c.txt")});
        std::unique_ptr<trickle> busy;
        if (rows[i].busy_line)
            busy = std::make_unique<trickle>(reader.sim);
        run_result r = run_kestrel(args);
        busy.reset();
        EXPECT_EQ(r.status, 1);
        expect_one_error_line(r, "kestrel scan: ", rows[i].expected);
    }
}

// ---- The reader and its line after every run ----

// Completed runs: the reader hears "o" last and the line keeps the settings
// it had before; the watchdog's end of a held wait does the same.
TEST(HostProgram, EveryRunStopsTheReaderAndRestoresTheLine) {
    struct row {
        std::vector<std::string> args;
        int status;
        readersim::config cfg;
        bool busy_line; // the held wait: a cut frame, then a byte every 0.2 s
    };
    readersim::config plain, held;
    held.announce_every = 0.2;
    held.frame_cut = 100;
    const row rows[] = {
        {{"info"}, 0, plain, false},
        {{"scan", "--getscan", "--count", "2"}, 0, plain, false},
        {{"calibrate", "--raw-min", "4000", "--raw-max", "60000", "--true-min", "0", "--true-max", "1"},
         0,
         plain,
         false},
        // Both references measured on the same profile: refused after activation.
        {{"calibrate", "--measure", "--getscan", "--true-min", "0.05", "--true-max", "0.85"},
         1,
         plain,
         false},
        {{"scan", "--timeout", "1"}, 1, held, true},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        local_reader reader(rows[i].cfg);
        int fd = open(reader.sim.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        line_settings before(fd);
        testsupport::temp_dir dir;
        auto args = rows[i].args;
        args.insert(args.end(), {"-q", "--device", reader.device(), "--calfile", dir.file("c.txt")});
        std::unique_ptr<trickle> busy;
        if (rows[i].busy_line)
            busy = std::make_unique<trickle>(reader.sim);
        run_result r = run_kestrel(args);
        busy.reset();
        EXPECT_EQ(r.status, rows[i].status) << r.err;
        // The discovery probe's stop command, then the run's own.
        EXPECT_TRUE(reader.sim.wait_for('o', 2, 5.0)) << reader.sim.received_text();
        EXPECT_EQ(reader.last_received(), 'o') << reader.sim.received_text();
        EXPECT_TRUE(line_settings(fd) == before);
        close(fd);
    }
}

// A stop signal during a scan: the program stops the reader, restores the
// line and exits by itself with 128 + the signal. Waiting for an
// announcement, the signal ends the wait at once; during a fetch that the
// line holds longer than a few seconds, the program ends after a grace.
TEST(HostProgram, SignalsDuringAScanEndItCleanly) {
    struct row {
        int sig;
        bool slow_fetch;    // the signal arrives during a 6 s frame
        bool stdout_closed; // SIGPIPE from writing a scan to a closed pipe
    };
    static const row rows[] = {
        {SIGINT, false, false}, {SIGTERM, false, false}, {SIGHUP, false, false},
        {SIGINT, true, false},  {SIGTERM, true, false},  {SIGPIPE, false, true},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        readersim::config cfg;
        if (rows[i].slow_fetch)
            cfg.line_rate = 7000; // 4096 bytes of 10 bits: about 6 s
        if (rows[i].stdout_closed)
            cfg.announce_every = 0.2;
        local_reader reader(cfg);
        int fd = open(reader.sim.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        line_settings before(fd);
        testsupport::temp_dir dir;
        kestrel_child child({"scan", "--count", "3", "--device", reader.device(), "--calfile",
                             dir.file("c.txt"), "--timeout", "60"},
                            dir, rows[i].stdout_closed);
        ASSERT_GT(child.pid, 0);
        if (!rows[i].stdout_closed) {
            ASSERT_TRUE(reader.sim.wait_for('l', 1, 20.0)) << child.err(); // activated
            if (rows[i].slow_fetch) {
                reader.sim.announce();
                ASSERT_TRUE(reader.sim.wait_for('s', 1, 10.0)); // the fetch has begun
            }
            kill(child.pid, rows[i].sig);
        }
        bool exited = false;
        int status = child.wait(30, exited);
        EXPECT_TRUE(exited) << "killed rather than exited: " << status;
        EXPECT_EQ(status, 128 + rows[i].sig) << child.err();
        // A slow frame keeps the simulator busy sending before it reads again.
        EXPECT_TRUE(reader.sim.wait_for('o', 2, 20.0)) << reader.sim.received_text();
        EXPECT_EQ(reader.last_received(), 'o') << reader.sim.received_text();
        EXPECT_TRUE(line_settings(fd) == before);
        close(fd);
    }
}

// Waits up to `bound` seconds for a line starting with `start` in a file
// that a child writes.
bool file_gets_line(const std::string &file, const std::string &start, double bound = 30) {
    for (int i = 0; i < (int)(bound * 100); i++) {
        if (has_line_starting(testsupport::read_file(file), start))
            return true;
        usleep(10000);
    }
    return false;
}

// A run of scan --count 10 that ends early, by a Ctrl-C or by a scan that
// does not come within --timeout: the scans taken are kept. Their CSV, SVG,
// report and JSON are written, each marked with how far the run came and
// why it ended, standard error says the same, and the exit status is 130
// for the signal and 1 for the failed scan.
TEST(HostProgram, ScanRunThatEndsEarlyKeepsWhatItTook) {
    if (!have_python())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the JSON and SVG were not parsed";
    const std::vector<uint8_t> expected = readersim::make_samples(readersim::profile());
    struct row {
        bool signal; // a Ctrl-C; else no scan within the timeout
        int taken;
        int status;
        const char *note;  // how far the run came, as every output marks it
        const char *error; // the error line; "" when it is the note
        const char *flag;  // the JSON document's mark
    };
    static const row rows[] = {
        {true, 4, 130, "interrupted after 4 of 10 scans", "", "interrupted"},
        {true, 0, 130, "interrupted after 0 of 10 scans", "", "interrupted"},
        {false, 4, 1, "stopped after 4 of 10 scans: scan 5 of 10: no scan arrived in time (2 s)", "",
         "incomplete"},
        {false, 0, 1, "", "scan 1 of 10: no scan arrived in time (2 s)", "incomplete"},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &w = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        local_reader reader; // announces only when the test says so
        testsupport::temp_dir dir;
        kestrel_child child({"scan", "--count", "10", "--grade", "--timeout", w.signal ? "60" : "2",
                             "--device", reader.device(), "--calfile", dir.file("c.txt"), "--csv",
                             dir.file("s.csv"), "--svg", dir.file("s.svg"), "--report", dir.file("r.html"),
                             "--json", dir.file("r.json")},
                            dir);
        ASSERT_GT(child.pid, 0);
        for (int k = 1; k <= w.taken; k++) {
            ASSERT_TRUE(file_gets_line(child.err_file, "Waiting for scan " + std::to_string(k) + " of 10"))
                << child.err();
            reader.sim.announce();
            ASSERT_TRUE(file_gets_line(child.out_file, "scan " + std::to_string(k) + " ")) << child.err();
        }
        ASSERT_TRUE(
            file_gets_line(child.err_file, "Waiting for scan " + std::to_string(w.taken + 1) + " of 10"))
            << child.err();
        if (w.signal)
            kill(child.pid, SIGINT);
        bool exited = false;
        EXPECT_EQ(child.wait(30, exited), w.status) << child.err();
        EXPECT_TRUE(exited);
        const std::string note = w.note, error = *w.error ? w.error : w.note;
        auto err_lines = lines_of(child.err());
        ASSERT_FALSE(err_lines.empty());
        EXPECT_EQ(err_lines.back(), "kestrel scan: " + error);
        EXPECT_TRUE(reader.sim.wait_for('o', 2, 5.0));
        EXPECT_EQ(reader.last_received(), 'o');

        std::string doc = testsupport::read_file(dir.file("r.json"));
        EXPECT_EQ(
            json_query(doc, std::string("d['status'], d['error'], d['") + w.flag + "'], len(d['scans'])"),
            "(" + std::to_string(w.status) + ", '" + error + "', True, " + std::to_string(w.taken) + ")");
        if (w.taken == 0) {
            for (const char *file : {"s.csv", "s.svg", "r.html"})
                EXPECT_FALSE(testsupport::file_exists(dir.file(file))) << file;
            continue;
        }
        EXPECT_EQ(json_query(doc, "d['symbol']['scans'], d['symbol']['notation'], "
                                  "d['record']['conditions']['interruption']"),
                  "(4, '4.0/no aperture/660', '" + note + "')");
        auto csv = lines_of(testsupport::read_file(dir.file("s.csv")));
        ASSERT_EQ(csv.size(), 2050u);
        EXPECT_EQ(csv[0], "index,sample,reflectance");
        EXPECT_EQ(csv.back(), "# " + note);
        for (size_t k = 0; k < 2048; k++) {
            unsigned index = 0, sample = 0;
            ASSERT_EQ(sscanf(csv[k + 1].c_str(), "%u,%u,", &index, &sample), 2) << csv[k + 1];
            ASSERT_EQ(sample, expected[k]) << "sample " << k;
        }
        EXPECT_EQ(svg_polyline_points(dir.file("s.svg")), 2048);
        EXPECT_NE(testsupport::read_file(dir.file("s.svg")).find("Reader 1234, scan 4 of 10, " + note),
                  std::string::npos);
        std::string html = testsupport::read_file(dir.file("r.html"));
        EXPECT_NE(html.find(note), std::string::npos);
        size_t scan_rows = 0;
        for (size_t at = 0; (at = html.find("<tr class=\"scan\">", at)) != std::string::npos; at++)
            scan_rows++;
        EXPECT_EQ(scan_rows, 4u);
    }
}

// ---- Output that cannot be written ----

// Standard output on a full device (/dev/full), and each file a command
// writes on it: the command fails with the reason, whatever it did before.
TEST(HostProgram, OutputThatCannotBeWrittenFailsTheCommand) {
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    std::string cal = dir.file("c.txt");
    // The demo's SVG goes to the full device through a link at its name.
    ASSERT_EQ(mkdir(dir.file("demo").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/full", dir.file("demo/scan.svg").c_str()), 0);
    const std::string on_stdout = "write error on standard output: No space left on device";
    const std::string on_file = "write error on /dev/full: No space left on device";
    const std::vector<std::string> reader = {"--device", sim.device(), "--calfile", cal};
    const std::vector<std::string> references = {"--raw-min",  "4000", "--raw-max",  "60000",
                                                 "--true-min", "0",    "--true-max", "1"};
    struct row {
        std::vector<std::string> args;
        bool full_stdout; // standard output on /dev/full, else a file
        int status;
        std::string error;        // the error line after "kestrel" and the command
        bool verdict_too = false; // a verdict's line comes before it
    };
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const row rows[] = {
        {{"--help"}, true, 1, ": " + on_stdout},
        {{"scan", "--version"}, true, 1, " scan: " + on_stdout},
        {with({"list"}, {"--device", sim.device()}), true, 1, " list: " + on_stdout},
        {with({"info"}, reader), true, 1, " info: " + on_stdout},
        {with({"scan", "--getscan", "--grade"}, reader), true, 1, " scan: " + on_stdout},
        {with(with({"calibrate"}, references), reader), true, 1, " calibrate: " + on_stdout},
        {{"interpret", "]A01234562"}, true, 1, " interpret: " + on_stdout},
        // An earlier failure keeps its status: no plug-in claims the symbol.
        {{"interpret", "]Z0ABC"}, true, 3, " interpret: " + on_stdout},
        // A verdict is no failure: could not write comes first.
        {{"interpret", "]A01234567"}, true, 1, " interpret: " + on_stdout, true},
        {with({"scan", "--getscan", "--min-grade", "A", "--json", "/dev/full"}, reader), false, 1,
         " scan: " + on_file, true},
        {{"demo", "--out", dir.file("demo-stdout")}, true, 1, " demo: " + on_stdout},
        {with({"list", "--json", "/dev/full"}, {"--device", sim.device()}), false, 1, " list: " + on_file},
        {with({"info", "--json", "/dev/full"}, reader), false, 1, " info: " + on_file},
        {with({"scan", "--getscan", "--csv", "/dev/full"}, reader), false, 1, " scan: " + on_file},
        {with({"scan", "--getscan", "--svg", "/dev/full"}, reader), false, 1, " scan: " + on_file},
        {with({"scan", "--getscan", "--report", "/dev/full"}, reader), false, 1, " scan: " + on_file},
        {with({"scan", "--getscan", "--json", "/dev/full"}, reader), false, 1, " scan: " + on_file},
        {with(with({"calibrate", "--json", "/dev/full"}, references), reader), false, 1,
         " calibrate: " + on_file},
        {{"interpret", "--json", "/dev/full", "]A01234562"}, false, 1, " interpret: " + on_file},
        {{"demo", "--out", dir.file("demo")},
         false,
         1,
         " demo: write error on " + dir.file("demo/scan.svg") + ": No space left on device"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        auto args = rows[i].args;
        args.push_back("-q");
        kestrel_child child(args, dir, false, rows[i].full_stdout ? "/dev/full" : "");
        ASSERT_GT(child.pid, 0);
        bool exited = false;
        EXPECT_EQ(child.wait(60, exited), rows[i].status) << child.err();
        std::string err = child.err();
        EXPECT_TRUE(has_line_starting(err, "kestrel" + rows[i].error)) << err;
        // One line for the write error, and one for the earlier failure or
        // the verdict.
        EXPECT_EQ(lines_of(err).size(), rows[i].status == 1 && !rows[i].verdict_too ? 1u : 2u) << err;
    }
}

// A file that cannot be written leaves the others whole, and the run's JSON
// document records the failure, that of standard output included.
TEST(HostProgram, OtherOutputsAreWrittenAndTheJsonSaysWhatFailed) {
    if (!have_python())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the JSON was not parsed";
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    struct row {
        std::vector<std::string> outputs;
        bool full_stdout;
        const char *error;
    };
    const row rows[] = {
        {{"--report", "/dev/full", "--csv", dir.file("s.csv"), "--svg", dir.file("s.svg")},
         false,
         "write error on /dev/full: No space left on device"},
        {{"--csv", dir.file("s.csv"), "--svg", dir.file("s.svg")},
         true,
         "write error on standard output: No space left on device"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        unlink(dir.file("s.csv").c_str());
        unlink(dir.file("s.svg").c_str());
        std::vector<std::string> args = {
            "scan",       "-q",        "--getscan",       "--grade", "--device",
            sim.device(), "--calfile", dir.file("c.txt"), "--json",  dir.file("r.json")};
        args.insert(args.end(), rows[i].outputs.begin(), rows[i].outputs.end());
        kestrel_child child(args, dir, false, rows[i].full_stdout ? "/dev/full" : "");
        ASSERT_GT(child.pid, 0);
        bool exited = false;
        EXPECT_EQ(child.wait(60, exited), 1) << child.err();
        EXPECT_EQ(lines_of(testsupport::read_file(dir.file("s.csv"))).size(), 2049u);
        EXPECT_EQ(svg_polyline_points(dir.file("s.svg")), 2048);
        EXPECT_EQ(json_query(testsupport::read_file(dir.file("r.json")), "d['status'], d['error']"),
                  std::string("(1, '") + rows[i].error + "')");
    }
}

// ---- Scans shifted by a stray byte ----

// A reader that sends "!" between the scan request and the frame: the
// library reads the frame as its 4096 bytes, so the samples are the frame's
// unused bytes and its last byte is left on the line. The program warns
// about each scan that such a byte followed, marks it in the JSON document
// and keeps it; a reader that keeps to the protocol gets no warning.
TEST(HostProgram, ShiftedScansAreWarnedAboutAndKept) {
    if (!have_python())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the JSON was not parsed";
    const std::vector<uint8_t> drawn = readersim::make_samples(readersim::profile());
    for (bool early : {true, false}) {
        SCOPED_TRACE(early);
        readersim::config cfg;
        cfg.announce_every = 0.1;
        cfg.stray_before_frame = early ? "!" : "";
        local_reader reader(cfg);
        testsupport::temp_dir dir;
        run_result r =
            run_kestrel({"scan", "--count", "3", "--grade", "--device", reader.device(), "--calfile",
                         dir.file("c.txt"), "--csv", dir.file("s.csv"), "--json", dir.file("r.json")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string doc = testsupport::read_file(dir.file("r.json"));
        EXPECT_EQ(json_query(doc, "len(d['scans']), d['symbol']['scans']"), "(3, 3)");
        // The line shows the byte behind frames 1 and 2 before the next
        // announcement; behind the last frame it is looked for a moment.
        for (int k = 1; k <= 2; k++) {
            std::string warning = "kestrel scan: warning: scan " + std::to_string(k) +
                                  " of 3 looks shifted by one byte: a byte that is no scan announcement "
                                  "followed its frame";
            EXPECT_EQ(has_line_starting(r.err, warning), early) << r.err;
            EXPECT_EQ(json_query(doc, "d['scans'][" + std::to_string(k - 1) + "].get('looks_shifted')"),
                      early ? "True" : "None");
        }
        if (!early) {
            EXPECT_EQ(r.err.find("looks shifted"), std::string::npos) << r.err;
            EXPECT_EQ(json_query(doc, "d['symbol']['notation']"), "'4.0/no aperture/660'");
            continue;
        }
        // Kept as the library delivered it: the simulator's unused bytes,
        // which it fills with each sample's complement.
        auto rows = lines_of(testsupport::read_file(dir.file("s.csv")));
        ASSERT_EQ(rows.size(), 2049u);
        for (size_t i = 0; i < 2048; i++) {
            unsigned index = 0, sample = 0;
            ASSERT_EQ(sscanf(rows[i + 1].c_str(), "%u,%u,", &index, &sample), 2) << rows[i + 1];
            ASSERT_EQ(sample, (uint8_t)~drawn[i]) << "sample " << i;
        }
    }
}

// --getscan with a reader that announces its next scan right behind each
// frame: the announcement waiting on the line is answered first, as a poll
// answers it, so that it is never read as the first byte of the frame asked
// for; every scan arrives whole and nothing looks shifted.
TEST(HostProgram, GetscanAnswersAnAnnouncementAlreadyWaiting) {
    if (!have_python())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the JSON was not parsed";
    readersim::config cfg;
    cfg.announce_after_frame = true;
    local_reader reader(cfg);
    testsupport::temp_dir dir;
    run_result r = run_kestrel({"scan", "--getscan", "--count", "3", "--grade", "--device", reader.device(),
                                "--calfile", dir.file("c.txt"), "--json", dir.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("looks shifted"), std::string::npos) << r.err;
    EXPECT_EQ(json_query(testsupport::read_file(dir.file("r.json")),
                         "[s['grade']['symbol'] for s in d['scans']], d['symbol']['notation']"),
              "([']A0KESTREL', ']A0KESTREL', ']A0KESTREL'], '4.0/no aperture/660')");
}

// ---- Calibration that silently goes wrong ----

// References whose line reaches past the raw scale: the library keeps
// calmin at 0000 or calmax at FFFF, and the program warns with the values.
TEST(HostProgram, CalibrationAtTheEndOfTheRawScaleIsWarnedAbout) {
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    struct row {
        const char *raw_min, *raw_max, *true_min, *true_max;
        const char *saved;                // the data line
        std::vector<std::string> warning; // parts of the one warning line, or none
    };
    const row rows[] = {
        {"20000",
         "21000",
         "0",
         "0.01",
         "calmin 4E20, calmax FFFF",
         {"calmax FFFF, where the references put R = 1 at raw 120000",
          "(the dark reference: raw 20000 at 0, the light reference: raw 21000 at 0.01)"}},
        {"1000",
         "50000",
         "0.1",
         "0.9",
         "calmin 0000, calmax EF42",
         {"calmin 0000, where the references put R = 0 at raw -5125"}},
        {"0",
         "65535",
         "0",
         "1",
         "calmin 0000, calmax FFFF",
         {"calmin 0000, where the references put R = 0 at raw 0; calmax FFFF, where the references put R = 1 "
          "at "
          "raw 65535"}},
        {"4000", "60000", "0", "1", "calmin 0FA0, calmax EA60", {}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        testsupport::temp_dir dir;
        run_result r = run_kestrel({"calibrate", "--device", sim.device(), "--calfile", dir.file("c.txt"),
                                    "--raw-min", rows[i].raw_min, "--raw-max", rows[i].raw_max, "--true-min",
                                    rows[i].true_min, "--true-max", rows[i].true_max});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has_line_starting(r.out, std::string("Reader 1234: ") + rows[i].saved)) << r.out;
        std::vector<std::string> warnings;
        for (const auto &l : lines_of(r.err))
            if (l.rfind(
                    "kestrel calibrate: warning: the calibration reaches the end of the reader's raw scale",
                    0) == 0)
                warnings.push_back(l);
        ASSERT_EQ(warnings.size(), rows[i].warning.empty() ? 0u : 1u) << r.err;
        for (const auto &part : rows[i].warning)
            EXPECT_NE(warnings[0].find(part), std::string::npos) << warnings[0];
    }
}

// Lines of the calibration file that name the reader but that the library
// cannot read: the library passes over them as before (the readable line
// below is loaded), and the program names each with its line number.
TEST(HostProgram, UnreadableCalibrationLinesAreReported) {
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("c.txt"),
                            "calib.1234:660=00zz,ffff 0.050000,0.850000 Thu Jan  1 00:00:00 2026 \n" // 1
                            "calib.5678:660=zz\n"                                                    // 2
                            "calib.1234:660\n"                                                       // 3
                            "calib.1234:880=0100,f000 0.000000,1.000000 Thu Jan  1 00:00:00 2026 \n" // 4
                            "calib.1234:660=0200,e000 0.000000,1.000000 Thu Jan  1 00:00:00 2026 \n" // 5
                            "calib.1234=0300\n"                                                      // 6
                            "calib.1234=0400,d000\n"                                                 // 7
                            "reader.1234=0206,beef,cafe 200,660,8,2048 1,1 0000,ff00\n");            // 8
    run_result r = run_kestrel({"info", "--device", sim.device(), "--calfile", dir.file("c.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line_starting(r.out, "  calmin           0200")) << r.out;
    std::vector<std::string> warnings;
    for (const auto &l : lines_of(r.err))
        if (l.find("warning: calibration file") != std::string::npos)
            warnings.push_back(l);
    const char *expected[] = {"line 1: a line of reader 1234 that cannot be read", "line 3: ", "line 6: "};
    ASSERT_EQ(warnings.size(), 3u) << r.err;
    for (size_t k = 0; k < 3; k++) {
        EXPECT_EQ(warnings[k].rfind(
                      "kestrel info: warning: calibration file " + dir.file("c.txt") + ", " + expected[k], 0),
                  0u)
            << warnings[k];
    }
    EXPECT_NE(
        warnings[0].find("passed over: calib.1234:660=00zz,ffff 0.050000,0.850000 Thu Jan  1 00:00:..."),
        std::string::npos)
        << warnings[0];
}

// ---- Messages a user can act on ----

// A device path that opens but is no terminal says so, and --id names the
// readers found when none has that id.
TEST(HostProgram, NoTerminalAndUnknownIdsAreNamed) {
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("plain"), "not a device\n");
    struct row {
        std::vector<std::string> args;
        std::string expected;
    };
    const row rows[] = {
        {{"--device", "usbserial-00001234=" + dir.file("plain")},
         "no reader found (usbserial-00001234 at " + dir.file("plain") +
             ": not a terminal, so no serial device)"},
        {{"--device", "usbserial-00001234=/dev/null", "--id", "256"},
         "reader not activated: cannot open or configure the reader's port (74): /dev/null: not a terminal, "
         "so no "
         "serial device; no reader found has the id 256 (no reader was found)"},
        {{"--device", sim.device(), "--id", "999"},
         "reader not activated: not available on this connection class (-700); no reader found has the id "
         "999 "
         "(found: 256, reader 1234 at " +
             sim.path + ")"},
        {{"--device", sim.device(), "--id", "257"},
         "reader not activated: no device path for this reader (69); no reader found has the id 257 (found: "
         "256, reader 1234 at " +
             sim.path + ")"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        auto args = rows[i].args;
        args.insert(args.begin(), {"info", "-q", "--calfile", dir.file("c.txt")});
        run_result r = run_kestrel(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kestrel info: " + rows[i].expected + "\n");
    }
}

// ---- JSON ----

TEST(HostProgram, JsonDocumentsParse) {
    if (!have_python())
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    testsupport::simulator_program sim({"--serial", "0x1A2B"});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    std::string cal = dir.file("c.txt");
    struct row {
        std::vector<std::string> args;
        int status;
        const char *expression; // over the document d
        const char *expected;
    };
    const row rows[] = {
        {{"list", "--device", sim.device()},
         0,
         "d['command'], d['readers'][0]['record']['SerialNumber'], d['status']",
         "('list', 6699, 0)"},
        {{"info", "--device", sim.device()},
         0,
         "d['reader']['id'], d['reader']['record']['calibrated']",
         "(256, False)"},
        {{"scan", "--getscan", "--samples", "--grade", "--device", sim.device()},
         0,
         "d['scale'], len(d['scans'][0]['samples']), d['scans'][0]['grade']['symbol'], "
         "d['scans'][0]['grade']['grades']['decode'], [p['module'] for p in "
         "d['scans'][0]['grade']['plugins']], d['symbol']['notation'], "
         "d['symbol']['mean']['modulation']['letter'], "
         "[p['verdict'] for p in d['symbol']['plugins'] if p['module'] == 'pharma_it']",
         "('raw', 2048, ']A0KESTREL', 4.0, ['cip39', 'fullascii39', 'pharma_be', 'pharma_it', 'ukcoupon'], "
         "'4.0/no aperture/660', 'A', ['rejected'])"},
        {{"calibrate", "--device", sim.device(), "--raw-min", "3000", "--raw-max", "50000", "--true-min",
          "0.05", "--true-max", "0.85"},
         0,
         "d['calmin'], d['calmax'], d['saved'], d['references']['source']",
         "(62, 58812, True, 'options')"},
        {{"interpret", "]E09912345678905"},
         0,
         "[(a['module'], a['verdict'], a['text']) for a in d['answers'] if a['result'] != 0]",
         "[('ukcoupon', 'accepted', '1234 567 £8.90 ')]"},
        {{"info", "--device", "usbserial-00001234=" + dir.file("gone")},
         1,
         "d['status'], d['error'][:15]",
         "(1, 'no reader found')"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        auto args = rows[i].args;
        if (args[0] != "interpret")
            args.insert(args.end(), {"--calfile", cal});
        args.insert(args.end(), {"--json", "-"});
        run_result r = run_kestrel(args, {"LC_ALL=C"});
        EXPECT_EQ(r.status, rows[i].status) << r.err;
        EXPECT_EQ(json_query(r.out, rows[i].expression), rows[i].expected) << r.out.substr(0, 2000);
    }
    // To a file, with the text on standard output as usual.
    run_result r =
        run_kestrel({"info", "--device", sim.device(), "--calfile", cal, "--json", dir.file("i.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out)[0], "Reader 1A2B");
    EXPECT_EQ(json_query(testsupport::read_file(dir.file("i.json")), "d['reader']['record']['Wavelength']"),
              "660");
}

// ---- Verdicts in the exit status ----

TEST(HostProgram, MinGradeGivesItsStatus) {
    // Bars at 40 and spaces at 110 of 255, through a calibration that puts
    // R = 0 at the raw reading 256 and R = 1 at 65280: symbol contrast
    // (110 - 40) * 256 / 65024 = 27.6 %, graded as 28 %: 1 + 0.08 / 0.20 =
    // 1.4 (D); every other parameter A. The verdict is on the symbol grade
    // over the scans, taken over ten calibrated scans: 1.4 meets 1.4 and
    // falls short of 1.5.
    testsupport::simulator_program sim({"--low", "40", "--high", "110"});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    std::string calibrated = dir.file("calibrated.txt"), raw = dir.file("raw.txt");
    run_result c =
        run_kestrel({"calibrate", "-q", "--device", sim.device(), "--calfile", calibrated, "--raw-min", "256",
                     "--raw-max", "65280", "--true-min", "0", "--true-max", "1"});
    ASSERT_EQ(c.status, 0) << c.err;
    struct row {
        const char *minimum;
        const char *count;
        const std::string *calfile;
        int status;
        const char *error;
    };
    const row rows[] = {
        {"D", "10", &calibrated, 0, ""},
        {"1.4", "10", &calibrated, 0, ""},
        {"1.5", "10", &calibrated, 4,
         "kestrel scan: does not meet a symbol grade of 1.5: symbol grade 1.4 is below the 1.5 required\n"},
        {"c", "10", &calibrated, 4,
         "kestrel scan: does not meet a symbol grade of 1.5 (C): symbol grade 1.4 is below the 1.5 (C) "
         "required\n"},
        // Met, but over fewer scans than the standard's grade takes, or on
        // an uncalibrated reader's raw scale: not checked.
        {"1.0", "3", &calibrated, 5,
         "kestrel scan: not all of a symbol grade of 1.0 could be checked; the rest is met: symbol grade "
         "over 3 "
         "scans: the standard's symbol grade takes at least 10\n"},
        {"D", "10", &raw, 5,
         "kestrel scan: not all of a symbol grade of 0.5 (D) could be checked; the rest is met: "
         "uncalibrated: "
         "the grades are on the reader's raw scale, not of measured reflectance\n"},
        // Below, whatever could not be checked besides.
        {"B", "1", &raw, 4,
         "kestrel scan: does not meet a symbol grade of 2.5 (B): symbol grade 1.4 is below the 2.5 (B) "
         "required\n"},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i) + ": --min-grade " + rows[i].minimum);
        run_result r =
            run_kestrel({"scan", "-q", "--getscan", "--count", rows[i].count, "--min-grade", rows[i].minimum,
                         "--device", sim.device(), "--calfile", *rows[i].calfile});
        EXPECT_EQ(r.status, rows[i].status) << r.err;
        EXPECT_EQ(r.err, rows[i].error);
        // 27.5 % on the raw scale (R = s / 255), graded as 28 % too.
        const char *contrast = rows[i].calfile == &raw ? "27.5" : "27.6";
        EXPECT_NE(r.out.find(std::string("  Symbol contrast    ") + contrast + " %             1.4 D\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(std::string("  Verdict            ") + (rows[i].status == 0   ? "meets"
                                                                     : rows[i].status == 4 ? "does not meet"
                                                                                           : "not all of")),
                  std::string::npos)
            << r.out;
    }
}

TEST(HostProgram, InterpretGivesItsStatus) {
    struct row {
        const char *symbol;
        int status;
        const char *plugin_line; // the line of the plug-in that claims it, or nullptr
        const char *text_line;   // its text, in UTF-8
    };
    static const row rows[] = {
        {"]A01234562", 0, "cip39        accepted (1)", "  text: 123456 - 2"},
        {"]A0+H+E+L+L+O", 0, "fullascii39  accepted (1)", "  text: hello"},
        {"]A0$$", 0, "fullascii39  accepted (1)", "  text: \xC3\xA4"},
        {"]E09912345678905", 0, "ukcoupon     accepted (1)",
         "  text: 1234 567 \xC2\xA3"
         "8.90 "},
        {"]A01234567", 4, "cip39        rejected (-1)", "  text: 123456 - 7"},
        {"]Z0ABC", 3, nullptr, nullptr},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        run_result r = run_kestrel({"interpret", rows[i].symbol}, {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(r.status, rows[i].status) << r.err;
        for (const char *name : {"cip39", "fullascii39", "pharma_be", "pharma_it", "ukcoupon"})
            EXPECT_TRUE(has_line_starting(r.out, name)) << name;
        if (!rows[i].plugin_line) {
            EXPECT_NE(r.out.find("No plug-in claims this data.\n"), std::string::npos) << r.out;
            expect_one_error_line(r, "kestrel interpret: ", "no plug-in claims ]Z0ABC");
            continue;
        }
        auto lines = lines_of(r.out);
        size_t at = 0;
        while (at < lines.size() && lines[at] != rows[i].plugin_line)
            at++;
        ASSERT_LT(at + 2, lines.size()) << r.out;
        EXPECT_EQ(lines[at + 1].rfind("  name: ", 0), 0u);
        EXPECT_EQ(lines[at + 2], rows[i].text_line);
        if (rows[i].status == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            expect_one_error_line(r, "kestrel interpret: ", "rejected");
        }
    }
}

TEST(HostProgram, InterpretWithoutModules) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("broken.so"), "not a module");
    run_result r = run_kestrel({"interpret", "--plugin-dir", dir.path(), "--verbose", "]A0X"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line_starting(r.err, "skipped " + dir.file("broken.so"))) << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "kestrel interpret: no plug-in modules in " + dir.path())) << r.err;
    EXPECT_EQ(r.out, "");
}

// ---- The locale's character set ----

TEST(HostProgram, TextsInTheLocalesCharacterSet) {
    testsupport::simulator_program sim({"--high", "255"}); // white quiet zones: R = 1 on the raw scale
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    // A Latin-1 locale of our own, made from Debian's locale sources.
    std::string latin1_env;
    auto made = testsupport::run_program(
        {"/usr/bin/localedef", "-i", "de_DE", "-f", "ISO-8859-1", dir.file("de_DE.ISO-8859-1")}, 60);
    if (made.status <= 1 && testsupport::file_exists(dir.file("de_DE.ISO-8859-1")))
        latin1_env = "LOCPATH=" + dir.path();
    struct row {
        std::vector<std::string> env;
        const char *pound;    // how the pound sign of ukcoupon's text shows
        const char *full_bar; // the sparkline's character for R = 1
    };
    std::vector<row> rows = {
        {{"LC_ALL=C.UTF-8"}, "\xC2\xA3", "\xE2\x96\x88"},
        {{"LC_ALL=C"}, "?", "#"},
    };
    if (!latin1_env.empty())
        rows.push_back({{latin1_env, "LC_ALL=de_DE.ISO-8859-1"}, "\xA3", "#"});
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(i);
        run_result r = run_kestrel({"interpret", "]E09912345678905"}, rows[i].env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("  text: 1234 567 ") + rows[i].pound + "8.90 \n"), std::string::npos)
            << r.out;
        // The quiet zones of a scan read white: the sparkline's last column.
        r = run_kestrel({"scan", "-q", "--getscan", "--device", sim.device(), "--calfile", dir.file("c.txt")},
                        rows[i].env);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string tail = std::string(rows[i].full_bar) + "\n";
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    }
    if (latin1_env.empty())
        GTEST_SKIP() << "localedef could not make a Latin-1 locale (package locales)";
}

// ---- Calibration ----

TEST(HostProgram, CalibrateSavesUnderTheConfigDirectoryAndInfoShowsIt) {
    testsupport::simulator_program sim({"--serial", "0x1A2B"});
    ASSERT_FALSE(sim.path.empty());
    testsupport::temp_dir dir;
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.file("config")};
    std::string device = "usbserial-00001A2B=" + sim.path;

    run_result before = run_kestrel({"info", "--device", device}, env);
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_NE(before.out.find("  SerialNumber     1A2B\n"), std::string::npos) << before.out;
    EXPECT_NE(before.out.find("  Wavelength       660 nm\n"), std::string::npos);
    EXPECT_NE(before.out.find("  calibrated       no"), std::string::npos);
    EXPECT_NE(before.err.find("Calibration: '" + dir.file("config") + "/kestrel/calibration.txt'"),
              std::string::npos);

    run_result cal = run_kestrel({"calibrate", "--device", device, "--raw-min", "3000", "--raw-max", "50000",
                                  "--true-min", "0.05", "--true-max", "0.85", "--extra", "test card 7"},
                                 env);
    ASSERT_EQ(cal.status, 0) << cal.err;
    EXPECT_EQ(cal.out, "Reader 1A2B: calmin 003E, calmax E5BC\nSaved in " + dir.file("config") +
                           "/kestrel/calibration.txt\n");
    std::string file = testsupport::read_file(dir.file("config/kestrel/calibration.txt"));
    EXPECT_EQ(file.rfind("calib.1a2b:660=003e,e5bc 0.050000,0.850000 ", 0), 0u) << file;
    EXPECT_NE(file.find(" test card 7\n"), std::string::npos) << file;

    run_result after = run_kestrel({"info", "--device", device, "--id", "0x100"}, env);
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("  calmin           003E (62)\n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("  calmax           E5BC (58812)\n"), std::string::npos);
    EXPECT_NE(after.out.find("  calibrated       yes\n"), std::string::npos);
}

// The references measured with the reader, or read back from two CSV scans,
// give the calibration the demo computes from the same levels: a dark
// reference at sample 18 (raw 4608, true 0.04) and a light one at 235 (raw
// 60160, true 0.92).
TEST(HostProgram, CalibrateFromMeasuredReferences) {
    readersim::config dark, light;
    dark.samples.assign(readersim::sample_count, 18);
    light.samples.assign(readersim::sample_count, 235);
    const char *expected_line = "calib.1234:660=0822,feb9 0.040000,0.920000 ";
    testsupport::temp_dir dir;

    // Scanned when asked: the reader announces each reference.
    {
        local_reader reader(dark);
        kestrel_child child({"calibrate", "--measure", "--true-min", "0.04", "--true-max", "0.92", "--device",
                             reader.device(), "--calfile", dir.file("measured.txt")},
                            dir);
        ASSERT_TRUE(reader.sim.wait_for('l', 1, 20.0)) << child.err();
        reader.sim.announce();
        // The program asks for the light reference once it has the dark one.
        for (int i = 0; i < 2000 && child.err().find("Scan the light") == std::string::npos; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reader.sim.set_config(light);
        reader.sim.announce();
        bool exited = false;
        EXPECT_EQ(child.wait(30, exited), 0) << child.err();
        std::string err = child.err();
        EXPECT_NE(err.find("Scan the dark reference (true reflectance 0.04) now"), std::string::npos) << err;
        EXPECT_NE(err.find("Scan the light reference (true reflectance 0.92) now"), std::string::npos) << err;
        EXPECT_NE(child.out().find("raw 4608, true 0.04"), std::string::npos) << child.out();
        EXPECT_NE(child.out().find("raw 60160, true 0.92"), std::string::npos) << child.out();
        EXPECT_EQ(testsupport::read_file(dir.file("measured.txt")).rfind(expected_line, 0), 0u);
    }

    // From two CSV scans saved earlier.
    for (const auto &[cfg, name] : {std::pair{dark, "dark.csv"}, std::pair{light, "light.csv"}}) {
        local_reader reader(cfg);
        run_result r = run_kestrel({"scan", "-q", "--getscan", "--device", reader.device(), "--calfile",
                                    dir.file("none.txt"), "--csv", dir.file(name)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    local_reader reader;
    run_result r = run_kestrel({"calibrate", "-q", "--black-csv", dir.file("dark.csv"), "--white-csv",
                                dir.file("light.csv"), "--true-min", "0.04", "--true-max", "0.92", "--device",
                                reader.device(), "--calfile", dir.file("from-csv.txt"), "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::read_file(dir.file("from-csv.txt")).rfind(expected_line, 0), 0u);
    if (have_python()) {
        EXPECT_EQ(json_query(r.out, "d['references']"),
                  "{'source': 'csv', 'raw_min': 4608, 'raw_max': 60160, 'true_min': 0.04, 'true_max': 0.92}");
    }
}

TEST(HostProgram, CalibrateReportsADirectoryItCannotCreate) {
    local_reader reader;
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("plain"), "a file, not a directory");
    run_result r =
        run_kestrel({"calibrate", "-q", "--device", reader.device(), "--calfile", dir.file("plain/cal.txt"),
                     "--raw-min", "4000", "--raw-max", "60000", "--true-min", "0", "--true-max", "1"});
    EXPECT_EQ(r.status, 1);
    expect_one_error_line(r, "kestrel calibrate: ",
                          "cannot create the directory " + dir.file("plain") + ": " + dir.file("plain") +
                              ": Not a directory");
    EXPECT_TRUE(reader.sim.received().empty()); // checked before the reader was opened
}

// A save the system refuses: the library's code with its meaning, and the
// system's reason beside it.
TEST(HostProgram, CalibrateReportsTheSystemsReason) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run kestrel as an unprivileged user";
    local_reader reader;
    ASSERT_EQ(chmod(reader.sim.path().c_str(), 0666), 0);
    testsupport::temp_dir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0); // readable by anyone, writable by root only
    auto r = testsupport::run_program({"/usr/bin/setpriv",
                                       "--reuid=65534",
                                       "--regid=65534",
                                       "--clear-groups",
                                       "--",
                                       kestrel(),
                                       "-q",
                                       "calibrate",
                                       "--device",
                                       reader.device(),
                                       "--calfile",
                                       dir.file("cal.txt"),
                                       "--raw-min",
                                       "4000",
                                       "--raw-max",
                                       "60000",
                                       "--true-min",
                                       "0",
                                       "--true-max",
                                       "1"},
                                      30);
    EXPECT_EQ(r.status, 1) << r.err;
    expect_one_error_line(r, "kestrel calibrate: calibration not kept in " + dir.file("cal.txt") + ": ",
                          ": " + dir.path() + ": Permission denied");
    EXPECT_NE(r.err.find("(-60"), std::string::npos) << r.err; // one of the save's codes
    EXPECT_FALSE(testsupport::file_exists(dir.file("cal.txt")));
}

// ---- The demonstration ----

TEST(HostProgram, DemoRunsTheWholeRoad) {
    testsupport::temp_dir dir;
    std::string out = dir.file("demo");
    run_result r = run_kestrel({"demo", "--out", out}, {"LC_ALL=C.UTF-8"}, 60);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "Reader 1234 activated!")) << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "Wrote scan.csv and scan.svg in " + out)) << r.err;
    for (const char *line :
         {"scan 1 ", "scan 2 ", "scan 3 ", "black reference ", "white reference ", "  calibrated       yes"})
        EXPECT_TRUE(has_line_starting(r.out, line)) << line << "\n" << r.out;
    EXPECT_EQ(lines_of(testsupport::read_file(out + "/scan.csv")).size(), 2049u);
    EXPECT_TRUE(testsupport::file_exists(out + "/calibration.txt"));
    if (!have_python())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; the SVG was not parsed";
    EXPECT_EQ(svg_polyline_points(out + "/scan.svg"), 2048);
}

} // namespace
