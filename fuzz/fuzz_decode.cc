// Decodes arbitrary bytes as a draft document, as decodeJson does once the
// file is read, with visible and with stored texts, and writes the result as
// SRT bytes. Both forms give the same time lines in the same order. A third
// decoder gives the draft a budget of about the input's size, so that compound
// clips and repeated texts reach it often: it either fails there or gives the
// very same map. The bytes are refused as not JSON exactly when simdjson's
// whole-document parse refuses them, and a decoder that indexes a few bytes at
// a time gives the same map or the same error, read from memory or from a
// source that gives three bytes at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <simdjson.h>

#include "reader/draft_model.h"
#include "reader/run.h"
#include "reader/srt.h"

namespace {

// The budget's errors, of compound clips and of the document's own texts.
bool clipBudgetSpent(const draftsrt::DraftError& e) {
  return e.kind() == draftsrt::DraftError::Kind::Range &&
         std::string_view(e.what()).find(" too many times over (") != std::string_view::npos;
}

}  // namespace

namespace draftsrt {

// Gives bytes a few at a time.
class TrickleSource : public model::Source {
 public:
  TrickleSource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::size_t read(char* into, std::size_t room) override {
    std::size_t n = std::min({room, piece_, bytes_.size()});
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  std::uint64_t sizeHint() const override { return bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

}  // namespace draftsrt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static draftsrt::DraftDecoder decoder;
  static draftsrt::DraftDecoder tight;
  static draftsrt::DraftDecoder windowed;
  static const bool tightSet = (tight.setClipBudget({1, 256}), windowed.setIndexWindow(5), true);
  (void)tightSet;
  static simdjson::dom::parser whole;
  static const std::string name = "fuzz.json";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  draftsrt::SrtDict map;
  bool failed = false, spent = false;
  std::string error;
  try {
    map = decoder.decodeBytes(bytes, name);
    std::string lf = draftsrt::srtBytes(map, "\n");
    std::string crlf = draftsrt::srtBytes(map, "\r\n");
    if (map.empty() != lf.empty() || crlf.size() < lf.size()) __builtin_trap();
    draftsrt::SrtDict stored = decoder.decodeBytes(bytes, name, draftsrt::TextForm::Stored);
    if (stored.size() != map.size()) __builtin_trap();
    for (auto a = map.begin(), b = stored.begin(); a != map.end(); ++a, ++b)
      if (a->first != b->first) __builtin_trap();
    // Entries in time order: each start stamp no earlier than the one before.
    auto earlier = [](const std::string& x, const std::string& y) {
      std::string_view a = std::string_view(x).substr(0, x.find(" --> "));
      std::string_view b = std::string_view(y).substr(0, y.find(" --> "));
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    for (auto a = map.begin(), b = a; a != map.end(); b = a++)
      if (a != b && earlier(a->first, b->first)) __builtin_trap();
  } catch (const draftsrt::DraftError& e) {
    if (std::string_view(e.what()).substr(0, name.size()) != name) __builtin_trap();
    failed = true;
    spent = clipBudgetSpent(e);
    error = e.what();
    // Not JSON exactly when the whole-document parse says so (after a
    // byte-order mark, which both leave out).
    std::string_view json = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes;
    simdjson::dom::element ignored;
    bool refused = whole.parse(json.data(), json.size()).get(ignored) != simdjson::SUCCESS;
    bool notJson = e.kind() == draftsrt::DraftError::Kind::Parse || e.kind() == draftsrt::DraftError::Kind::Encrypted;
    if (refused != notJson) __builtin_trap();
  }
  try {
    draftsrt::SrtDict inWindows = windowed.decodeBytes(bytes, name);
    if (failed || !(inWindows == map)) __builtin_trap();
  } catch (const draftsrt::DraftError& e) {
    if (!failed || error != e.what()) __builtin_trap();
  }
  {
    // Read a few bytes at a time, as a file is: the same map, or refused
    // (to be read whole) where that gives an error.
    draftsrt::TrickleSource source(bytes, 3);
    try {
      std::optional<draftsrt::SrtDict> streamed = windowed.decodeFrom(source, name);
      if (streamed && (failed || !(*streamed == map))) __builtin_trap();
      bool container = false;
      for (char c : bytes.substr(bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        container = c == '{' || c == '[';
        break;
      }
      if (!streamed && !failed && container) __builtin_trap();
    } catch (const draftsrt::DraftError& e) {
      if (!failed || error != e.what()) __builtin_trap();
    }
  }
  if (!failed) {
    std::string_view json = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes;
    simdjson::dom::element ignored;
    if (whole.parse(json.data(), json.size()).get(ignored) != simdjson::SUCCESS) __builtin_trap();
  }
  try {
    draftsrt::SrtDict small = tight.decodeBytes(bytes, name);
    // What a small budget reads, the full one reads alike.
    if (failed || !(small == map)) __builtin_trap();
  } catch (const draftsrt::DraftError& e) {
    if (std::string_view(e.what()).substr(0, name.size()) != name) __builtin_trap();
    // A draft that spends the full budget spends the small one first.
    if (spent && !clipBudgetSpent(e)) __builtin_trap();
  }
  return 0;
}
