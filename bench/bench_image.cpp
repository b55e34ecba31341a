// The measurement on images against the peers that read the same images:
// the full grade of a 1200 x 800 label (two symbols found, each crossed by
// ten scan lines through the aperture and graded) against zxing-cpp's
// ReadBarcode and ZBar's scanner decoding the same pixels in the same run;
// and a batch of 200 image files graded on both cores (file loading
// included) against ZXingReader and zbarimg run over the same files, one
// process per core, in-process and through kestrel grade.
#include <sys/wait.h>
#include <unistd.h>

// zbar.h comes before zxing-cpp, whose names its C++ wrappers would meet.
#include <zbar.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image_file.h"
#include "kestrel/verify.h"
#include "support.h"
#include "table.h"

namespace {

// Runs a program with its arguments, output discarded; its exit status.
int run(const std::vector<std::string> &argv) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool zint(const std::string &path, const std::vector<std::string> &options) {
    std::vector<std::string> argv = {"zint", "--quietzones", "-o", path};
    argv.insert(argv.end(), options.begin(), options.end());
    return run(argv) == 0;
}

struct grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

grey load(const std::string &path) {
    imageio::image image;
    std::string error;
    grey out;
    if (imageio::load_image(path, imageio::channel::red, image, error) && image.bits == 8)
        out = {image.width, image.height, image.pixels};
    return out;
}

// A 1200 x 800 label: a GS1-128 and an EAN-13 of zint's at 4 pixels per
// module, and rows of dots standing for text.
grey label(const bench::scratch_dir &dir) {
    grey out;
    if (!zint(dir.file("gs1.png"), {"-b", "GS1_128", "--scale=2", "-d", "[00]095011010000000014"}) ||
        !zint(dir.file("ean.png"), {"-b", "EANX", "--scale=2", "-d", "590123412345"}))
        return out;
    out = {1200, 800, std::vector<uint8_t>(1200 * 800, 255)};
    auto paste = [&](const grey &part, int x0, int y0) {
        for (int y = 0; y < part.height && y0 + y < out.height; y++)
            for (int x = 0; x < part.width && x0 + x < out.width; x++)
                out.pixels[(size_t)(y0 + y) * 1200 + (size_t)(x0 + x)] =
                    part.pixels[(size_t)y * part.width + x];
    };
    paste(load(dir.file("ean.png")), 700, 60);
    paste(load(dir.file("gs1.png")), 40, 480);
    for (int line = 0; line < 8; line++)
        for (int x = 40; x < 600; x += 7)
            for (int d = 0; d < 9; d++)
                out.pixels[(size_t)(80 + line * 40 + d / 3) * 1200 + (size_t)(x + d % 3)] = 0;
    return out;
}

// A scan line of a result: where it lies, its profile as graded and the
// options it was graded with.
struct graded_line {
    verify_point_t start, end;
    double aperture = 0;
    std::vector<double> profile;
    verify_options_t options{};
};

// The lines of every symbol of an image's result, as verify_image_profiles
// hands them back.
std::vector<graded_line> lines_of(const verify_image_t &view, verify_image_result_t &result) {
    std::vector<graded_line> lines;
    auto keep = [](void *context, int, int, const double *r, size_t count) {
        auto &kept = *static_cast<std::vector<graded_line> *>(context);
        kept.emplace_back();
        kept.back().profile.assign(r, r + count);
    };
    verify_image_profiles(&view, nullptr, &result, keep, &lines);
    size_t next = 0;
    for (int k = 0; k < result.symbol_count; k++) {
        const verify_image_symbol_t &s = result.symbol[k];
        for (int l = 0; l < s.line_count && next < lines.size(); l++, next++) {
            lines[next].start = s.line[l].start;
            lines[next].end = s.line[l].end;
            lines[next].aperture = s.aperture;
            lines[next].options.aperture = s.grade.aperture;
            lines[next].options.mm_per_sample = view.dpi > 0 ? s.sample_step * 25.4 / view.dpi : 0;
        }
    }
    return lines;
}

// The part of an image that a line through its aperture reaches (its box,
// the aperture's radius and two pixels around it), as a view whose top-left
// pixel lies at `origin`: sampling the line there converts only those
// pixels, as a grade that has found the line would.
verify_image_t part_of(const verify_image_t &view, const graded_line &line, verify_point_t &origin) {
    double margin = line.aperture / 2 + 2;
    int x0 = std::max(0, (int)std::floor(std::min(line.start.x, line.end.x) - margin));
    int y0 = std::max(0, (int)std::floor(std::min(line.start.y, line.end.y) - margin));
    int x1 = std::min(view.width - 1, (int)std::ceil(std::max(line.start.x, line.end.x) + margin));
    int y1 = std::min(view.height - 1, (int)std::ceil(std::max(line.start.y, line.end.y) + margin));
    verify_image_t part = view;
    part.pixels = static_cast<const uint8_t *>(view.pixels) + (ptrdiff_t)y0 * view.width + x0;
    part.width = x1 - x0 + 1;
    part.height = y1 - y0 + 1;
    part.row_stride = view.width;
    origin = {(double)x0, (double)y0};
    return part;
}

// The least any full grade of the image's lines takes: each line sampled
// through its aperture (in the part of the image it reaches) and graded
// by verify_profile, with nothing found or measured first. Seconds.
double lines_only(const verify_image_t &view, const std::vector<graded_line> &lines, verify_scan_t &scan) {
    std::vector<double> profile;
    double t0 = bench::now_s();
    for (const graded_line &line : lines) {
        verify_point_t origin;
        verify_image_t part = part_of(view, line, origin);
        profile.resize(line.profile.size());
        verify_image_line(&part, nullptr, {line.start.x - origin.x, line.start.y - origin.y},
                          {line.end.x - origin.x, line.end.y - origin.y}, line.aperture, profile.data(),
                          profile.size());
        verify_profile(profile.data(), profile.size(), &line.options, &scan);
    }
    return bench::now_s() - t0;
}

// The grading alone of the lines' profiles as the engine graded them.
double lines_graded(const std::vector<graded_line> &lines, verify_scan_t &scan) {
    double t0 = bench::now_s();
    for (const graded_line &line : lines)
        verify_profile(line.profile.data(), line.profile.size(), &line.options, &scan);
    return bench::now_s() - t0;
}

void grade_label(benchmark::State &state) {
    bench::scratch_dir dir;
    grey image = label(dir);
    if (image.pixels.empty()) {
        state.SkipWithError("zint could not draw the label's symbols");
        return;
    }
    verify_image_t view{image.pixels.data(), image.width, image.height, 0, 0, VERIFY_PIXEL_GREY8, 300};
    auto result = std::make_unique<verify_image_result_t>();
    ZXing::ImageView zxing_view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::LinearCodes);
    zbar::zbar_image_scanner_t *scanner = zbar::zbar_image_scanner_create();
    zbar::zbar_image_t *zimage = zbar::zbar_image_create();
    zbar::zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(zimage, (unsigned)image.width, (unsigned)image.height);
    zbar::zbar_image_set_data(zimage, image.pixels.data(), image.pixels.size(), nullptr);
    verify_image(&view, nullptr, result.get());
    // ReadBarcode, the first symbol: Debian's zxing-cpp 1.4 fails an internal
    // assertion in ReadBarcodes merging the rows of this label's two symbols.
    size_t zxing_found = ZXing::ReadBarcode(zxing_view, hints).isValid() ? 1 : 0;
    int zbar_found = zbar::zbar_scan_image(scanner, zimage);
    if (result->symbol_count != 2 || zxing_found != 1 || zbar_found != 2) {
        state.SkipWithError(("symbols found: engine " + std::to_string(result->symbol_count) +
                             ", zxing-cpp " + std::to_string(zxing_found) + " (of 1 asked), ZBar " +
                             std::to_string(zbar_found) + "; 2 expected")
                                .c_str());
    } else {
        std::vector<graded_line> lines = lines_of(view, *result);
        auto scan = std::make_unique<verify_scan_t>();
        bench::samples ours, zxing, zbar_times, sampled_and_graded, graded;
        for (auto _ : state) {
            double t0 = bench::now_s();
            verify_image(&view, nullptr, result.get());
            double t1 = bench::now_s();
            benchmark::DoNotOptimize(ZXing::ReadBarcode(zxing_view, hints));
            double t2 = bench::now_s();
            zbar::zbar_scan_image(scanner, zimage);
            double t3 = bench::now_s();
            ours.add(t1 - t0);
            zxing.add(t2 - t1);
            zbar_times.add(t3 - t2);
            sampled_and_graded.add(lines_only(view, lines, *scan));
            graded.add(lines_graded(lines, *scan));
            state.SetIterationTime(t1 - t0);
        }
        bench::report(state, ours.median(), zxing.median(), 1, "zxing-cpp ReadBarcode, timed");
        state.counters["zbar_s"] = zbar_times.median();
        state.counters["lines_graded"] = (double)lines.size();
        // The floor under any full grade of these lines, and how it stands
        // against the first-symbol decode.
        state.counters["lines_only_s"] = sampled_and_graded.median();
        state.counters["lines_only_ratio"] = sampled_and_graded.median() / zxing.median();
        state.counters["lines_grade_only_s"] = graded.median();
    }
    zbar::zbar_image_destroy(zimage);
    zbar::zbar_image_scanner_destroy(scanner);
}

constexpr int batch_files = 200;

// 200 files of zint's: nine symbologies, 2 to 5 pixels per module.
std::vector<std::string> batch(const bench::scratch_dir &dir) {
    const std::vector<std::vector<std::string>> kinds = {
        {"-b", "EANX", "-d", "590123412345"},      {"-b", "UPCA", "-d", "01234567890"},
        {"-b", "CODE128", "-d", "Kestrel batch"},  {"-b", "GS1_128", "-d", "[01]09501101530003[10]AB12"},
        {"-b", "CODE39", "-d", "KESTREL39"},       {"-b", "ITF14", "-d", "1234567890123"},
        {"-b", "CODABAR", "-d", "A123456B"},       {"-b", "CODE93", "-d", "KESTREL93"},
        {"-b", "DBAR_OMN", "-d", "1234567890123"},
    };
    const char *scales[] = {"--scale=1", "--scale=1.5", "--scale=2", "--scale=2.5"};
    std::vector<std::string> files;
    for (int k = 0; k < batch_files; k++) {
        std::string path = dir.file("f" + std::to_string(k) + ".png");
        std::vector<std::string> options = kinds[(size_t)k % kinds.size()];
        options.push_back(scales[k / 9 % 4]);
        if (!zint(path, options))
            return {};
        files.push_back(path);
    }
    return files;
}

// The files run through a peer program, half of them in each of two processes at once.
double peer_seconds(const std::string &program, const std::vector<std::string> &options,
                    const std::vector<std::string> &files) {
    double t0 = bench::now_s();
    std::vector<pid_t> children;
    for (size_t half = 0; half < 2; half++) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), options.begin(), options.end());
        for (size_t k = half; k < files.size(); k += 2)
            argv.push_back(files[k]);
        children.push_back(fork());
        if (children.back() == 0)
            _exit(run(argv));
    }
    for (pid_t child : children)
        waitpid(child, nullptr, 0);
    return bench::now_s() - t0;
}

void grade_batch(benchmark::State &state) {
    bench::scratch_dir dir;
    std::vector<std::string> files = batch(dir);
    if (files.empty()) {
        state.SkipWithError("zint could not draw the batch");
        return;
    }
    int graded = 0;
    bench::samples ours, zxing, zbar_times;
    for (auto _ : state) {
        std::vector<int> found(2, 0);
        double t0 = bench::now_s();
        std::vector<std::thread> workers;
        for (int half = 0; half < 2; half++)
            workers.emplace_back([&, half] {
                auto result = std::make_unique<verify_image_result_t>();
                for (size_t k = (size_t)half; k < files.size(); k += 2) {
                    imageio::image image;
                    std::string error;
                    if (!imageio::load_image(files[k], imageio::channel::red, image, error))
                        continue;
                    verify_image_t view = image.view();
                    if (verify_image(&view, nullptr, result.get()) == VERIFY_OK &&
                        result->symbol_count == 1 && result->symbol[0].grade.decoded_scans > 0)
                        found[(size_t)half]++;
                }
            });
        for (auto &w : workers)
            w.join();
        double t = bench::now_s() - t0;
        ours.add(t / batch_files);
        graded = found[0] + found[1];
        zxing.add(peer_seconds("ZXingReader", {"-format", "Linear-Codes"}, files) / batch_files);
        zbar_times.add(peer_seconds("zbarimg", {"-q"}, files) / batch_files);
        state.SetIterationTime(t);
    }
    if (graded != batch_files) {
        state.SkipWithError(
            (std::to_string(graded) + " of " + std::to_string(batch_files) + " files graded").c_str());
        return;
    }
    bench::report(state, ours.median(), zxing.median(), 1,
                  "ZXingReader over the same files, 2 processes, timed");
    state.counters["images_per_s"] = 1 / ours.median();
    state.counters["zxingreader_images_per_s"] = 1 / zxing.median();
    state.counters["zbarimg_images_per_s"] = 1 / zbar_times.median();
}

// The same batch through the program, `kestrel grade` with one job per
// core and with one: loading, grading, the records and their text (to
// /dev/null), and the work queue's gain from the second core.
void grade_command(benchmark::State &state) {
    bench::scratch_dir dir;
    std::vector<std::string> files = batch(dir);
    if (files.empty()) {
        state.SkipWithError("zint could not draw the batch");
        return;
    }
    auto command = [&](const char *jobs) {
        // The grading alone: nothing kept in the history (history_keep times that).
        std::vector<std::string> argv = {
            bench::bin_dir() + "/kestrel", "grade", "-q", "--no-history", "--jobs", jobs};
        argv.insert(argv.end(), files.begin(), files.end());
        double t0 = bench::now_s();
        int status = run(argv);
        return status == 0 ? bench::now_s() - t0 : -1.0;
    };
    bench::samples two, one, zxing;
    for (auto _ : state) {
        double t2 = command("2"), t1 = command("1");
        if (t2 < 0 || t1 < 0) {
            state.SkipWithError("kestrel grade did not grade every file");
            return;
        }
        two.add(t2 / batch_files);
        one.add(t1 / batch_files);
        zxing.add(peer_seconds("ZXingReader", {"-format", "Linear-Codes"}, files) / batch_files);
        state.SetIterationTime(t2);
    }
    bench::report(state, two.median(), zxing.median(), 1,
                  "ZXingReader over the same files, 2 processes, timed");
    state.counters["images_per_s"] = 1 / two.median();
    state.counters["one_job_images_per_s"] = 1 / one.median();
    state.counters["speedup_2_jobs"] = one.median() / two.median();
    state.counters["zxingreader_images_per_s"] = 1 / zxing.median();
}

int register_all() {
    benchmark::RegisterBenchmark("image_grade/label_1200x800", grade_label)
        ->Iterations(30)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("image_batch/200_files_2_cores", grade_batch)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("image_batch/kestrel_grade_200_files", grade_command)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return 0;
}
const int registered = register_all();

} // namespace

int main(int argc, char **argv) { return bench::run_benchmarks(argc, argv); }
