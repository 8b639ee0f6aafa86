// A fetch's reading of every draft it can: the maps of the drafts read, the
// others set aside with their errors, both in the drafts' order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/run.h"
#include "test_util.h"

namespace draftsrt {
namespace {

using testing::TempDir;
using testing::writeFile;

const std::string kOneSubtitle =
    R"({"materials":{"texts":[{"id":"A","content":"一"}]},"tracks":[{"segments":[]},{"segments":[
       {"material_id":"A","target_timerange":{"start":0,"duration":1000000}}]}]})";

TEST(ReadSrt, ReadsEveryDraftItCanAndSetsTheOthersAside) {
  TempDir root;
  writeFile(root / "good 1/draft.json", kOneSubtitle);
  writeFile(root / "broken/draft.json", "{\"materials\":");
  writeFile(root / "good 2/draft.json", R"({"materials":{"texts":[]},"tracks":[]})");
  std::vector<DraftDocument> drafts = {
      {"good 1", root / "good 1/draft.json"},
      {"broken", root / "broken/draft.json"},
      {"gone", root / "gone/draft.json"},  // removed after the listing
      {"good 2", root / "good 2/draft.json"},
  };
  draftsrt::Run run(testing::u8(root.path()));
  SrtReading reading = run.readSrt(drafts);

  ASSERT_EQ(reading.srtDicts.size(), 2u);
  EXPECT_EQ(reading.srtDicts[0].size(), 1u);
  EXPECT_EQ(reading.srtDicts[0], draftsrt::Run::decodeJson(drafts[0].path));
  EXPECT_TRUE(reading.srtDicts[1].empty());
  EXPECT_EQ(reading.read, (std::vector<DraftDocument>{drafts[0], drafts[3]}));

  ASSERT_EQ(reading.unread.size(), 2u);
  EXPECT_EQ(reading.unread[0].draft, drafts[1]);
  try {
    std::rethrow_exception(reading.unread[0].error);
  } catch (const DraftError& e) {
    EXPECT_EQ(e.kind(), DraftError::Kind::Parse);
    EXPECT_EQ(e.file(), drafts[1].path);
  } catch (...) {
    ADD_FAILURE() << "not a DraftError";
  }
  EXPECT_EQ(reading.unread[1].draft, drafts[2]);
  try {
    std::rethrow_exception(reading.unread[1].error);
  } catch (const platform::FileError& e) {
    EXPECT_EQ(e.path(), drafts[2].path);
    EXPECT_TRUE(platform::isNotFound(e.code())) << e.what();
  } catch (...) {
    ADD_FAILURE() << "not a FileError";
  }

  // Nothing to read, nothing read.
  SrtReading none = run.readSrt({});
  EXPECT_TRUE(none.srtDicts.empty() && none.read.empty() && none.unread.empty());
}

// Each map read comes with its draft's canvas, for the ASS file.
TEST(ReadSrt, EachMapWithItsCanvas) {
  TempDir root;
  writeFile(root / "vertical/draft.json", R"({"canvas_config":{"width":1080,"height":1920},)" + kOneSubtitle.substr(1));
  writeFile(root / "broken/draft.json", R"({"canvas_config":{"width":1280,"height":720}})");
  writeFile(root / "none/draft.json", kOneSubtitle);
  std::vector<DraftDocument> drafts = {
      {"vertical", root / "vertical/draft.json"},
      {"broken", root / "broken/draft.json"},
      {"none", root / "none/draft.json"},
  };
  SrtReading reading = draftsrt::Run(testing::u8(root.path())).readSrt(drafts);
  EXPECT_EQ(reading.read, (std::vector<DraftDocument>{drafts[0], drafts[2]}));
  EXPECT_EQ(reading.canvases, (std::vector<std::optional<Canvas>>{Canvas{1080, 1920}, std::nullopt}));
}

// A document that begins with a byte-order mark holds JSON text when the
// project's document is chosen, and reads as one: it is not passed over for
// the next candidate, nor left unread.
TEST(ReadSrt, ADocumentWithAByteOrderMarkIsChosenAndRead) {
  TempDir root;
  writeFile(root / "P/draft_content.json", "\xEF\xBB\xBF" + kOneSubtitle);
  writeFile(root / "P/draft_info.json", R"({"materials":{"texts":[]},"tracks":[]})");
  draftsrt::Run run(testing::u8(root.path()));
  std::vector<DraftDocument> drafts = run.findDrafts().drafts;
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0].document, "draft_content.json");
  SrtReading reading = run.readSrt(drafts);
  EXPECT_TRUE(reading.unread.empty());
  ASSERT_EQ(reading.srtDicts.size(), 1u);
  EXPECT_EQ(reading.srtDicts[0], (SrtDict{{"00:00:00,000 --> 00:00:01,000", "一"}}));
}

}  // namespace
}  // namespace draftsrt
