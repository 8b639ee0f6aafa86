// gen-draft: writes one generated draft document.
//   gen-draft OUT.json SUBTITLES [MIN_BYTES [SEED]] [--content plain|json|tags|bare-tags]
//             [--text-tracks N] [--audio N] [--encrypted]
// --content keeps the texts in one of the editor's styled forms, --text-tracks
// deals the subtitles over N text tracks, --audio puts an audio track of N
// segments before them, --encrypted writes the document as the editor does
// when it encrypts drafts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/draftgen.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: gen-draft OUT.json SUBTITLES [MIN_BYTES [SEED]] [--content plain|json|tags|bare-tags]\n"
               "                 [--text-tracks N] [--audio N] [--encrypted]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using draftsrt::gen::ContentForm;
  std::vector<std::string> positional;
  draftsrt::gen::DraftShape shape;
  bool encrypted = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--content" && hasValue) {
      std::string form = argv[++i];
      if (form == "plain") shape.content = ContentForm::Plain;
      else if (form == "json") shape.content = ContentForm::JsonObject;
      else if (form == "tags") shape.content = ContentForm::Tags;
      else if (form == "bare-tags") shape.content = ContentForm::TagsWithoutBrackets;
      else return usage();
    } else if (arg == "--text-tracks" && hasValue) {
      shape.textTracks = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--audio" && hasValue) {
      shape.audioSegments = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--encrypted") {
      encrypted = true;
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2 || positional.size() > 4) return usage();
  std::uint64_t seed = positional.size() > 3 ? std::strtoull(positional[3].c_str(), nullptr, 10) : 1;
  shape.subtitles = draftsrt::gen::sampleSubtitles(std::strtoull(positional[1].c_str(), nullptr, 10), seed);
  shape.minimumBytes = positional.size() > 2 ? std::strtoull(positional[2].c_str(), nullptr, 10) : 0;
  shape.seed = seed;
  std::string json = draftsrt::gen::makeDraft(shape);
  if (encrypted) json = draftsrt::gen::encryptedLooking(json);
  std::FILE* f = std::fopen(positional[0].c_str(), "wb");
  if (!f || std::fwrite(json.data(), 1, json.size(), f) != json.size() || std::fclose(f) != 0) {
    std::perror(positional[0].c_str());
    return 1;
  }
  return 0;
}
