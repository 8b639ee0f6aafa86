// Decoding one large, realistic draft next to a bare simdjson DOM parse and
// a plain read of the same bytes, measured in the same run. Another commit's
// decoder is compared by bench/compare.sh, which builds that commit.
//   decode_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/bench_util.h"
#include "platform/platform.h"
#include "reader/formats.h"
#include "reader/run.h"
#include "reader/srt.h"
#include "tools/draftgen.h"

namespace {

using namespace draftsrt;

std::string gPath;
std::string gStyledPath;  // the same subtitles, each in the editor's JSON-object form
std::size_t gSize = 0;

void processed(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gSize));
}

void BM_ReadFile(benchmark::State& state) {
  platform::PageBuffer buffer;
  for (auto _ : state) benchmark::DoNotOptimize(platform::readFile(gPath, buffer, simdjson::SIMDJSON_PADDING));
  processed(state);
}

void BM_BareParse(benchmark::State& state) {
  simdjson::padded_string json = simdjson::padded_string::load(gPath).value();
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(json).get(doc) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  processed(state);
}

// A parser made for each document, as a one-off decodeJson does.
void BM_BareParseFreshParser(benchmark::State& state) {
  simdjson::padded_string json = simdjson::padded_string::load(gPath).value();
  for (auto _ : state) {
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(json).get(doc) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  processed(state);
}

// What any reader of the file must do at least: read it and parse it.
void BM_ReadAndParse(benchmark::State& state) {
  platform::PageBuffer buffer;
  simdjson::dom::parser parser;
  for (auto _ : state) {
    std::size_t size = platform::readFile(gPath, buffer, simdjson::SIMDJSON_PADDING);
    simdjson::dom::element doc;
    if (parser.parse(buffer.data(), size, false).get(doc) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  processed(state);
}

void BM_DecodeJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(draftsrt::Run::decodeJson(gPath));
  processed(state);
}

// As createSrt decodes the drafts of one fetch: one decoder for all of them.
void BM_DecodeReusingParser(benchmark::State& state) {
  DraftDecoder decoder;
  for (auto _ : state) benchmark::DoNotOptimize(decoder.decodeFile(gPath));
  processed(state);
}


// What draftsrt-cli export does per draft, by format and text form.
void exportBytes(benchmark::State& state, const std::string& path, Format format, TextForm form) {
  DraftDecoder decoder;
  for (auto _ : state) {
    SrtDict map = decoder.decodeFile(path, form);
    benchmark::DoNotOptimize(subtitleBytes(map, format, "\r\n"));
  }
  processed(state);
}

void BM_ExportSrt(benchmark::State& state) { exportBytes(state, gPath, Format::Srt, TextForm::Visible); }
void BM_ExportVtt(benchmark::State& state) { exportBytes(state, gPath, Format::Vtt, TextForm::Visible); }
void BM_ExportSrtRaw(benchmark::State& state) { exportBytes(state, gPath, Format::Srt, TextForm::Stored); }
void BM_ExportStyledSrt(benchmark::State& state) { exportBytes(state, gStyledPath, Format::Srt, TextForm::Visible); }
void BM_ExportStyledSrtRaw(benchmark::State& state) { exportBytes(state, gStyledPath, Format::Srt, TextForm::Stored); }

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParseFreshParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReusingParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSrt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportVtt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSrtRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportStyledSrt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportStyledSrtRaw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure-peak") {
    long long before = bench::peakResidentBytes();
    benchmark::DoNotOptimize(draftsrt::Run::decodeJson(argv[2]));
    long long peak = bench::peakResidentBytes() - before;
    if (std::FILE* f = std::fopen(argv[3], "w")) {
      std::fprintf(f, "%lld\n", peak);
      std::fclose(f);
    }
    return 0;
  }

  auto dir = std::filesystem::temp_directory_path() / ("draftsrt-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  gPath = (dir / "draft.json").string();
  gStyledPath = (dir / "styled.json").string();
  {
    gen::DraftShape shape;
    shape.subtitles = gen::sampleSubtitles(5000, 7);
    shape.minimumBytes = 20u << 20;
    std::string json = gen::makeDraft(shape);
    gSize = json.size();
    std::FILE* f = std::fopen(gPath.c_str(), "wb");
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
    for (gen::Subtitle& sub : shape.subtitles)
      sub.text = R"({"styles":[{"fill":{"content":{"solid":{"color":[1,1,1]}}},"range":[0,12],"size":5}],"text":)" +
                 gen::jsonString(sub.text) + "}";
    json = gen::makeDraft(shape);
    f = std::fopen(gStyledPath.c_str(), "wb");
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
  }
  std::printf("draft: %.1f MB, 5000 subtitles\n", static_cast<double>(gSize) / 1e6);

  benchmark::Initialize(&argc, argv);
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& s = reporter.seconds;
  auto ratio = [&](const char* label, const char* a, const char* b, const char* target) {
    if (s.count(a) && s.count(b)) std::printf("%-48s %.3f%s\n", label, s[a] / s[b], target);
  };
  std::printf("\n");
  ratio("decodeJson / bare parse, parser kept:", "BM_DecodeJson", "BM_BareParse", "  (target <= 1.3)");
  ratio("decodeJson / (read + parse, parser kept):", "BM_DecodeJson", "BM_ReadAndParse", "");
  ratio("decode reusing the parser / bare parse:", "BM_DecodeReusingParser", "BM_BareParse", "");
  ratio("decode reusing the parser / (read + parse):", "BM_DecodeReusingParser", "BM_ReadAndParse", "");
  ratio("bare parse, fresh parser / parser kept:", "BM_BareParseFreshParser", "BM_BareParse", "");
  ratio("export as WebVTT / as SRT:", "BM_ExportVtt", "BM_ExportSrt", "");
  ratio("export / export --raw, plain texts:", "BM_ExportSrt", "BM_ExportSrtRaw", "");
  ratio("export / export --raw, styled texts:", "BM_ExportStyledSrt", "BM_ExportStyledSrtRaw", "");

  // The same side by side, round after round, so that a slow moment of a
  // shared machine falls on all of them alike.
  {
    simdjson::padded_string json = simdjson::padded_string::load(gPath).value();
    simdjson::dom::parser parser;
    platform::PageBuffer buffer;
    DraftDecoder decoder;
    simdjson::dom::element doc;
    std::vector<double> parse, readParse, fresh, kept;
    for (int round = 0; round < 31; ++round) {
      parse.push_back(bench::timeOnce([&] { benchmark::DoNotOptimize(parser.parse(json).get(doc)); }));
      readParse.push_back(bench::timeOnce([&] {
        std::size_t size = platform::readFile(gPath, buffer, simdjson::SIMDJSON_PADDING);
        benchmark::DoNotOptimize(parser.parse(buffer.data(), size, false).get(doc));
      }));
      fresh.push_back(bench::timeOnce([&] { benchmark::DoNotOptimize(Run::decodeJson(gPath)); }));
      kept.push_back(bench::timeOnce([&] { benchmark::DoNotOptimize(decoder.decodeFile(gPath)); }));
    }
    std::printf("\n31 rounds side by side:\n");
    bench::printTimes("bare parse, parser kept:", parse);
    bench::printTimes("read + parse, parser kept:", readParse);
    bench::printTimes("decodeJson:", fresh);
    bench::printTimes("decode with the decoder kept:", kept);
    bench::printRatio("decodeJson / bare parse, parser kept:", fresh, parse, "  (target <= 1.3)");
    bench::printRatio("decodeJson / (read + parse, parser kept):", fresh, readParse, "");
    bench::printRatio("decoder kept / (read + parse, parser kept):", kept, readParse, "");
    bench::printRatio("decoder kept / bare parse, parser kept:", kept, parse, "  (target <= 1.3)");
  }
  std::vector<long long> measured = bench::measureInChild(argv[0], gPath);
  long long peak = measured.empty() ? 0 : measured[0];
  std::printf("peak memory of one decodeJson: %.1f MB = %.2f x the file\n",
              static_cast<double>(peak) / 1e6, static_cast<double>(peak) / static_cast<double>(gSize));
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
