// export-all's workers and the names of the files it writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "cli/outputnames.h"
#include "cli/parallel.h"
#include "platform/memory.h"
#include "test_util.h"

namespace draftsrt {
namespace {

#ifdef __linux__
// Several workers map their large blocks with small pages, so that one's
// fault does not wait on another's huge page; one worker, and the process
// once they are done, keep the advice.
TEST(Workers, SeveralWorkersMapSmallPages) {
  if (!testing::hugePageAdviceKept()) GTEST_SKIP() << "no transparent huge pages here";
  std::vector<DraftDocument> paths(3, {"p", "draft", "draft.json"});
  for (unsigned jobs : {1u, 3u}) {
    std::atomic<int> advised{0};
    auto exportOne = [&](DraftDecoder&, const DraftDocument&) -> cli::DraftOutcome {
      const std::size_t bytes = platform::pages::granularity();
      void* block = platform::pages::map(bytes);
      if (block != nullptr && testing::mappingFlags(block).find(" hg") != std::string::npos) ++advised;
      platform::pages::unmap(block, bytes);
      return {"", "", {}, true};
    };
    cli::exportInOrder(paths, jobs, exportOne, [](const cli::DraftOutcome&) {});
    EXPECT_EQ(advised.load(), jobs == 1 ? 3 : 0) << jobs;
  }
  void* block = platform::pages::map(platform::pages::granularity());
  ASSERT_NE(block, nullptr);
  EXPECT_NE(testing::mappingFlags(block).find(" hg"), std::string::npos);
  platform::pages::unmap(block, platform::pages::granularity());
}
#endif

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

// Each outcome is settled on the calling thread, in the order of the drafts,
// whatever the number of workers; what settle throws is that draft's failure;
// and however slow an early draft is, no more outcomes wait to be settled
// than twice the workers.
TEST(Workers, OutcomesAreSettledInOrderOnTheCallingThread) {
  std::vector<DraftDocument> paths;
  for (int i = 0; i < 200; ++i) paths.push_back({"p", "draft" + std::to_string(i), "draft.json"});
  for (unsigned jobs : {1u, 4u, 300u}) {
    SCOPED_TRACE(jobs);
    std::atomic<int> waiting{0}, mostWaiting{0};
    std::vector<std::size_t> settled;
    std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    auto exportOne = [&](DraftDecoder&, const DraftDocument& draft) {
      std::size_t i = std::stoul(draft.path.substr(5));
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      int now = ++waiting;
      for (int most = mostWaiting; now > most && !mostWaiting.compare_exchange_weak(most, now);) {
      }
      cli::DraftOutcome outcome;
      outcome.settle = [&, i](cli::DraftOutcome& o) {
        --waiting;
        settled.push_back(i);
        elsewhere |= std::this_thread::get_id() != caller;
        if (i % 50 == 7) throw std::runtime_error("no name for it");
        o.out = std::to_string(i);
        o.written = true;
      };
      return outcome;
    };
    std::vector<std::string> seen;
    std::size_t written = cli::exportInOrder(paths, jobs, exportOne, [&](const cli::DraftOutcome& o) {
      seen.push_back(o.written ? o.out : o.err);
    });
    EXPECT_EQ(written, 196u);
    ASSERT_EQ(settled.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(settled[i], i);
      EXPECT_EQ(seen[i], i % 50 == 7 ? "draftsrt-cli: draft" + std::to_string(i) + ": no name for it\n" : std::to_string(i));
    }
    EXPECT_FALSE(elsewhere);
    EXPECT_LE(mostWaiting, 2 * static_cast<int>(std::min<std::size_t>(jobs, paths.size())));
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

// Every script with letter case folds, including those past the Basic
// Multilingual Plane; only the one-to-one mappings count.
TEST(OutputNames, FoldsEveryScriptsLetterCaseOneToOne) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Ǎ", "ǎ", true},                          // Latin Extended-B
      {"ǅ", "ǆ", true},   {"Ǆ", "ǅ", true},      // a title-case letter with both its others
      {"ς", "σ", true},   {"Σ", "ς", true},      // Greek final sigma
      {"ᏸ", "Ᏸ", true},   {"Ꭰ", "ꭰ", true},      // Cherokee, whose small letters fold to capitals
      {"Ა", "ა", true},                          // Georgian Mtavruli and Mkhedruli
      {"𐐀", "𐐨", true},                          // Deseret
      {"𞤀", "𞤢", true},                          // Adlam
      {"Ｚ", "ｚ", true},                        // fullwidth Latin, the last letter
      {"ẞ", "ß", true},                          // capital sharp s is the small one
      {"K", "k", true},   {"Å", "å", true},      // Kelvin and Ångström signs
      {"ſ", "s", true},   {"ͅ", "ι", true},      // long s, Greek ypogegrammeni
      {"İ", "i", false},  {"İ", "i̇", false},     // Turkish dotted capital I folds only with Turkish rules
      {"ı", "I", false},  {"ı", "i", false},     // nor does the dotless small i
      {"ß", "ss", false}, {"ŉ", "ʼn", false},    // mappings to two letters are not made
      {"ā", "ă", false},  {"ǎ", "ǐ", false},     // the small letters between the capitals stay
      {"Ḁ", "ḁ", true},   {"Ḁ", "ḃ", false},
      {"ꭰ", "ꭱ", false},  {"𐐀", "𐐁", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::foldCase(c.a) == cli::foldCase(c.b), c.same) << c.a << " " << c.b;
  // What does not fold stays byte for byte: letters without case, folded
  // letters, and the code points just past the ends of folding runs.
  for (const char* same : {"视频", "ǎ", "Ꭰ", "𐐨", "ｚ", "ß", "İ", "ı", "\u0130\u0131", "\u024F", "\U0001E943",
                           "\U0001E922", "\U0010FFFF", "bad\xFF\xC3"})
    EXPECT_EQ(cli::foldCase(same), same) << same;
  EXPECT_EQ(cli::foldCase("ǍĀ𐐀ᏸ"), "ǎā𐐨Ᏸ");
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

  std::vector<cli::OutputName> folded = cli::outputNames({"Ǎ", "ǎ", "ς", "Σ", "σ", "ẞ", "ß", "İ", "i"}, ".srt");
  given.clear();
  for (const cli::OutputName& n : folded) given.push_back(n.name);
  EXPECT_EQ(given, (std::vector<std::string>{"Ǎ.srt", "ǎ (2).srt", "ς.srt", "Σ (2).srt", "σ (3).srt", "ẞ.srt",
                                             "ß (2).srt", "İ.srt", "i.srt"}));
  EXPECT_EQ(folded[1].taken, "Ǎ.srt");
}

// A name the system found taken gets the next number no name given before
// has, letter case aside.
TEST(OutputNames, AnotherNameSkipsEveryNameGiven) {
  cli::OutputNamer namer(".txt");
  for (const char* project : {"ı", "i (2)", "I", "ı (3)"}) namer.name(project);
  EXPECT_EQ(namer.another("ı"), "ı (2).txt");
  EXPECT_EQ(namer.another("ı"), "ı (4).txt");
  EXPECT_EQ(namer.another("I"), "I (3).txt");
  EXPECT_EQ(namer.name("ı (4)").name, "ı (4) (2).txt");
}

// Names Windows takes for devices get '_' after the device's name, so that
// export-all never writes to one; every other name stays as it is.
TEST(OutputNames, DeviceNamesGetAnUnderscore) {
  const std::pair<std::string, std::string> cases[] = {
      {"con.srt", "con_.srt"},         {"CON.srt", "CON_.srt"},        {"nul.vtt", "nul_.vtt"},
      {"Aux.txt.srt", "Aux_.txt.srt"}, {"prn .srt", "prn_ .srt"},     {"com1.srt", "com1_.srt"},
      {"LPT9.ass", "LPT9_.ass"},       {"com0.srt", "com0_.srt"},     {"COM\u00B9.srt", "COM\u00B9_.srt"},
      {"lpt\u00B3.lrc", "lpt\u00B3_.lrc"}, {"NUL", "NUL_"},           {"aux", "aux_"},
      // Names that only begin or end like one are files.
      {"console.srt", "console.srt"},  {"com10.srt", "com10.srt"},    {"nul (2).srt", "nul (2).srt"},
      {"xnul.srt", "xnul.srt"},        {"com.srt", "com.srt"},        {"lpt\u00B4.srt", "lpt\u00B4.srt"},
      {" con.srt", " con.srt"},        {"c\u00F3n.srt", "c\u00F3n.srt"}, {"", ""},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(cli::notADevice(name), file) << name;

  std::vector<cli::OutputName> names = cli::outputNames({"con", "CON", "aux.txt", "com1", "nul", "Nul.x", "nul.x"}, ".srt");
  std::vector<std::string> given;
  for (const cli::OutputName& n : names) {
    given.push_back(n.name);
    EXPECT_TRUE(n.device) << n.wanted;
  }
  EXPECT_EQ(given, (std::vector<std::string>{"con_.srt", "CON (2).srt", "aux_.txt.srt", "com1_.srt", "nul_.srt",
                                             "Nul_.x.srt", "nul_.x (2).srt"}));
  EXPECT_EQ(names[1].taken, "con_.srt");
  EXPECT_EQ(names[0].wanted, "con.srt");
  EXPECT_FALSE(cli::outputNames({"vlog"}, ".srt")[0].device);
}

}  // namespace
}  // namespace draftsrt
