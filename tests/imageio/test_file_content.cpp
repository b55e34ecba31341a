// A file read whole, once: regular files, a FIFO fed by another process
// in pieces larger than one read, and what cannot be read, with the reason.
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

#include "file_content.h"
#include "support.h"

namespace {

// Bytes that no two reads in a row could match by chance.
std::string noise(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (auto &b : bytes)
        b = (char)(random() & 0xFF);
    return bytes;
}

TEST(FileContent, RegularFilesAndAFifoAreReadWholeAsWritten) {
    testsupport::temp_dir dir;
    struct row {
        const char *name;
        std::string content;
        bool fifo; // fed through a FIFO by a shell's cat
    };
    const row rows[] = {
        {"empty.png", "", false},
        {"one.csv", "12\n", false},
        {"label.png", noise(200000, 1), false},
        {"fifo-small", "0.5\n0.25\n", true},
        {"fifo-large", noise(300000, 2), true}, // several pipe buffers, more than the first block
        {"fifo-empty", "", true},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        std::string path = dir.file(rows[k].name);
        std::unique_ptr<testsupport::background_program> writer;
        if (rows[k].fifo) {
            testsupport::write_file(dir.file("source"), rows[k].content);
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << "row " << k;
            writer = std::make_unique<testsupport::background_program>(std::vector<std::string>{
                "/bin/sh", "-c", "exec cat \"$1\" > \"$2\"", "sh", dir.file("source"), path});
        } else {
            testsupport::write_file(path, rows[k].content);
        }
        std::string content, error;
        ASSERT_TRUE(imageio::read_content(path, content, error)) << "row " << k << ": " << error;
        EXPECT_EQ(content.size(), rows[k].content.size()) << "row " << k << " " << rows[k].name;
        EXPECT_TRUE(content == rows[k].content) << "row " << k << " " << rows[k].name;
        if (writer) {
            EXPECT_EQ(writer->wait(10), 0) << "row " << k << ": the writer";
        }
    }
}

TEST(FileContent, WhatCannotBeReadGivesItsReasonAfterThePath) {
    testsupport::temp_dir dir;
    struct row {
        std::string path;
        size_t most;
        const char *reason;
    };
    const row rows[] = {
        {dir.file("missing.png"), imageio::max_file_bytes, "missing (no such file)"},
        {dir.path(), imageio::max_file_bytes, "cannot be read (Is a directory)"},
        {"/dev/zero", size_t(1) << 20, "too large (at most 1 MiB are read)"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        std::string content = "left over", error;
        EXPECT_FALSE(imageio::read_content(rows[k].path, content, error, rows[k].most)) << "row " << k;
        EXPECT_EQ(error, rows[k].path + ": " + rows[k].reason) << "row " << k;
        EXPECT_EQ(content, "") << "row " << k;
    }
}

} // namespace
