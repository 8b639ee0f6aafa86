#include "reader/listing.h"

#include <algorithm>
#include <cstdio>

#include "reader/run.h"
#include "reader/text.h"

namespace draftsrt {

namespace {

// Milliseconds of a stamp "H...H:MM:SS,mmm", as time lines hold them.
std::optional<std::int64_t> stampMilliseconds(std::string_view stamp) {
  if (stamp.size() < 12) return std::nullopt;
  std::int64_t hours = 0;
  std::size_t hourDigits = stamp.size() - 10;
  for (std::size_t i = 0; i < hourDigits; ++i) {
    if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
    hours = hours * 10 + (stamp[i] - '0');
  }
  auto two = [&](std::size_t at) { return (stamp[at] - '0') * 10 + (stamp[at + 1] - '0'); };
  std::string_view rest = stamp.substr(hourDigits);
  if (rest[0] != ':' || rest[3] != ':' || rest[6] != ',') return std::nullopt;
  std::size_t at = hourDigits;
  return ((hours * 60 + two(at + 1)) * 60 + two(at + 4)) * 1000 + two(at + 7) * 10 + (stamp[at + 9] - '0');
}

std::string pad(std::string text, std::size_t width, bool right = false) {
  std::size_t used = text::displayWidth(text);
  if (used >= width) return text;
  std::string spaces(width - used, ' ');
  return right ? spaces + text : text + spaces;
}

std::string twoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string date(const platform::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

constexpr std::string_view kCut = "...";

}  // namespace

void summarise(const SrtDict& subtitles, DraftFacts& facts) {
  facts.subtitles = subtitles.size();
  std::int64_t latest = -1;
  for (const auto& [timeLine, text] : subtitles) {
    std::size_t arrow = timeLine.find(" --> ");
    if (arrow == std::string::npos) continue;
    std::string_view end = std::string_view(timeLine).substr(arrow + 5);
    if (auto ms = stampMilliseconds(end); ms && *ms > latest) {
      latest = *ms;
      facts.end = std::string(end);
    }
  }
  if (!subtitles.empty()) facts.first = subtitles.front().second;
}

std::string errorKind(const std::exception& e) {
  if (const auto* draft = dynamic_cast<const DraftError*>(&e)) {
    using Kind = DraftError::Kind;
    switch (draft->kind()) {
      case Kind::Parse: return "parse";
      case Kind::Type: return "type";
      case Kind::Range: return "range";
      case Kind::Encrypted: return "encrypted";
      // A member or an element that is not there, or one that names nothing.
      default: return "missing";
    }
  }
  // The document could not be read, for want of memory too.
  return "file";
}

std::string shortTime(const platform::LocalTime& t) {
  return date(t) + " " + twoDigits(t.hour) + ":" + twoDigits(t.minute);
}

std::string isoTime(const platform::LocalTime& t) {
  int offset = t.utcOffsetMinutes;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return date(t) + "T" + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) + sign +
         twoDigits(offset / 60) + ":" + twoDigits(offset % 60);
}

std::string longListing(const std::vector<DraftFacts>& drafts, std::optional<std::size_t> width) {
  struct Row {
    std::string project, modified, document, subtitles, end, first;
  };
  std::vector<Row> rows;
  std::size_t projectWidth = 0, documentWidth = 0, countWidth = 0, endWidth = 0;
  for (const DraftFacts& d : drafts) {
    Row row;
    row.project = text::oneLine(d.project);
    row.modified = d.modified ? shortTime(*d.modified) : "-";
    row.document = text::oneLine(d.document);
    documentWidth = std::max(documentWidth, text::displayWidth(row.document));
    if (d.error) {
      row.first = "error: " + text::oneLine(*d.error);
    } else {
      row.subtitles = std::to_string(d.subtitles);
      if (d.titles > 0) row.subtitles += " (" + std::to_string(d.titles) + (d.titles == 1 ? " title" : " titles") + " left out)";
      row.end = d.end.value_or("-");
      row.first = d.first ? text::oneLine(*d.first) : "";
      countWidth = std::max(countWidth, row.subtitles.size());
      endWidth = std::max(endWidth, row.end.size());
    }
    projectWidth = std::max(projectWidth, text::displayWidth(row.project));
    rows.push_back(std::move(row));
  }

  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    std::string line =
        pad(row.project, projectWidth) + "  " + pad(row.modified, 16) + "  " + pad(row.document, documentWidth) + "  ";
    if (!drafts[i].error) line += pad(row.subtitles, countWidth, true) + "  " + pad(row.end, endWidth) + "  ";
    // Every row, an error too, is cut to the width, with one column kept
    // free: a row that fills the last column makes some terminals wrap it
    // onto an empty line. The text goes first; a row whose other columns
    // alone are too wide (a long project name) is cut where the width ends.
    std::string_view first = row.first;
    std::size_t used = text::displayWidth(line);
    if (width && *width > used) {
      std::size_t room = *width - used - 1;
      if (text::displayWidth(first) > room)
        first = room > kCut.size() ? text::cutToWidth(first, room - kCut.size()) : std::string_view();
      line += first;
      if (first.size() < row.first.size() && room > kCut.size()) line += kCut;
    } else {
      line += first;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (width && text::displayWidth(line) >= *width) {
      std::size_t room = *width > 0 ? *width - 1 : 0;
      line = room > kCut.size() ? std::string(text::cutToWidth(line, room - kCut.size())) + std::string(kCut)
                                : std::string(text::cutToWidth(line, room));
    }
    out += line;
    out += '\n';
  }
  return out;
}

std::string jsonListing(const std::vector<DraftFacts>& drafts) {
  if (drafts.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const DraftFacts& d = drafts[i];
    out += "{\"path\":";
    text::appendJsonString(out, d.path);
    out += ",\"project\":";
    text::appendJsonString(out, d.project);
    out += ",\"document\":";
    text::appendJsonString(out, d.document);
    out += ",\"modified\":";
    if (d.modified)
      text::appendJsonString(out, isoTime(*d.modified));
    else
      out += "null";
    if (d.error) {
      out += ",\"error\":";
      text::appendJsonString(out, *d.error);
      out += ",\"kind\":";
      text::appendJsonString(out, d.errorKind);
    } else {
      out += ",\"subtitles\":" + std::to_string(d.subtitles) + ",\"titles\":" + std::to_string(d.titles) + ",\"end\":";
      if (d.end)
        text::appendJsonString(out, *d.end);
      else
        out += "null";
      out += ",\"first\":";
      if (d.first)
        text::appendJsonString(out, *d.first);
      else
        out += "null";
    }
    out += i + 1 < drafts.size() ? "},\n" : "}\n";
  }
  out += "]\n";
  return out;
}

}  // namespace draftsrt
