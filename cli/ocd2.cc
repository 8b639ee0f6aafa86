#include "cli/ocd2.h"

#include <opencc/Lexicon.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace draftsrt::cli {

namespace {

// An .ocd2 file: this header, a marisa trie of the keys, then the values of
// every key by the key's id in the trie: the number of keys (32 bits), the
// length of the value text (32 bits) and the value text, NUL-terminated
// values one after the other, then for each key the number of its values
// (16 bits) and each value's length with its NUL (16 bits). Numbers are
// little-endian.
constexpr std::string_view kHeader = "OPENCC_MARISA_0.2.5";

// The trie's bytes as a stream, for marisa reads tries from streams.
class MemoryBuffer : public std::streambuf {
 public:
  explicit MemoryBuffer(std::string_view bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
  std::size_t consumed() const { return static_cast<std::size_t>(gptr() - eback()); }
};

class ValueReader {
 public:
  explicit ValueReader(std::string_view bytes) : bytes_(bytes) {}

  template <typename Integer>
  Integer integer() {
    if (bytes_.size() - at_ < sizeof(Integer)) fail();
    Integer value = 0;
    for (std::size_t i = 0; i < sizeof(Integer); ++i)
      value |= static_cast<Integer>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
    at_ += sizeof(Integer);
    return value;
  }

  std::string_view take(std::size_t length) {
    if (bytes_.size() - at_ < length) fail();
    std::string_view taken = bytes_.substr(at_, length);
    at_ += length;
    return taken;
  }

  [[noreturn]] static void fail() { throw std::runtime_error("the dictionary's values end early"); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::shared_ptr<Ocd2Dict> Ocd2Dict::fromBytes(std::string_view bytes) {
  if (bytes.substr(0, kHeader.size()) != kHeader)
    throw std::runtime_error("not an OpenCC dictionary (no " + std::string(kHeader) + " header)");
  bytes.remove_prefix(kHeader.size());
  std::shared_ptr<Ocd2Dict> dict(new Ocd2Dict());
  MemoryBuffer buffer(bytes);
  std::istream stream(&buffer);
  try {
    marisa::read(stream, &dict->trie_);
  } catch (const marisa::Exception& e) {
    throw std::runtime_error(std::string("the dictionary's trie cannot be read: ") + e.what());
  }
  if (!stream) throw std::runtime_error("the dictionary's trie cannot be read");

  ValueReader values(bytes.substr(buffer.consumed()));
  std::uint32_t count = values.integer<std::uint32_t>();
  if (count != dict->trie_.num_keys())
    throw std::runtime_error("the dictionary has " + std::to_string(count) + " values for " +
                             std::to_string(dict->trie_.num_keys()) + " keys");
  std::string_view text = values.take(values.integer<std::uint32_t>());
  std::vector<std::vector<std::string>> valuesById(count);
  std::size_t at = 0;
  for (std::uint32_t id = 0; id < count; ++id) {
    std::uint16_t n = values.integer<std::uint16_t>();
    for (std::uint16_t j = 0; j < n; ++j) {
      std::size_t length = values.integer<std::uint16_t>();
      if (length == 0 || text.size() - at < length || text[at + length - 1] != '\0')
        throw std::runtime_error("a value of the dictionary lies outside its value text");
      std::string_view value = text.substr(at, length);
      valuesById[id].emplace_back(value.substr(0, value.find('\0')));
      at += length;
    }
  }

  // The entries in the order of the keys' ids, as OpenCC's reader lists them.
  std::vector<std::unique_ptr<opencc::DictEntry>> entries(count);
  marisa::Agent agent;
  agent.set_query("");
  while (dict->trie_.predictive_search(agent)) {
    std::string key(agent.key().ptr(), agent.key().length());
    dict->maxLength_ = std::max(dict->maxLength_, key.size());
    std::size_t id = agent.key().id();
    entries[id].reset(opencc::DictEntryFactory::New(key, valuesById[id]));
  }
  dict->lexicon_ = std::make_shared<opencc::Lexicon>(std::move(entries));
  return dict;
}

opencc::Optional<const opencc::DictEntry*> Ocd2Dict::Match(const char* word, std::size_t length) const {
  if (length > maxLength_) return opencc::Optional<const opencc::DictEntry*>::Null();
  marisa::Agent agent;
  agent.set_query(word, length);
  if (!trie_.lookup(agent)) return opencc::Optional<const opencc::DictEntry*>::Null();
  return opencc::Optional<const opencc::DictEntry*>(lexicon_->At(agent.key().id()));
}

opencc::Optional<const opencc::DictEntry*> Ocd2Dict::MatchPrefix(const char* word, std::size_t length) const {
  marisa::Agent agent;
  agent.set_query(word, std::min(maxLength_, length));
  const opencc::DictEntry* longest = nullptr;
  while (trie_.common_prefix_search(agent)) longest = lexicon_->At(agent.key().id());
  if (longest == nullptr) return opencc::Optional<const opencc::DictEntry*>::Null();
  return opencc::Optional<const opencc::DictEntry*>(longest);
}

std::vector<const opencc::DictEntry*> Ocd2Dict::MatchAllPrefixes(const char* word, std::size_t length) const {
  marisa::Agent agent;
  agent.set_query(word, std::min(maxLength_, length));
  std::vector<const opencc::DictEntry*> matches;
  while (trie_.common_prefix_search(agent)) matches.push_back(lexicon_->At(agent.key().id()));
  std::reverse(matches.begin(), matches.end());
  return matches;
}

}  // namespace draftsrt::cli
