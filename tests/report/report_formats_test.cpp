// Every registered report format writes a run, and those that can be read back give it back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/output_paths.h"
#include "report/report_format.h"

namespace brisquel {
namespace {

// Holds four kinds of outcome: a frame count, a failure, a skipped test and a percentage. The
// renderer name mixes tags with an entity that is already escaped, so a format that decodes or
// escapes it wrongly does not give it back unchanged.
std::unique_ptr<ResultsStore> sampleStore() {
    auto store = resultsStoreCreate();
    store->glStrings = {"Vendor", "Renderer <b>&amp;</b>", "OpenGL ES-CM 1.1", "GL_OES_a GL_b"};
    store->eglStrings = {"EGL vendor", "1.5", "EGL_KHR_a"};
    store->glIntegers.fill(8);
    store->glIntegers[3] = -1;
    store->glRangeFirst = {1, 1, -1, 1, 4096};
    store->glRangeSecond = {255, 64, -1, 255, 4096};
    store->configCount = 1;
    store->configs.assign(1, EglConfigRecord{});
    store->configs[0].fill(7);
    store->screenWidth = 480;
    store->screenHeight = 640;
    appendResult(*store, makeResult(100, RESULT_FRAMES_IN_TIME, 0, 0, 10000, 5063));
    appendResult(*store, makeFailedResult(201, ERROR_CONTEXT_LOST));
    appendResult(*store, makeSkippedResult(300));
    appendResult(*store, makeResult(400, RESULT_PERCENT, 0, 0, 5000, 95));
    return store;
}

class ReportFormats : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char folder[] = "/tmp/brisquel-report-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override {
        for (const std::string& file : files_) {
            std::remove(file.c_str());
        }
        // rmdir removes only an empty folder, so files have to be deleted first.
        rmdir(folder_.c_str());
    }
    // Notes the path for TearDown before the file exists. A test that writes into the folder
    // without asking here leaves the folder behind.
    std::string file(const std::string& name) {
        files_.push_back(folder_ + "/" + name);
        return files_.back();
    }

    std::string folder_;
    std::vector<std::string> files_;
};

TEST_F(ReportFormats, EveryFormatWritesARunAndReadsBackWhatItKeeps) {
    // With no formats the loop would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(reportFormats().empty());
    const auto store = sampleStore();
    // The run points at the store without owning it, so the store is declared first and outlives
    // it.
    const FinishedRun run{store.get(), ReportInfo{"1.2.3", "headless"}};
    std::set<std::string> options;
    for (const ReportFormat* format : reportFormats()) {
        SCOPED_TRACE(format->option);
        // insert reports false for a name already in the set.
        EXPECT_TRUE(options.insert(format->option).second) << "option named twice";
        // Compares pointers: the lookup must return the registered object itself.
        EXPECT_EQ(findReportFormat(format->option), format);
        ASSERT_NE(format->write, nullptr);
        const std::string path = file(std::string("run.") + format->option);
        std::string error;
        ASSERT_TRUE(format->write(run, path, error)) << error;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Only the first word of the renderer name is looked for, since a format may escape the
        // markup after it.
        EXPECT_NE(text.str().find("Renderer"), std::string::npos) << "the driver is not named";
        // A null read marks a format that can only be written.
        if (format->read == nullptr) {
            continue;
        }
        SavedRun back;
        ASSERT_TRUE(format->read(path, back, error)) << error;
        EXPECT_EQ(back.info.programVersion, "1.2.3");
        EXPECT_EQ(back.info.windowSystem, "headless");
        EXPECT_EQ(back.store->glStrings, store->glStrings);
        EXPECT_EQ(back.store->screenHeight, 640);
        ASSERT_EQ(back.store->resultCount, store->resultCount);
        for (int i = 0; i < store->resultCount; ++i) {
            EXPECT_EQ(back.store->results[i]->testId, store->results[i]->testId);
            EXPECT_EQ(back.store->results[i]->errorCode, store->results[i]->errorCode);
            EXPECT_EQ(back.store->results[i]->value, store->results[i]->value);
        }
    }
}

TEST_F(ReportFormats, AFormatThatCannotWriteSaysWhyAndAReaderRefusesOtherBytes) {
    const auto store = sampleStore();
    const FinishedRun run{store.get(), ReportInfo{"1.2.3", "headless"}};
    const std::string junk = file("junk");
    // The temporary stream closes at once, so the readers below find the full line.
    std::ofstream(junk) << "not a report of ours\n";
    for (const ReportFormat* format : reportFormats()) {
        SCOPED_TRACE(format->option);
        std::string error;
        EXPECT_FALSE(format->write(run, folder_ + "/no-such-folder/run", error));
        EXPECT_FALSE(error.empty());
        if (format->read != nullptr) {
            SavedRun back;
            // Drops the message of the failed write, which would otherwise satisfy the check after
            // the read.
            error.clear();
            EXPECT_FALSE(format->read(junk, back, error));
            EXPECT_FALSE(error.empty());
        }
    }
}

// "-" sends any format to stdout with the bytes it writes to a file, and leaves no file.
TEST_F(ReportFormats, EveryFormatWritesToStdoutWhatItWritesToAFile) {
    const auto store = sampleStore();
    const FinishedRun run{store.get(), ReportInfo{"1.2.3", "headless"}};
    for (const ReportFormat* format : reportFormats()) {
        SCOPED_TRACE(format->option);
        std::string error;
        const std::string path = file(std::string("file.") + format->option);
        ASSERT_TRUE(writeReport(*format, run, path, error)) << error;
        std::ifstream in(path, std::ios::binary);
        std::stringstream written;
        written << in.rdbuf();

        const std::string captured = file(std::string("stdout.") + format->option);
        // Text still buffered belongs to the real stdout; without this flush it would end up in
        // the captured file.
        std::fflush(stdout);
        // Keeps a second handle on the real stdout, the only way back after dup2 replaces it.
        const int saved = dup(STDOUT_FILENO);
        const int target = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Stands before the swap, so leaving the test here does not lose stdout.
        ASSERT_GE(target, 0);
        dup2(target, STDOUT_FILENO);
        close(target);
        // The result is kept and asserted only after stdout is restored; an ASSERT here could
        // leave the test with output still going to the file.
        const bool ok = writeReport(*format, run, STDOUT_PATH, error);
        // Pushes buffered report bytes into the captured file before the descriptor is switched
        // back.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        ASSERT_TRUE(ok) << error;
        std::ifstream out(captured, std::ios::binary);
        std::stringstream shown;
        shown << out.rdbuf();
        EXPECT_EQ(shown.str(), written.str());
        // A writer that took "-" for a file name would have made such a file in the working
        // folder.
        EXPECT_FALSE(std::filesystem::exists(STDOUT_PATH));
    }
}

// Covers a new name in an existing folder, a name in a missing folder and a file that is already
// there.
TEST_F(ReportFormats, APathIsWritableWhenTheFileOrItsFolderTakesWrites) {
    std::string error;
    EXPECT_TRUE(checkOutputFile("--json", folder_ + "/new.json", error)) << error;
    EXPECT_FALSE(checkOutputFile("--json", folder_ + "/missing/new.json", error));
    const std::string existing = file("existing");
    std::ofstream(existing) << "x";
    EXPECT_TRUE(checkOutputFile("--json", existing, error)) << error;
}

}  // namespace
}  // namespace brisquel
