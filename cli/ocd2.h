// One of OpenCC's .ocd2 dictionaries read from bytes in memory, for a
// program that carries its dictionaries in its own image. It holds the same
// trie and the same entries as OpenCC's own reader of .ocd2 files makes, so
// it converts exactly as that one does.
#pragma once

#include <opencc/Dict.hpp>
#include <marisa.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace draftsrt::cli {

// Final: OpenCC's Dict has no virtual destructor, so a dictionary is only ever
// deleted as itself (by the shared_ptr fromBytes makes).
class Ocd2Dict final : public opencc::Dict {
 public:
  // Reads a whole .ocd2 file's bytes; the bytes need not outlive the
  // dictionary. Throws std::runtime_error saying what is wrong with them.
  static std::shared_ptr<Ocd2Dict> fromBytes(std::string_view bytes);

  std::size_t KeyMaxLength() const override { return maxLength_; }
  opencc::Optional<const opencc::DictEntry*> Match(const char* word, std::size_t length) const override;
  opencc::Optional<const opencc::DictEntry*> MatchPrefix(const char* word, std::size_t length) const override;
  std::vector<const opencc::DictEntry*> MatchAllPrefixes(const char* word, std::size_t length) const override;
  opencc::LexiconPtr GetLexicon() const override { return lexicon_; }

 private:
  Ocd2Dict() = default;

  marisa::Trie trie_;
  std::size_t maxLength_ = 0;
  opencc::LexiconPtr lexicon_;
};

}  // namespace draftsrt::cli
