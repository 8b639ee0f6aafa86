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

}  // namespace

Run::Run() : Run(roots::environmentRoots(), "draft.json", false) {}

Run::Run(std::string root) : SRTNAME("draft.json"), PATH(root), ROOTS{std::move(root)} {}

Run::Run(std::string root, std::string documentName)
    : SRTNAME(std::move(documentName)), PATH(root), ROOTS{std::move(root)}, onlySrtName_(true) {}

Run::Run(std::vector<std::string> roots, std::string documentName) : Run(std::move(roots), std::move(documentName), true) {}

Run::Run(std::vector<std::string> roots, std::string documentName, bool onlySrtName)
    : SRTNAME(std::move(documentName)),
      PATH(roots.empty() ? std::string() : roots.front()),
      ROOTS(std::move(roots)),
      onlySrtName_(onlySrtName) {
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
  std::vector<const std::string*> roots;
  for (const std::string& root : ROOTS)
    if (platform::isDir(root)) roots.push_back(&root);
  // With no root to read, the first one's own error says why.
  if (roots.empty()) roots.push_back(&PATH);

  DraftListing listing;
  for (const std::string* rootPath : roots) {
    const std::string& root = *rootPath;
    std::vector<std::string> unconvertible;
    std::vector<std::string> names = platform::listDir(root, &unconvertible);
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
