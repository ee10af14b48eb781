// SPDX-License-Identifier: MIT
#include "make/new_installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/test_support.h"
#include "platform/build_settings.h"
#include "platform/files.h"

namespace oak::make {
namespace {

namespace fs = std::filesystem;
using db::testing::ScratchDirectory;

// Runs RunNewInstallation against real files in a scratch directory and compares its result, both
// texts and the directory left behind. The fixture builds the defaults and moves into an empty
// "golf", Run collects one call into an Outcome, and Here takes snapshots for the checks that
// nothing changed. Each test calls Run more than once on the same directory, so its steps depend
// on their order.
struct Outcome {
  int result;
  std::string out, err;
};

// Every file of the current directory with its content.
std::map<std::string, std::string> Here() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(".")) {
    // Subdirectories are skipped and not entered.
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
  }
  return files;
}

// A default installation directory beside the installation, "defaults/",
// each file holding its own name.
class NewInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(defaults_);
    fs::create_directory("golf");
    for (std::string_view name : kDefaultInstallationFiles)
      WriteWholeFile((defaults_ / name).string(), std::string(name) + "\r\n");
    // Moving comes last, since "golf" and the paths the tests use are relative.
    fs::current_path("golf");
  }
  Outcome Run() {
    std::ostringstream out, err;
    const int result = RunNewInstallation(fs::absolute(defaults_).string(), out, err);
    return {result, out.str(), err.str()};
  }
  ScratchDirectory scratch_;  // first: the directory the others lie in
  // Made absolute while the fixture is constructed, before SetUp changes directory, so it still
  // names the same place from inside "golf".
  const fs::path defaults_ = fs::absolute("defaults");
};

TEST_F(NewInstallation, CopiesWhatIsMissingKeepsWhatIsThereAndMakesTheDatabaseOnce) {
  WriteWholeFile("Helpline.scn", "\"my own\"\r\n");
  const Outcome first = Run();
  EXPECT_EQ(first.result, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out.find("Helpline.scn"), std::string::npos) << first.out;
  // Only the end is compared, so the test does not depend on the order in which the copied names
  // are listed.
  EXPECT_TRUE(first.out.ends_with(" from " + defaults_.string() + "\nCreate Ended\n")) << first.out;
  for (std::string_view name : kDefaultInstallationFiles) {
    if (name != "Helpline.scn") {
      EXPECT_EQ(ReadWholeFile(std::string(name)), std::string(name) + "\r\n");
    }
  }
  EXPECT_EQ(ReadWholeFile("Helpline.scn"), "\"my own\"\r\n");
  EXPECT_TRUE(FileExists("oakstats.dbi") && FileExists("oakstats.dbd"));

  // Contents are compared as well as names, so a file rewritten with other bytes would show.
  const auto before = Here();
  const Outcome again = Run();
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(again.out, "oakmake: this directory holds an installation already; nothing was changed\n");
  EXPECT_EQ(Here(), before);

  // A file gone since: copied again, the database kept.
  DeleteFile("OakStats.M");
  // One file is missing but the index exists, so the run copies that file and returns before
  // RunOakmake.
  const Outcome mended = Run();
  EXPECT_EQ(mended.result, 0);
  EXPECT_EQ(mended.out, "copied OakStats.M from " + defaults_.string() +
                            "\nthe player database is here already and was kept\n");
}

// Refusals change nothing: half a database, or a default file that the
// data directory lacks.
TEST_F(NewInstallation, RefusesAndChangesNothing) {
  WriteWholeFile("oakstats.dbd", "data");
  Outcome run = Run();
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.err,
            "oakmake: \"oakstats.dbd\" is here without \"oakstats.dbi\"; nothing was copied or created\n");
  // The pair check comes before any copying, so the lone data file stays alone.
  EXPECT_EQ(Here(), (std::map<std::string, std::string>{{"oakstats.dbd", "data"}}));

  DeleteFile("oakstats.dbd");
  fs::remove(defaults_ / "oakstats.scn");
  // The directory is empty again, so this run passes the pair check and fails on the absent
  // default. Defaults listed before it must not appear either, because all are read before the
  // first is written.
  run = Run();
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.err, "oakmake: the default installation files are not in " + defaults_.string() +
                         " (no oakstats.scn); nothing was copied or created\n");
  EXPECT_TRUE(Here().empty());
}

}  // namespace
}  // namespace oak::make
