#include "tools/draftgen.h"

#include <cstdio>

namespace draftsrt::gen {

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

  std::string uuid() {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
      s += hex[next() & 15];
    }
    return s;
  }

 private:
  std::uint64_t state_;
};

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

const char* kLines[] = {
    "大家好，欢迎来到我的频道", "今天我们一起去看看冬天的西湖", "早上七点，湖面上还有一层薄雾",
    "先从断桥这边开始走", "这里的游客比我想象的少很多", "买了一杯热豆浆，暖暖手",
    "远处就是雷峰塔", "沿着苏堤一直往南走", "路边的柳树已经掉光了叶子", "中午在附近吃了一碗片儿川",
    "味道很鲜，推荐大家试试", "下午的阳光特别好", "我们坐船去了三潭印月", "船家说夏天的时候人最多",
    "傍晚的湖边非常安静", "记得穿厚一点的外套", "这一期就到这里", "喜欢的话记得点赞关注",
    "我们下期再见", "如果有想去的地方，可以在评论区告诉我"};

void appendTimerange(std::string& out, std::int64_t start, std::int64_t duration) {
  out += "{\"duration\":" + std::to_string(duration) + ",\"start\":" + std::to_string(start) + "}";
}

void appendClip(std::string& out, Random& r) {
  out += "\"clip\":{\"alpha\":1.0,\"flip\":{\"horizontal\":false,\"vertical\":false},\"rotation\":0.0,"
         "\"scale\":{\"x\":" + number(0.5 + r.unit()) + ",\"y\":" + number(0.5 + r.unit()) +
         "},\"transform\":{\"x\":" + number(r.unit() - 0.5) + ",\"y\":" + number(r.unit() - 0.5) + "}}";
}

void appendVideoSegment(std::string& out, Random& r, std::int64_t start) {
  out += "{\"cartoon\":false,";
  appendClip(out, r);
  out += ",\"common_keyframes\":[";
  int frames = 40 + static_cast<int>(r.below(40));
  for (int k = 0; k < frames; ++k) {
    if (k) out += ',';
    out += "{\"curveType\":\"Line\",\"graphID\":\"\",\"id\":\"" + r.uuid() + "\",\"left_control\":{\"x\":" +
           number(r.unit()) + ",\"y\":" + number(r.unit()) + "},\"right_control\":{\"x\":" + number(r.unit()) +
           ",\"y\":" + number(r.unit()) + "},\"time_offset\":" + std::to_string(k * 33333) +
           ",\"values\":[" + number(r.unit()) + "," + number(r.unit()) + "]}";
  }
  out += "],\"enable_adjust\":true,\"enable_color_curves\":true,\"extra_material_refs\":[";
  for (int k = 0; k < 4; ++k) out += std::string(k ? "," : "") + "\"" + r.uuid() + "\"";
  out += "],\"id\":\"" + r.uuid() + "\",\"material_id\":\"" + r.uuid() +
         "\",\"render_index\":0,\"reverse\":false,\"source_timerange\":";
  appendTimerange(out, 0, 5000000);
  out += ",\"speed\":1.0,\"target_timerange\":";
  appendTimerange(out, start, 5000000);
  out += ",\"track_attribute\":0,\"visible\":true,\"volume\":1.0}";
}

void appendVideoMaterial(std::string& out, Random& r, std::size_t i) {
  out += "{\"category_name\":\"local\",\"crop\":{\"lower_left_x\":0.0,\"lower_left_y\":1.0,\"upper_right_x\":1.0,"
         "\"upper_right_y\":0.0},\"duration\":" + std::to_string(5000000 + r.below(100000000)) +
         ",\"height\":1080,\"id\":\"" + r.uuid() + "\",\"material_name\":\"VID_2026" + std::to_string(1000 + i) +
         ".mp4\",\"path\":\"C:/Users/Public/Videos/素材/VID_2026" + std::to_string(1000 + i) +
         ".mp4\",\"type\":\"video\",\"width\":1920}";
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

std::string styledContent(const std::string& text, ContentForm form) {
  const std::string font = "C:/Program Files/Editor/Resources/Font/SystemFont/zh-hans.ttf";
  switch (form) {
    case ContentForm::Plain: return text;
    case ContentForm::JsonObject: {
      // The style's range counts UTF-16 code units.
      std::size_t units = 0;
      for (unsigned char c : text) units += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
      return "{\"styles\":[{\"fill\":{\"alpha\":1.0,\"content\":{\"render_type\":\"solid\",\"solid\":{"
             "\"alpha\":1.0,\"color\":[1.0,1.0,1.0]}}},\"font\":{\"id\":\"\",\"path\":\"" + font +
             "\"},\"range\":[0," + std::to_string(units) + "],\"size\":5.0}],\"text\":" + jsonString(text) + "}";
    }
    case ContentForm::Tags:
      return "<font id=\"\" path=\"" + font + "\"><color=(1.000000, 1.000000, 1.000000, 1.000000)><size=5.000000>[" +
             text + "]</size></color></font>";
    case ContentForm::TagsWithoutBrackets:
      return "<font id=\"\" face=\"\">" + text + "</font>";
  }
  return text;
}

std::string encryptedLooking(const std::string& document) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Random r(document.size());
  std::string bytes = document;
  for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ (r.next() & 0xFF));
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

std::vector<Subtitle> sampleSubtitles(std::size_t n, std::uint64_t seed) {
  Random r(seed);
  std::vector<Subtitle> subs;
  std::int64_t t = 0;
  std::size_t lines = sizeof kLines / sizeof *kLines;
  std::size_t first = r.below(lines);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t duration = 1500000 + static_cast<std::int64_t>(r.below(2500)) * 1000 + r.below(1000);
    subs.push_back({kLines[(first + i) % lines], t, duration});
    t += duration;
  }
  return subs;
}

std::string makeDraft(const DraftShape& shape) {
  Random r(shape.seed);
  std::vector<std::string> textIds;
  for (std::size_t i = 0; i < shape.subtitles.size(); ++i) textIds.push_back(r.uuid());

  std::string out;
  out.reserve(shape.minimumBytes + 4096 + shape.subtitles.size() * 900);
  out += "{\"canvas_config\":{\"height\":" + std::to_string(shape.canvasHeight) +
         ",\"ratio\":\"original\",\"width\":" + std::to_string(shape.canvasWidth) + "},\"color_space\":0,"
         "\"config\":{\"adjust_max_index\":1,\"attachment_info\":[],\"combination_max_index\":1,"
         "\"export_range\":null,\"extract_audio_last_index\":1,\"lyrics_recognition_id\":\"\","
         "\"lyrics_sync\":true,\"maintrack_adsorb\":true,\"material_save_mode\":0,"
         "\"original_sound_last_index\":1,\"record_audio_last_index\":1,\"sticker_max_index\":1,"
         "\"subtitle_recognition_id\":\"\",\"subtitle_sync\":true,\"system_font_list\":[],"
         "\"video_mute\":false,\"zoom_info_params\":null},\"cover\":null,\"create_time\":0,";
  std::int64_t total = 0;
  for (const Subtitle& s : shape.subtitles) total = std::max(total, s.start + s.duration);
  out += "\"duration\":" + std::to_string(total) + ",\"extra_info\":null,\"fps\":30.0,"
         "\"free_render_index_mode_on\":false,\"group_container\":null,\"id\":\"" + r.uuid() +
         "\",\"keyframe_graph_list\":[],\"keyframes\":{\"adjusts\":[],\"audios\":[],\"effects\":[],"
         "\"filters\":[],\"handwrites\":[],\"stickers\":[],\"texts\":[],\"videos\":[]},"
         "\"last_modified_platform\":{\"app_id\":3704,\"app_source\":\"lv\",\"app_version\":\"5.9.0\","
         "\"os\":\"windows\"},\"materials\":{\"audio_balances\":[],\"audio_effects\":[],\"audio_fades\":[],"
         "\"audios\":[],\"beats\":[],\"canvases\":[";
  for (int i = 0; i < 8; ++i)
    out += std::string(i ? "," : "") + "{\"album_image\":\"\",\"blur\":0.0,\"color\":\"\",\"id\":\"" + r.uuid() +
           "\",\"image\":\"\",\"type\":\"canvas_color\"}";
  out += "],\"chromas\":[],\"color_curves\":[],\"effects\":[],\"flowers\":[],\"material_animations\":[";
  for (std::size_t i = 0; i < shape.subtitles.size(); ++i)
    out += std::string(i ? "," : "") + "{\"animations\":[],\"id\":\"" + r.uuid() + "\",\"type\":\"sticker_animation\"}";
  out += "],\"placeholders\":[],\"realtime_denoises\":[],\"speeds\":[";
  for (std::size_t i = 0; i < shape.videoSegments; ++i)
    out += std::string(i ? "," : "") + "{\"curve_speed\":null,\"id\":\"" + r.uuid() + "\",\"mode\":0,\"speed\":1.0,\"type\":\"speed\"}";
  out += "],\"stickers\":[],\"tail_leaders\":[],\"text_templates\":[],\"texts\":[";
  for (std::size_t i = 0; i < shape.subtitles.size(); ++i) {
    if (i) out += ',';
    out += "{\"add_type\":1,\"alignment\":1,\"background_alpha\":1.0,\"background_color\":\"\","
           "\"bold_width\":0.0,\"border_color\":\"#000000\",\"border_width\":0.08,\"check_flag\":7,"
           "\"content\":" + jsonString(styledContent(shape.subtitles[i].text, shape.content)) +
           ",\"font_name\":\"\",\"font_path\":\"C:/Program Files/Editor/Resources/Font/SystemFont/zh-hans.ttf\","
           "\"font_size\":5.0,\"id\":\"" + textIds[i] +
           "\",\"italic_degree\":0,\"letter_spacing\":0.0,\"line_spacing\":0.02,\"shadow_alpha\":0.8,"
           "\"text_alpha\":1.0,\"text_color\":\"#FFFFFF\",\"text_size\":30,\"type\":\"subtitle\","
           "\"typesetting\":0,\"underline\":false}";
  }
  out += "],\"transitions\":[],\"videos\":[";
  for (std::size_t i = 0; i < shape.videoSegments; ++i) {
    if (i) out += ',';
    appendVideoMaterial(out, r, i);
  }
  out += "]},\"mutable_config\":null,\"name\":\"\",\"new_version\":\"110.0.0\",\"platform\":{\"app_id\":3704,"
         "\"app_source\":\"lv\",\"app_version\":\"5.9.0\",\"os\":\"windows\"},\"relationships\":[],"
         "\"render_index_track_mode_on\":false,\"retouch_cover\":null,\"source\":\"default\","
         "\"static_cover_image_path\":\"\",\"tracks\":[{\"attribute\":0,\"flag\":0,\"id\":\"" + r.uuid() +
         "\",\"segments\":[";

  // The video track takes the bulk of the bytes; what follows it is known in
  // advance, so it grows until the whole document reaches minimumBytes.
  std::string tail = "],\"type\":\"video\"}";
  if (shape.audioSegments > 0) {
    tail += ",{\"attribute\":0,\"flag\":0,\"id\":\"" + r.uuid() + "\",\"segments\":[";
    for (std::size_t i = 0; i < shape.audioSegments; ++i) {
      if (i) tail += ',';
      tail += "{\"extra_material_refs\":[\"" + r.uuid() + "\"],\"id\":\"" + r.uuid() + "\",\"material_id\":\"" +
              r.uuid() + "\",\"source_timerange\":";
      appendTimerange(tail, 0, 10000000);
      tail += ",\"speed\":1.0,\"target_timerange\":";
      appendTimerange(tail, static_cast<std::int64_t>(i) * 10000000, 10000000);
      tail += ",\"volume\":1.0}";
    }
    tail += "],\"type\":\"audio\"}";
  }
  std::size_t textTracks = shape.textTracks == 0 ? 1 : shape.textTracks;
  for (std::size_t track = 0; track < textTracks; ++track) {
  tail += ",{\"attribute\":0,\"flag\":1,\"id\":\"" + r.uuid() + "\",\"segments\":[";
  bool first = true;
  for (std::size_t i = track; i < shape.subtitles.size(); i += textTracks) {
    if (!first) tail += ',';
    first = false;
    tail += "{\"cartoon\":false,";
    std::string clip;
    appendClip(clip, r);
    tail += clip + ",\"common_keyframes\":[],\"extra_material_refs\":[\"" + r.uuid() + "\"],\"id\":\"" + r.uuid() +
            "\",\"material_id\":\"" + textIds[i] + "\",\"render_index\":14000,\"source_timerange\":null,"
            "\"target_timerange\":";
    appendTimerange(tail, shape.subtitles[i].start, shape.subtitles[i].duration);
    tail += ",\"visible\":true}";
  }
  tail += "],\"type\":\"text\"}";
  }
  tail += "],\"update_time\":0,\"version\":360000}";

  std::size_t segments = 0;
  std::int64_t start = 0;
  while (segments < shape.videoSegments || out.size() + tail.size() < shape.minimumBytes) {
    if (segments) out += ',';
    appendVideoSegment(out, r, start);
    start += 5000000;
    ++segments;
  }
  out += tail;
  return out;
}

}  // namespace draftsrt::gen
