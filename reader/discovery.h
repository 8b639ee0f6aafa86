// How a project folder's draft document is chosen among the names the editor
// has given it over its versions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace draftsrt::discovery {

// Tells, from a file's first bytes, whether it holds JSON text: after a UTF-8
// byte-order mark, if there is one, its first byte that is not a blank
// (space, tab, CR, LF) is '{'. The bytes come in pieces of any size. The same
// first byte tells an encrypted draft document from broken JSON.
class JsonTextTest {
 public:
  // Takes the next piece; false once the first byte is known.
  bool take(std::string_view piece);
  // That byte; nothing when the text ends before it (empty or blank).
  std::optional<char> firstByte() const { return first_; }
  bool holdsJsonText() const { return first_ == '{'; }

 private:
  std::size_t seen_ = 0;
  bool inMark_ = true;
  std::optional<char> first_;
};

// Whether the file at path holds JSON text, reading no more of it than it
// takes to tell. Anything that cannot be read (a folder, a missing file, no
// permission) holds none.
bool holdsJsonText(const std::string& path);

// The id of the main timeline that Timelines/project.json names: the string
// member "main_timeline_id" (the last one when it is repeated) of a JSON
// object, after one UTF-8 byte-order mark if the text starts with one.
// nullopt when the text is not a JSON object, the member is missing
// or not a string, or the id could lead outside the Timelines folder: empty,
// only dots and spaces (".", ".."), or holding '/', '\' or a NUL character.
std::optional<std::string> mainTimelineId(std::string_view projectJson);

// The draft document candidates in a project folder that exist, in the order
// they are tried, each as its path inside the folder (parts joined with
// separator): draft.json; Timelines/<id>/draft_info.json and
// Timelines/<id>/draft_content.json for the main timeline's id;
// draft_content.json; draft_info.json. names are the folder's entries. A name
// matches exactly (case-sensitively), whatever kind of entry it is.
std::vector<std::string> existingCandidates(const std::string& folder, const std::vector<std::string>& names,
                                            char separator);

// The draft document among candidates (paths inside folder, in the order
// they are tried): the first that holds JSON text, else the first; nullopt
// when there is none. A single candidate is taken without reading it.
std::optional<std::string> chooseDocument(const std::string& folder, const std::vector<std::string>& candidates,
                                          char separator);

}  // namespace draftsrt::discovery
