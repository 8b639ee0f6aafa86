// The draft document decoder: turns one draft document (draft_content.json
// and its kin) into a subtitle map, reporting what stops it as a DraftError.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "reader/canvas.h"
#include "reader/ordered_map.h"

namespace draftsrt {

namespace model {
class Source;
}

// A draft document that cannot be turned into a subtitle map. what() reads
// "<file>: <member>: <reason>", or "<file>: <reason>" when no member is involved.
class DraftError : public std::runtime_error {
 public:
  enum class Kind {
    Parse,       // not one JSON document in UTF-8 (after a UTF-8 byte-order mark, if there is one)
    Missing,     // a member or an array element that must be there is not
    Type,        // a member of the wrong JSON type
    Range,       // a number that does not fit, a time that overflows, compound clips nested too deep, or
                 // a draft costing more than its budget (ClipBudget)
    Encrypted,   // the editor has encrypted the document: text that is not JSON
  };
  DraftError(Kind kind, std::string file, std::string member, std::string_view reason);
  Kind kind() const noexcept { return kind_; }
  const std::string& file() const noexcept { return file_; }
  const std::string& member() const noexcept { return member_; }

 private:
  Kind kind_;
  std::string file_;
  std::string member_;
};

// Which text a subtitle map holds for each subtitle.
enum class TextForm {
  Visible,  // the text a viewer sees: plainText of each text material's content
  Stored,   // each text material's content as the draft stores it
};

// Which of a draft's texts a subtitle map holds. The editor gives every text
// material a "type": "subtitle" for captions (recognised from speech,
// imported or made with its caption tools), "text" for titles and labels the
// creator placed on screen.
enum class TextSet {
  Captions,  // only the captions, when the draft shows any; else every text
  All,       // every text the draft shows
};

// What a document of n bytes may cost: perByte * n + floor elements and
// members read, bytes of text read or copied, and bytes of memory taken by
// subtitles and ids. Everything read or copied for a compound clip, every
// time it is shown, is charged, and so is every text that a subtitle copies
// or a template joins, at every level; a draft that needs more fails with a
// DraftError of kind Range naming the segment (the outer one, and its clip,
// when a clip runs out).
struct ClipBudget {
  std::size_t perByte = 8;
  std::size_t floor = std::size_t(1) << 20;
};

// Decodes draft documents one after another, reusing its parser and buffers.
class DraftDecoder {
 public:
  DraftDecoder();
  ~DraftDecoder();
  DraftDecoder(const DraftDecoder&) = delete;
  DraftDecoder& operator=(const DraftDecoder&) = delete;

  SrtDict decodeFile(const std::string& path, TextForm form = TextForm::Visible, TextSet texts = TextSet::Captions);
  // Decodes a draft document read from source a piece at a time; path only
  // names it in errors. None when the document is not read so (it is not
  // JSON, or no object or array): decodeBytes of its bytes then tells why.
  std::optional<SrtDict> decodeFrom(model::Source& source, const std::string& path,
                                    TextForm form = TextForm::Visible, TextSet texts = TextSet::Captions);
  // Decodes a draft document already in memory; path only names it in errors.
  SrtDict decodeBytes(std::string_view bytes, const std::string& path, TextForm form = TextForm::Visible,
                      TextSet texts = TextSet::Captions);

  // How many subtitles the last decode left out as titles: those of texts
  // that are not captions, in a draft that shows captions.
  std::size_t titlesLeftOut() const noexcept { return titlesLeftOut_; }

  // The size of the video the last decoded draft makes: the width and height
  // of its top-level "canvas_config" when both are integers from 1 to
  // 2147483647, else none. A compound clip's own canvas does not count.
  std::optional<Canvas> canvas() const noexcept { return canvas_; }

  // The budget for the next decodes (the fuzz target sets a small one, to
  // reach it often).
  void setClipBudget(ClipBudget budget) noexcept { clipBudget_ = budget; }

  // How many bytes of the document are indexed at a time (the tests and the
  // fuzz target set small ones, so that documents are read in many windows).
  void setIndexWindow(std::size_t bytes) noexcept { indexWindow_ = bytes; }

 private:
  // The map of the document the tree holds, size bytes long.
  SrtDict decodeTree(const std::string& path, std::size_t size, TextForm form, TextSet texts);

  struct State;
  std::unique_ptr<State> state_;
  std::size_t titlesLeftOut_ = 0;
  std::optional<Canvas> canvas_;
  ClipBudget clipBudget_;
  // Small enough that a window, read from the file just before, and its
  // index stay in the processor's second-level cache between the read, the
  // first stage and our walk of them, and cost little memory; large enough
  // that reading and indexing a window at a time costs no time.
  std::size_t indexWindow_ = std::size_t(1) << 17;
};

}  // namespace draftsrt
