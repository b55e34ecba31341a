// Profile and calibration files: the program's scan CSV, plain columns of
// samples or reflectances, and what is refused, with the line.
#include <gtest/gtest.h>

#include "calibration_file.h"
#include "profile_file.h"
#include "support.h"

namespace {

TEST(ProfileFile, TheScanCsvAndPlainColumnsAreRead) {
    testsupport::temp_dir dir;
    struct row {
        const char *name, *content, *kind;
        std::vector<uint8_t> samples;
        std::vector<double> reflectance;
    };
    const row rows[] = {
        {"the program's scan CSV",
         "index,sample,reflectance\n0,12,0.0400\n1,250,0.9700\r\n2,128,0.5000\n",
         "scan CSV",
         {12, 250, 128},
         {0.04, 0.97, 0.5}},
        {"a CSV without reflectances", "index,sample\n0,12\n1,250\n", "scan CSV", {12, 250}, {}},
        {"a column of samples", "# samples\n12\n\n250\n  128  \n", "column", {12, 250, 128}, {}},
        {"a column of reflectances", "0.04\n0.97\n1\n0\n0.5\n", "column", {}, {0.04, 0.97, 1, 0, 0.5}},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        testsupport::write_file(dir.file("p.txt"), rows[k].content);
        imageio::profile_data read;
        std::string error;
        ASSERT_TRUE(imageio::load_profile(dir.file("p.txt"), read, error)) << "row " << k << ": " << error;
        EXPECT_EQ(read.kind, rows[k].kind) << "row " << k;
        EXPECT_EQ(read.samples, rows[k].samples) << "row " << k << " " << rows[k].name;
        EXPECT_EQ(read.reflectance, rows[k].reflectance) << "row " << k << " " << rows[k].name;
    }
}

TEST(ProfileFile, WhatIsNoProfileIsRefusedWithTheLine) {
    testsupport::temp_dir dir;
    struct row {
        const char *content, *reason;
    };
    const row rows[] = {
        {"", "no profile (no samples or reflectances in it)"},
        {"# nothing\n\n", "no profile"},
        {"index,sample,reflectance\n0,12,0.04\n1,256,0.5\n", ":3: not an index,sample,reflectance row"},
        {"index,sample,reflectance\n0,12,1.5\n", ":2: not an index,sample,reflectance row"},
        {"index,sample,reflectance\n0,12,0.04\n1,13\n", "some rows have a reflectance and some do not"},
        {"12\n300\n", ":2: not a sample (a whole number 0..255) or a reflectance (0..1): '300'"},
        {"0.5\n-0.1\n", ":2: not a sample"},
        {"0.5\n200\n", "a column of reflectances (0..1) holds 200"},
        {"12\nabc\n", ":2: not a sample"},
        {"\x89PNG\r\n\x1a\n", ":1: not a sample"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        testsupport::write_file(dir.file("p.txt"), rows[k].content);
        imageio::profile_data read;
        std::string error;
        EXPECT_FALSE(imageio::load_profile(dir.file("p.txt"), read, error)) << "row " << k;
        EXPECT_NE(error.find(rows[k].reason), std::string::npos) << "row " << k << ": " << error;
    }
    imageio::profile_data read;
    std::string error;
    testsupport::write_file(dir.file("binary"), std::string("12\n\0\x01\n", 6));
    EXPECT_FALSE(imageio::load_profile(dir.file("binary"), read, error));
    EXPECT_NE(error.find(":2: not a profile (binary data)"), std::string::npos) << error;
    EXPECT_FALSE(imageio::load_profile(dir.file("missing.csv"), read, error));
    EXPECT_EQ(error, dir.file("missing.csv") + ": missing (no such file)");
}

TEST(CalibrationFile, ACalibrationIsKeptAndReadBackOrRefusedWithTheLine) {
    testsupport::temp_dir dir;
    verify_calibration_t saved = {{0.0412345, 0.8123456}, {0.05, 0.85}}, read{};
    std::string error;
    ASSERT_TRUE(imageio::save_calibration(dir.file("c.cal"), saved, error)) << error;
    ASSERT_TRUE(imageio::load_calibration(dir.file("c.cal"), read, error)) << error;
    for (int k = 0; k < 2; k++) {
        EXPECT_NEAR(read.light[k], saved.light[k], 1e-6);
        EXPECT_NEAR(read.reflectance[k], saved.reflectance[k], 1e-4);
    }
    struct row {
        const char *content, *reason;
    };
    const row rows[] = {
        {"dark 0.1 0.05\n", "no light patch"},
        {"light 0.9 0.85\n", "no dark patch"},
        {"dark 0.1 0.05\nlight 0.9\n", ":2: not a line"},
        {"dark 0.1 0.05\nlight 0.9 0.85 7\n", ":2: not a line"},
        {"dark 0.1 0.05\nlight 1.9 0.85\n", ":2: not a line"},
        {"dark 0.9 0.85\nlight 0.1 0.05\n", "the light patch is not lighter than the dark one"},
        {"grey 0.5 0.5\n", ":1: not a line"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        testsupport::write_file(dir.file("bad.cal"), rows[k].content);
        EXPECT_FALSE(imageio::load_calibration(dir.file("bad.cal"), read, error)) << "row " << k;
        EXPECT_NE(error.find(rows[k].reason), std::string::npos) << "row " << k << ": " << error;
    }
    EXPECT_FALSE(imageio::save_calibration(dir.file("no/such/dir/c.cal"), saved, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

} // namespace
