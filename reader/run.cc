// Run: finds the drafts under the drafts roots (reader/roots.h settles them
// from the environment, reader/discovery.h picks each project folder's
// document) and reads them with one DraftDecoder (reader/decoder.h).
#include "reader/run.h"

#include <algorithm>
#include <stdexcept>

#include "platform/platform.h"
#include "reader/discovery.h"
#include "reader/pathjoin.h"
#include "reader/roots.h"

namespace draftsrt {

namespace {

std::string joinNative(std::string_view left, std::string_view right) {
  return joinPath(left, right, platform::kPathSeparator);
}

// What could not be done with a root, named by its edition where it is known.
std::string rootAction(std::optional<roots::Edition> edition) {
  if (!edition) return "cannot list folder";
  return *edition == roots::Edition::International ? "cannot list the CapCut drafts folder"
                                                   : "cannot list the JianyingPro drafts folder";
}

platform::FileError namedRootError(const platform::FileError& cause, std::optional<roots::Edition> edition) {
  if (cause.reason() == platform::FileError::Reason::System)
    return platform::FileError(cause.path(), rootAction(edition), cause.code());
  // Not the system's refusal: what the listing said, after its path.
  std::string_view said = cause.what();
  said.remove_prefix(std::min(said.size(), cause.path().size() + 2));
  return platform::FileError(cause.path(), rootAction(edition), cause.reason(), said);
}

std::vector<std::string> pathsOf(const std::vector<roots::DraftsRoot>& roots) {
  std::vector<std::string> paths;
  for (const roots::DraftsRoot& root : roots) paths.push_back(root.path);
  return paths;
}

}  // namespace

DraftsRootError::DraftsRootError(const platform::FileError& cause, std::optional<roots::Edition> edition)
    : platform::FileError(edition ? namedRootError(cause, edition) : cause), edition_(edition) {}

Run::Run() : Run(roots::editionRoots(), "draft.json", false) {}

Run::Run(std::string root) : SRTNAME("draft.json"), PATH(root), ROOTS{std::move(root)}, editions_(1) {}

Run::Run(std::string root, std::string documentName)
    : SRTNAME(std::move(documentName)), PATH(root), ROOTS{std::move(root)}, onlySrtName_(true), editions_(1) {}

Run::Run(std::vector<std::string> roots, std::string documentName) : Run(std::move(roots), std::move(documentName), true) {}

Run::Run(const std::vector<roots::DraftsRoot>& roots, std::string documentName)
    : Run(roots, std::move(documentName), true) {}

Run::Run(const std::vector<roots::DraftsRoot>& roots, std::string documentName, bool onlySrtName)
    : Run(pathsOf(roots), std::move(documentName), onlySrtName) {
  for (std::size_t i = 0; i < roots.size(); ++i) editions_[i] = roots[i].edition;
}

Run::Run(std::vector<std::string> roots, std::string documentName, bool onlySrtName)
    : SRTNAME(std::move(documentName)),
      PATH(roots.empty() ? std::string() : roots.front()),
      ROOTS(std::move(roots)),
      onlySrtName_(onlySrtName),
      editions_(ROOTS.size()) {
  if (ROOTS.empty()) throw std::invalid_argument("a drafts reader needs at least one drafts root");
}

std::string Run::defaultRoot() { return roots::environmentRoots().front(); }

std::vector<std::string> Run::defaultRoots() { return roots::environmentRoots(); }

std::vector<std::string> Run::getJsonPath() const {
  DraftListing listing = findDrafts();
  if (!listing.unread.empty()) std::rethrow_exception(listing.unread.front().error);
  std::vector<std::string> jsonpaths;
  for (DraftDocument& draft : listing.drafts) jsonpaths.push_back(std::move(draft.path));
  return jsonpaths;
}

namespace {

// The part of a message about a name that does not convert that shows the
// name: what stands in ("...") in it, else the whole message.
std::string shownName(const std::string& message) {
  std::size_t open = message.find("(\"");
  std::size_t close = open == std::string::npos ? open : message.find("\")", open + 2);
  if (close == std::string::npos) return message;
  return message.substr(open + 2, close - open - 2);
}

}  // namespace

DraftListing Run::findDrafts() const {
  // Each root that is a folder, listed: its names, or why it cannot be.
  struct Root {
    const std::string& path;
    std::optional<roots::Edition> edition;
    std::vector<std::string> names, unconvertible;
    std::optional<platform::FileError> failure;
  };
  std::vector<Root> roots;
  bool anyListed = false;
  for (std::size_t i = 0; i < ROOTS.size(); ++i) {
    if (!platform::isDir(ROOTS[i])) continue;
    Root& root = roots.emplace_back(Root{ROOTS[i], editions_[i], {}, {}, std::nullopt});
    try {
      root.names = platform::listDir(root.path, &root.unconvertible);
      anyListed = true;
    } catch (const platform::FileError& e) {
      root.failure = e;
    }
  }
  if (roots.empty()) {
    // With no root to read, the first one's own error says why.
    Root& root = roots.emplace_back(Root{PATH, std::nullopt, {}, {}, std::nullopt});
    root.names = platform::listDir(PATH, &root.unconvertible);
  } else if (!anyListed) {
    const Root& first = roots.front();
    if (first.edition) throw DraftsRootError(*first.failure, first.edition);
    throw *first.failure;
  }

  DraftListing listing;
  for (Root& listed : roots) {
    const std::string& root = listed.path;
    if (listed.failure) {
      listing.unread.push_back(UnreadDraft{DraftDocument{"", root, ""},
                                           std::make_exception_ptr(DraftsRootError(*listed.failure, listed.edition))});
      continue;
    }
    std::vector<std::string>& unconvertible = listed.unconvertible;
    std::vector<std::string>& names = listed.names;
    for (const std::string& message : unconvertible) {
      listing.unread.push_back(
          UnreadDraft{DraftDocument{shownName(message), root, ""},
                      std::make_exception_ptr(platform::FileError(root, "cannot read a project folder's name",
                                                                  platform::FileError::Reason::UnreadableName, message))});
    }
    for (std::string& name : names) {
      std::string folder = platform::entryPath(joinNative(root, name));
      if (!platform::isDir(folder)) continue;
      std::vector<std::string> entries;
      try {
        entries = platform::listDir(folder);
      } catch (const platform::FileError&) {
        listing.unread.push_back(UnreadDraft{DraftDocument{std::move(name), std::move(folder), ""}, std::current_exception()});
        continue;
      }
      std::vector<std::string> candidates;
      if (onlySrtName_) {
        if (std::find(entries.begin(), entries.end(), SRTNAME) != entries.end()) candidates.push_back(SRTNAME);
      } else {
        candidates = discovery::existingCandidates(folder, entries, platform::kPathSeparator);
      }
      if (auto document = discovery::chooseDocument(folder, candidates, platform::kPathSeparator)) {
        std::string path = joinNative(folder, *document);
        listing.drafts.push_back(DraftDocument{std::move(name), std::move(path), std::move(*document)});
      }
    }
  }
  return listing;
}

namespace {

// The window lives on after a fetch, failed or not; it keeps the maps, not
// the parse's memory.
struct ReleaseCachedBlocks {
  ~ReleaseCachedBlocks() { platform::releaseCachedBlocks(); }
};

}  // namespace

std::optional<SrtDicts> Run::createSrt(const std::vector<std::string>& paths) const {
  if (paths.empty()) return std::nullopt;
  ReleaseCachedBlocks release;
  DraftDecoder decoder;
  SrtDicts srtDicts;
  srtDicts.reserve(paths.size());
  for (const std::string& path : paths) srtDicts.push_back(decoder.decodeFile(path));
  return srtDicts;
}

SrtReading Run::readSrt(const std::vector<DraftDocument>& drafts) const {
  ReleaseCachedBlocks release;
  DraftDecoder decoder;
  SrtReading reading;
  reading.srtDicts.reserve(drafts.size());
  for (const DraftDocument& draft : drafts) {
    try {
      reading.srtDicts.push_back(decoder.decodeFile(draft.path));
      reading.read.push_back(draft);
      reading.canvases.push_back(decoder.canvas());
    } catch (const std::exception&) {
      reading.unread.push_back(UnreadDraft{draft, std::current_exception()});
    }
  }
  return reading;
}

SrtDict Run::decodeJson(const std::string& path, TextForm form, TextSet texts) {
  return DraftDecoder().decodeFile(path, form, texts);
}

std::string Run::strfTime(const TimeRange& times) { return timeLine(times); }

}  // namespace draftsrt
