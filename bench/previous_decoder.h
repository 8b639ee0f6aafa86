// The draft decoder as it was at commit 80ab5e9, compiled beside today's so
// that the decode benchmark can time the two side by side in one run. It
// reads every text, as stored or in its visible form without trimming, and
// refuses a document that begins with a byte-order mark.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "reader/run.h"

namespace draftsrt::bench::previous {

// Decodes draft documents one after another, reusing its parser and buffers.
class DraftDecoder {
 public:
  DraftDecoder();
  ~DraftDecoder();
  DraftDecoder(const DraftDecoder&) = delete;
  DraftDecoder& operator=(const DraftDecoder&) = delete;

  SrtDict decodeFile(const std::string& path, TextForm form = TextForm::Visible);
  // Decodes a draft document already in memory; path only names it in errors.
  SrtDict decodeBytes(std::string_view bytes, const std::string& path, TextForm form = TextForm::Visible);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace draftsrt::bench::previous
