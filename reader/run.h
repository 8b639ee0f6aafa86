// The draft reader: finds the editor's draft documents under the drafts roots
// and turns each into a subtitle map with the document decoder
// (reader/decoder.h).
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "reader/decoder.h"
#include "reader/ordered_map.h"
#include "reader/roots.h"
#include "reader/timeline.h"

namespace draftsrt {

// One draft under the drafts root: its project folder's name, the path of
// the draft document chosen in that folder, and that document's path inside
// the folder ("draft_content.json", "Timelines/<id>/draft_info.json" with the
// system's separator).
struct DraftDocument {
  std::string project;
  std::string path;
  std::string document;
  friend bool operator==(const DraftDocument&, const DraftDocument&) = default;
};

// A draft that a fetch could not read, with the error that stopped it
// (platform::FileError, DraftError or another std::exception).
struct UnreadDraft {
  DraftDocument draft;
  std::exception_ptr error;
};

// What a fetch read: one subtitle map per draft that could be read, in the
// drafts' order, beside the draft it came from and that draft's canvas
// (DraftDecoder::canvas, for an ASS file), and every draft that could not,
// in the same order.
struct SrtReading {
  SrtDicts srtDicts;
  std::vector<DraftDocument> read;
  std::vector<UnreadDraft> unread;
  std::vector<std::optional<Canvas>> canvases;
};

// A drafts root that is a folder but cannot be listed, while another root
// can: its drafts are not read, the others' are. what() names the edition
// whose root it is ("<root>: cannot list the CapCut drafts folder: <the
// system's reason>") where the reader knows it, and otherwise reads as the
// listing's own error; path() is the root, code() the system's error.
class DraftsRootError : public platform::FileError {
 public:
  DraftsRootError(const platform::FileError& cause, std::optional<roots::Edition> edition);
  std::optional<roots::Edition> edition() const noexcept { return edition_; }

 private:
  std::optional<roots::Edition> edition_;
};

// What a look through the drafts roots found: the drafts, and the roots and
// project folders that could not be looked into (a root or a project folder
// that cannot be listed, a name from the system that does not convert to
// UTF-8 text), each with its error (platform::FileError; DraftsRootError for
// a root). Both come in the roots' order and, within a root, in the order
// its listing yields them. An unread root's draft has the root's path and no
// project's name; an unread project folder's draft has its project's name
// and the folder's path; for a name that does not convert, the part that
// does (as the error shows it) and the root's path. None has a document.
struct DraftListing {
  std::vector<DraftDocument> drafts;
  std::vector<UnreadDraft> unread;
};

class Run {
 public:
  // Settles the drafts roots from the environment, the Chinese edition's
  // first, then the international edition's. Each is the folder that the
  // edition's settings file names (LOCALAPPDATA\JianyingPro\User
  // Data\Config\globalSetting, LOCALAPPDATA\CapCut\User
  // Data\Config\globalSetting: their currentCustomDraftPath) when that folder
  // exists, else the edition's own folder under LOCALAPPDATA (JianyingPro\User
  // Data\Projects\com.lveditor.draft, CapCut\User
  // Data\Projects\com.lveditor.draft). Outside Windows, where the editor
  // runs under Wine, LOCALAPPDATA is the Wine prefix's when the variable is
  // unset, and a settings file's Windows path is looked up through that
  // prefix. Throws std::runtime_error naming what is missing. The roots'
  // existence is not checked here: findDrafts reads those that exist when
  // it is called.
  Run();
  // A reader of the drafts under root.
  explicit Run(std::string root);
  // A reader of the drafts under root whose draft documents are named
  // documentName, and nothing else.
  Run(std::string root, std::string documentName);
  // A reader of the drafts under roots (at least one; the first is PATH)
  // whose draft documents are named documentName, and nothing else.
  Run(std::vector<std::string> roots, std::string documentName);
  // The same for roots whose editions are known, such as those that
  // roots::editionRoots() settles: a root that cannot be listed is then named
  // by its edition.
  Run(const std::vector<roots::DraftsRoot>& roots, std::string documentName);

  // The Chinese edition's drafts root settled from the environment, as Run()
  // settles it.
  static std::string defaultRoot();
  // Both editions' drafts roots, as Run() settles them, the Chinese
  // edition's first.
  static std::vector<std::string> defaultRoots();

  // The file name of a draft document inside a project folder.
  const std::string SRTNAME;
  // The drafts root that messages name when no root can be read: the
  // Chinese edition's, or the one root given.
  const std::string PATH;
  // Every drafts root, in the order their drafts are listed; PATH first.
  const std::vector<std::string> ROOTS;

 private:
  Run(std::vector<std::string> roots, std::string documentName, bool onlySrtName);
  Run(const std::vector<roots::DraftsRoot>& roots, std::string documentName, bool onlySrtName);
  // Whether SRTNAME is the only candidate.
  bool onlySrtName_ = false;
  // The edition of each root of ROOTS, where it is known.
  std::vector<std::optional<roots::Edition>> editions_;

 public:

  // The draft document paths under the roots, one per project folder that
  // holds a draft document, as findDrafts lists them. Throws
  // platform::FileError when no root can be listed, and for the first root
  // or project folder that cannot be looked into.
  std::vector<std::string> getJsonPath() const;
  // The drafts under every root in ROOTS that is a folder, in ROOTS' order,
  // and within a root in the order its listing yields them: one per project
  // folder (each folder directly under the root) that holds a draft
  // document. The document of a folder is the first of the candidates that
  // exist and hold JSON text, else the first that exists: SRTNAME
  // ("draft.json"); the main timeline's Timelines/<id>/draft_info.json, then
  // draft_content.json; draft_content.json; draft_info.json. A reader made
  // with a document name has that name as its only candidate. A project
  // folder that cannot be listed, or a name in a root that does not convert,
  // is set aside among unread and the others are still listed; so is a root
  // that is a folder but cannot be listed, as one DraftsRootError, while
  // another root can be. When no root is a folder, PATH is listed, and its
  // failure thrown. Throws platform::FileError when no root can be listed:
  // the first root's error, a DraftsRootError where its edition is known.
  DraftListing findDrafts() const;

  // One subtitle map per path, in path order; no list at all for no paths.
  // Stops at the first draft that fails, with that draft's error.
  std::optional<SrtDicts> createSrt(const std::vector<std::string>& paths) const;

  // Reads every draft it can: a draft that fails is set aside with its error
  // and the others are still read.
  SrtReading readSrt(const std::vector<DraftDocument>& drafts) const;

  // The subtitle map of one draft document: one entry per subtitle, ordered
  // by the milliseconds of its start and then of its end, subtitles of equal
  // time lines joined into one entry. Throws platform::FileError or DraftError.
  static SrtDict decodeJson(const std::string& path, TextForm form = TextForm::Visible,
                            TextSet texts = TextSet::Captions);

  // The time line of one time range. Throws std::range_error.
  static std::string strfTime(const TimeRange& times);
};

}  // namespace draftsrt
