// What the decoder keeps of a draft document: one pass over the JSON text
// (simdjson's first stage, then a walk of its structural characters) checks
// every value, as a whole-document parse would, and keeps only the members a subtitle map can need (texts,
// templates, compound clips and their nested drafts, tracks and segments),
// each with its JSON type and its member or element count, so that the walk
// can report a wrong or missing member as it would with the whole document.
#pragma once

#include <simdjson.h>

#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace draftsrt::model {

enum class Type : std::uint8_t { Object, Array, String, Int64, Uint64, Double, Bool, Null };

// The member names the decoder reads.
enum class Key : std::uint8_t {
  None,
  Materials,
  Tracks,
  Texts,
  TextTemplates,
  Drafts,
  Content,
  Id,
  TextType,
  TextInfoResources,
  TextMaterialId,
  Draft,
  Segments,
  MaterialId,
  TargetTimerange,
  ExtraMaterialRefs,
  SourceTimerange,
  Speed,
  Start,
  Duration,
  CanvasConfig,
  Width,
  Height,
};

std::string_view keyName(Key key);

// One kept value. Strings and the JSON text of numbers are views into the
// document or into the parser's string buffer: they live until the next
// document is read.
struct Node {
  const char* text = nullptr;  // a string's value; a number's JSON text; a speed's JSON text
  union {
    std::uint32_t size = 0;  // of text
    std::uint32_t count;     // an object's members or an array's elements, every one of them
  };
  std::uint32_t first = 0;  // the first kept member or element; 0 for none
  std::uint32_t next = 0;   // the next kept member or element of the same parent
  Type type = Type::Null;
  Key key = Key::None;
  union {
    std::int64_t i;
    std::uint64_t u;
    double d;
    bool b;
  } number{};

  std::string_view string() const { return {text, size}; }
};

// Where the pass reads a document from a piece at a time: a file, say.
class Source {
 public:
  virtual ~Source() = default;
  // Reads at most room bytes of the document's rest into into; 0 only at its
  // end.
  virtual std::size_t read(char* into, std::size_t room) = 0;
  // How many bytes it is expected to hold (a file's size when it was
  // opened): how much memory the first pieces take.
  virtual std::uint64_t sizeHint() const = 0;
};

// The kept values, numbered from 0, in blocks that are never moved (a
// growing array would need its old and new copies at once).
class NodeStore {
 public:
  Node& operator[](std::uint32_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const Node& operator[](std::uint32_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  // A new node; its number.
  std::uint32_t add() {
    if (size_ == blocks_.size() * kBlock) grow();
    ::new (&(*this)[size_]) Node{};
    return size_++;
  }
  void clear() { size_ = 0; }

 private:
  // Room for the next block: the first alone (a small draft needs no more),
  // then sixteen at a time, 2 MiB, which the large blocks' pages serve two
  // megabytes at a fault where the system allows, not 4 KiB.
  void grow() {
    std::size_t blocks = blocks_.empty() ? 1 : 16;
    auto* slab = static_cast<Node*>(::operator new(blocks * kBlock * sizeof(Node)));
    slabs_.emplace_back(slab);
    for (std::size_t b = 0; b < blocks; ++b) blocks_.push_back(slab + b * kBlock);
  }
  struct Free {
    void operator()(Node* slab) const noexcept { ::operator delete(slab); }
  };

  static constexpr std::uint32_t kBlock = 4096;
  std::vector<Node*> blocks_;
  std::vector<std::unique_ptr<Node, Free>> slabs_;
  std::uint32_t size_ = 0;
};

// The kept values of one document; the document itself is node 1.
class Tree {
 public:
  const Node& root() const { return nodes_[1]; }

  class Children {
   public:
    struct Iterator {
      const NodeStore* base;
      std::uint32_t i;
      const Node& operator*() const { return (*base)[i]; }
      Iterator& operator++() {
        i = (*base)[i].next;
        return *this;
      }
      bool operator!=(const Iterator& other) const { return i != other.i; }
    };
    Children(const NodeStore* base, std::uint32_t first) : base_(base), first_(first) {}
    Iterator begin() const { return {base_, first_}; }
    Iterator end() const { return {base_, 0}; }

   private:
    const NodeStore* base_;
    std::uint32_t first_;
  };

  // The kept members of an object or elements of an array, in document order.
  Children children(const Node& node) const { return Children(&nodes_, node.first); }
  // The first and the last member named key; nullptr when there is none.
  const Node* first(const Node& object, Key key) const;
  const Node* last(const Node& object, Key key) const;

  Tree();
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Reads bytes (followed by simdjson's padding), indexing window bytes at a
  // time; the error of the first fault, or SUCCESS.
  simdjson::error_code read(const char* bytes, std::size_t size, std::size_t window);
  // Reads a document from source, a piece at a time, indexing window bytes
  // at a time; its size (without a byte-order mark at its start) goes to
  // size. A document that is no object or array, and any fault, is refused
  // with an error; the caller then reads it whole for the exact one.
  simdjson::error_code read(Source& source, std::size_t window, std::size_t& size);


 private:
  // Kept across documents, as are the buffers below.
  NodeStore nodes_;
  // simdjson's first stage, kept with its buffers across documents.
  std::unique_ptr<simdjson::internal::dom_parser_implementation> stage1_;
  // The kept strings whose escapes were resolved.
  std::pmr::monotonic_buffer_resource strings_;
  std::vector<std::uint8_t> scratch_;
  // The pieces of a document read from a source.
  platform::PageBuffer pieces_;
};

}  // namespace draftsrt::model
