// A saved report is a file anyone can write. Whatever text it carries (driver strings, the
// program version, a unit, a folder, a member's name in a refusal), `compare`, `report` and
// `send` print it without control characters, so a report cannot drive the user's terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "program_test.h"
#include "support/control_characters.h"

namespace brisquel {
namespace {

using testing::brisquelPath;
using testing::controlCharactersIn;
using testing::CRAFTED_CONTROLS;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::readText;
using testing::runProcess;

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class CraftedText : public testing::ProgramTest {};

TEST_F(CraftedText, ReportTextsReachTheTerminalWithoutControlCharacters) {
    const std::filesystem::path base = folder_ / "base.json";
    const ProcessResult saved = runProcess(
        {brisquelPath(), "run", "--tests", "901", "--window", "headless", "--json", base.string()},
        options_);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const nlohmann::json original = nlohmann::json::parse(readText(base));

    for (const auto& crafted : CRAFTED_CONTROLS) {
        SCOPED_TRACE(crafted.name);
        // The marker on both sides shows that the text itself is still printed.
        const std::string text = std::string("evil<") + crafted.bytes + ">text";

        nlohmann::json changed = original;
        changed["gl"]["strings"]["GL_RENDERER"] = text;
        changed["program"]["version"] = text;
        changed["screenshots"] = "shots-" + text;
        for (nlohmann::json& result : changed["results"]) {
            result["measure"]["unit"] = text;
        }
        const std::filesystem::path craftedReport = folder_ / "crafted.json";
        writeText(craftedReport, changed.dump(1));

        nlohmann::json refused = original;
        refused["options"][text] = 1;  // not a text: the reader's refusal names the member
        const std::filesystem::path refusedReport = folder_ / "refused.json";
        writeText(refusedReport, refused.dump(1));

        const std::string html = (folder_ / "page.html").string();
        const std::string closedServer = "http://127.0.0.1:9/glupload.jsp";
        struct View {
            std::string name;
            std::vector<std::string> argv;
            int status;
            std::string shown;  // where the crafted text shows up: "out" or "err"
        };
        const View views[] = {
            {"compare",
             {brisquelPath(), "compare", base.string(), craftedReport.string()},
             0,
             "out"},
            {"compare refusing",
             {brisquelPath(), "compare", base.string(), refusedReport.string()},
             1,
             "err"},
            {"report", {brisquelPath(), "report", craftedReport.string(), "-o", html}, 0, "err"},
            {"report refusing",
             {brisquelPath(), "report", refusedReport.string(), "-o", html},
             1,
             "err"},
            {"send refusing",
             {brisquelPath(), "send", refusedReport.string(), "--server", closedServer, "--user",
              "tester", "--device-name", "board", "--password-file", "/dev/null"},
             1,
             "err"},
        };
        for (const View& view : views) {
            SCOPED_TRACE(view.name);
            const ProcessResult shown = runProcess(view.argv, options_);
            EXPECT_EQ(shown.status, view.status) << shown.err;
            EXPECT_EQ(controlCharactersIn(shown.out), "") << shown.out;
            EXPECT_EQ(controlCharactersIn(shown.err), "") << shown.err;
            const std::string& where = view.shown == "out" ? shown.out : shown.err;
            EXPECT_NE(where.find("evil<"), std::string::npos) << where;
            EXPECT_NE(where.find(">text"), std::string::npos) << where;
        }
    }
}

}  // namespace
}  // namespace brisquel
