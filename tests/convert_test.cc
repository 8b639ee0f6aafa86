// The conversion behind --convert: the companion's own reader of OpenCC's
// configurations (the one the Windows program uses) against OpenCC's, and
// the dictionaries read from memory (the single-file program's) against
// OpenCC's reader of the same files.
#include <gtest/gtest.h>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "cli/convert.h"
#include "cli/ocd2.h"
#include "test_util.h"

namespace draftsrt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

const fs::path kSystemData = "/usr/share/opencc";

// Phrases each conversion's dictionaries treat apart from their characters.
const std::string kTexts[] = {"头发和鼠标的软件", "頭髮與滑鼠的軟體", "裏面着急", "裡面著急", "乾燥的幹部", "一只猫\n打印机",
                              ""};

TEST(ChineseConverter, OwnConfigurationReaderAgreesWithOpenccs) {
  for (std::string_view name : cli::kConversions) {
    SCOPED_TRACE(name);
    cli::ChineseConverter system{std::string(name)};
    cli::ChineseConverter own =
        cli::ChineseConverter::fromConfiguration(std::string(name), (kSystemData / (std::string(name) + ".json")).string());
    for (const std::string& text : kTexts) EXPECT_EQ(own.convert(text), system.convert(text)) << text;
  }
  EXPECT_EQ(cli::ChineseConverter("s2twp").convert("头发和鼠标的软件"), "頭髮和滑鼠的軟體");
}

TEST(ChineseConverter, KeepsBytesOpenccCannotTake) {
  cli::ChineseConverter converter("s2twp");
  using namespace std::string_literals;
  EXPECT_EQ(converter.convert("头发\xff鼠标"s), "頭髮\xff滑鼠"s);
  EXPECT_EQ(converter.convert("鼠标\0软件"s), "滑鼠\0軟體"s);
  EXPECT_EQ(converter.convert("\xe5\xa4"s), "\xe5\xa4"s);  // a sequence cut short
}

TEST(ChineseConverter, TimeLinesAndOrderKept) {
  SrtDict subtitles;
  subtitles.assign("00:00:02,000 --> 00:00:03,000", "鼠标");
  subtitles.assign("00:00:00,000 --> 00:00:01,000", "头发\n软件");
  SrtDict converted = cli::ChineseConverter("s2twp").convertAll(subtitles);
  SrtDict expected;
  expected.assign("00:00:02,000 --> 00:00:03,000", "滑鼠");
  expected.assign("00:00:00,000 --> 00:00:01,000", "頭髮\n軟體");
  EXPECT_EQ(converted, expected);
}

// Each fault in a configuration names the file and what is wrong with it.
TEST(ChineseConverter, ConfigurationFaultsNameTheFile) {
  TempDir dir;
  const std::string dictionary = R"({"type":"ocd2","file":"STCharacters.ocd2"})";
  struct Case {
    const char* what;
    std::string json;
    std::string message;  // what the error ends with
  };
  const Case cases[] = {
      {"not JSON", "{", ": not JSON: "},
      {"no segmentation", R"({"conversion_chain":[]})", ": the configuration has no member \"segmentation\""},
      {"unknown segmentation", R"({"segmentation":{"type":"words","dict":)" + dictionary + R"(},"conversion_chain":[]})",
       ": segmentation: only the type \"mmseg\" is known"},
      {"text dictionary",
       R"({"segmentation":{"type":"mmseg","dict":{"type":"text","file":"a.txt"}},"conversion_chain":[]})",
       ": the dictionary type \"text\" is not known (ocd2 and group are)"},
      {"chain not an array", R"({"segmentation":{"type":"mmseg","dict":)" + dictionary + R"(},"conversion_chain":{}})",
       ": conversion_chain is not an array"},
      {"missing dictionary", R"({"segmentation":{"type":"mmseg","dict":)" + dictionary + R"(},"conversion_chain":[]})",
       (dir / "STCharacters.ocd2") + ": cannot open the dictionary: No such file or directory"},
      {"not a dictionary",
       R"({"segmentation":{"type":"mmseg","dict":{"type":"ocd2","file":"bad.json"}},"conversion_chain":[]})",
       (dir / "bad.json") + ": not a dictionary OpenCC reads: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.path() / "bad.json", c.json);
    try {
      cli::ChineseConverter::fromConfiguration("s2t", dir / "bad.json");
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      std::string message = e.what();
      EXPECT_EQ(message.rfind("the conversion s2t: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
  try {
    cli::ChineseConverter::fromConfiguration("s2t", dir / "missing.json");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "the conversion s2t: " + (dir / "missing.json") + ": cannot read the file: it is missing, unreadable or too large");
  }
}

// OpenCC's files as a program carries them: by name, from memory. Counts
// what is asked for.
struct MemoryFiles {
  std::map<std::string, std::string> files;
  std::shared_ptr<int> asked = std::make_shared<int>(0);

  static MemoryFiles system() {
    MemoryFiles carried;
    for (const auto& entry : fs::directory_iterator(kSystemData))
      carried.files[entry.path().filename().string()] = testing::readFile(entry.path());
    return carried;
  }
  cli::ConversionFiles function() const {
    return [files = files, asked = asked](const std::string& name) -> std::optional<std::string> {
      ++*asked;
      auto found = files.find(name);
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
  }
};

// Every dictionary of the system's OpenCC, read from memory, holds what
// OpenCC's own reader of the file holds: the same entries in the same order
// and the same longest key, and it finds the same entries.
TEST(Ocd2Dict, HoldsWhatOpenccsReaderHolds) {
  int dictionaries = 0;
  for (const auto& entry : fs::directory_iterator(kSystemData)) {
    if (entry.path().extension() != ".ocd2") continue;
    SCOPED_TRACE(entry.path().string());
    ++dictionaries;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(entry.path().c_str(), "rb"), std::fclose);
    ASSERT_TRUE(file);
    opencc::MarisaDictPtr theirs = opencc::MarisaDict::NewFromFile(file.get());
    std::shared_ptr<cli::Ocd2Dict> ours = cli::Ocd2Dict::fromBytes(testing::readFile(entry.path()));
    EXPECT_EQ(ours->KeyMaxLength(), theirs->KeyMaxLength());
    const opencc::Lexicon& a = *ours->GetLexicon();
    const opencc::Lexicon& b = *theirs->GetLexicon();
    ASSERT_EQ(a.Length(), b.Length());
    for (std::size_t i = 0; i < a.Length(); ++i) {
      ASSERT_EQ(a.At(i)->Key(), b.At(i)->Key()) << i;
      ASSERT_EQ(a.At(i)->Values(), b.At(i)->Values()) << a.At(i)->Key();
    }
    // Lookups: a key, a key with more after it, a key cut short, nothing.
    for (std::size_t i = 0; i < a.Length(); i += 97) {
      const std::string key = a.At(i)->Key();
      for (const std::string& word : {key, key + "之后还有字", key.substr(0, key.size() - 1), std::string()}) {
        auto ourMatch = ours->Match(word.data(), word.size());
        auto theirMatch = theirs->Match(word.data(), word.size());
        ASSERT_EQ(ourMatch.IsNull(), theirMatch.IsNull()) << word;
        if (!ourMatch.IsNull()) {
          EXPECT_EQ(ourMatch.Get()->Key(), theirMatch.Get()->Key());
        }
        auto ourPrefix = ours->MatchPrefix(word.data(), word.size());
        auto theirPrefix = theirs->MatchPrefix(word.data(), word.size());
        ASSERT_EQ(ourPrefix.IsNull(), theirPrefix.IsNull()) << word;
        if (!ourPrefix.IsNull()) {
          EXPECT_EQ(ourPrefix.Get()->Key(), theirPrefix.Get()->Key());
        }
        auto ourAll = ours->MatchAllPrefixes(word.data(), word.size());
        auto theirAll = theirs->MatchAllPrefixes(word.data(), word.size());
        ASSERT_EQ(ourAll.size(), theirAll.size()) << word;
        for (std::size_t j = 0; j < ourAll.size(); ++j) EXPECT_EQ(ourAll[j]->Key(), theirAll[j]->Key());
      }
    }
  }
  EXPECT_GE(dictionaries, 12);
}

TEST(ChineseConverter, FromMemoryAgreesWithOpenccs) {
  MemoryFiles carried = MemoryFiles::system();
  for (std::string_view name : cli::kConversions) {
    SCOPED_TRACE(name);
    cli::ChineseConverter system{std::string(name)};
    cli::ChineseConverter own = cli::ChineseConverter::fromFiles(std::string(name), carried.function());
    for (const std::string& text : kTexts) EXPECT_EQ(own.convert(text), system.convert(text)) << text;
  }
}

// A program that carries OpenCC's files: converters made by name load from
// them alone, until they are handed back to the folders.
TEST(ChineseConverter, CarriedFilesServeConvertersByName) {
  MemoryFiles carried;
  // "s2t" here is Traditional to Simplified, so that the result shows where
  // the configuration came from.
  carried.files["s2t.json"] = testing::readFile(kSystemData / "t2s.json");
  for (const char* dict : {"TSPhrases.ocd2", "TSCharacters.ocd2"})
    carried.files[dict] = testing::readFile(kSystemData / dict);
  cli::ChineseConverter::carryFiles(carried.function());
  struct Reset {
    ~Reset() { cli::ChineseConverter::carryFiles({}); }
  } reset;
  EXPECT_EQ(cli::ChineseConverter("s2t").convert("頭髮與滑鼠"), "头发与滑鼠");
  EXPECT_EQ(*carried.asked, 4);  // the configuration, then each dictionary of it once per mention
  try {
    cli::ChineseConverter("s2twp");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "the conversion s2twp: the program's own s2twp.json: the program does not carry this file");
  }
  cli::ChineseConverter::carryFiles({});
  EXPECT_EQ(cli::ChineseConverter("s2t").convert("头发"), "頭髮");
}

// Carried files that are not what they should be: each error names the
// conversion, the file and what is wrong.
TEST(ChineseConverter, CarriedFaultsNameTheFile) {
  const std::string dictionary = testing::readFile(kSystemData / "TSCharacters.ocd2");
  const std::string configuration =
      R"({"segmentation":{"type":"mmseg","dict":{"type":"ocd2","file":"D.ocd2"}},"conversion_chain":[]})";
  // The number of keys that starts the values, right after the trie,
  // replaced by count.
  auto withCount = [&](std::uint32_t count) {
    std::istringstream trieBytes(dictionary.substr(19));
    marisa::Trie trie;
    marisa::read(trieBytes, &trie);
    std::string bytes = dictionary;
    for (int i = 0; i < 4; ++i) bytes[19 + trieBytes.tellg() + i] = static_cast<char>(count >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string message;
  };
  const std::string prefix = "the conversion t2s: the program's own ";
  const Case cases[] = {
      {"no configuration", {}, prefix + "t2s.json: the program does not carry this file"},
      {"not JSON", {{"t2s.json", "{"}}, prefix + "t2s.json: not JSON: "},
      {"no dictionary", {{"t2s.json", configuration}}, prefix + "D.ocd2: the program does not carry this dictionary"},
      {"not a dictionary",
       {{"t2s.json", configuration}, {"D.ocd2", "OPENCC_TEXT"}},
       prefix + "D.ocd2: not an OpenCC dictionary (no OPENCC_MARISA_0.2.5 header)"},
      {"trie cut short",
       {{"t2s.json", configuration}, {"D.ocd2", dictionary.substr(0, 100)}},
       prefix + "D.ocd2: the dictionary's trie cannot be read"},
      {"values cut short",
       {{"t2s.json", configuration}, {"D.ocd2", dictionary.substr(0, dictionary.size() - 3)}},
       prefix + "D.ocd2: the dictionary's values end early"},
      {"values for other keys",
       {{"t2s.json", configuration}, {"D.ocd2", withCount(7)}},
       prefix + "D.ocd2: the dictionary has 7 values for "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFiles carried;
    carried.files = c.files;
    try {
      cli::ChineseConverter::fromFiles("t2s", carried.function());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace draftsrt
