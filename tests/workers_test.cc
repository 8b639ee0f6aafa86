// export-all's workers and the names of the files it writes.
#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>
#include <vector>

#include "cli/outputnames.h"
#include "cli/parallel.h"

namespace draftsrt {
namespace {

// Whatever a draft's export throws, on any number of workers, is that
// draft's failure: every outcome is reported, in order.
TEST(Workers, AnythingAnExportThrowsIsThatDraftsFailure) {
  std::vector<DraftDocument> paths;
  for (int i = 0; i < 30; ++i) paths.push_back({"p", "draft" + std::to_string(i), "draft.json"});
  auto exportOne = [](DraftDecoder&, const DraftDocument& draft) -> cli::DraftOutcome {
    const std::string& path = draft.path;
    int i = std::stoi(path.substr(5));
    if (i % 3 == 1) throw std::bad_alloc();
    if (i % 3 == 2) throw 42;
    return {"wrote " + path + "\n", "", {}, true};
  };
  for (unsigned jobs : {1u, 4u, 300u}) {
    SCOPED_TRACE(jobs);
    std::vector<cli::DraftOutcome> seen;
    std::size_t written = cli::exportInOrder(paths, jobs, exportOne, [&](const cli::DraftOutcome& o) { seen.push_back(o); });
    EXPECT_EQ(written, 10u);
    ASSERT_EQ(seen.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const char* expected[] = {"", "draftsrt-cli: draft%: not enough memory\n", "draftsrt-cli: draft%: failed for an unknown reason\n"};
      std::string err = expected[i % 3];
      if (!err.empty()) err.replace(err.find('%'), 1, std::to_string(i));
      EXPECT_EQ(seen[i].written, i % 3 == 0) << i;
      EXPECT_EQ(seen[i].err, err) << i;
      EXPECT_EQ(seen[i].out, i % 3 == 0 ? "wrote " + paths[i].path + "\n" : "") << i;
    }
  }
}

TEST(OutputNames, CaseFoldsAsFileSystemsThatIgnoreIt) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Vlog", "vLOG", true},       {"ÄÖÜ", "äöü", true},       {"Ÿ", "ÿ", true},       {"ĀĹŽ", "āĺž", true},
      {"ΣΟΦΊΑ", "σοφία", true},     {"Σ", "ς", true},           {"ПРИВЕТ Ё", "привет ё", true},
      {"ＡＢＣ", "ａｂｃ", true},   {"视频", "视频", true},     {"a×", "a÷", false},     {"ß", "ss", false},
      {"bad\xFF", "BAD\xFF", true}, {"bad\xFF", "bad\xFE", false}, {"A", "Ａ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::foldCase(c.a) == cli::foldCase(c.b), c.same) << c.a << " " << c.b;
}

TEST(OutputNames, LaterNamesThatClashGetANumber) {
  std::vector<cli::OutputName> names = cli::outputNames({"Vlog", "vlog", "a", "VLOG", "vlog (2)", "A (2)"}, ".srt");
  std::vector<std::string> given, taken;
  for (const cli::OutputName& n : names) {
    given.push_back(n.name);
    taken.push_back(n.taken);
  }
  EXPECT_EQ(given, (std::vector<std::string>{"Vlog.srt", "vlog (2).srt", "a.srt", "VLOG (3).srt", "vlog (2) (2).srt", "A (2).srt"}));
  EXPECT_EQ(taken, (std::vector<std::string>{"", "Vlog.srt", "", "Vlog.srt", "vlog (2).srt", ""}));
  EXPECT_EQ(names[1].wanted, "vlog.srt");
}

}  // namespace
}  // namespace draftsrt
