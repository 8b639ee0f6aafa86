// gen-draft: writes one generated draft document.
//   gen-draft OUT.json SUBTITLES [MIN_BYTES [SEED]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/draftgen.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gen-draft OUT.json SUBTITLES [MIN_BYTES [SEED]]\n");
    return 2;
  }
  draftsrt::gen::DraftShape shape;
  std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  shape.subtitles = draftsrt::gen::sampleSubtitles(std::strtoull(argv[2], nullptr, 10), seed);
  shape.minimumBytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
  shape.seed = seed;
  std::string json = draftsrt::gen::makeDraft(shape);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(json.data(), 1, json.size(), f) != json.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
