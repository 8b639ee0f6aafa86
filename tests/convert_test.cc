// The conversion behind --convert: the companion's own reader of OpenCC's
// configurations (the one the Windows program uses) against OpenCC's.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "cli/convert.h"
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

}  // namespace
}  // namespace draftsrt
