#include "support/audio_fixtures.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {
namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void AppendPages(ogg_stream_state& os, std::vector<uint8_t>& out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  }
}

}  // namespace

std::vector<float> Sine(double freq, int rate, double seconds, int channels, float amplitude) {
  size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> s(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s[i * channels + c] = amplitude * static_cast<float>(std::sin(2 * M_PI * freq * i / rate));
  return s;
}

std::vector<uint8_t> MakeWav(const std::vector<float>& samples, int channels, int rate, int bits) {
  std::vector<uint8_t> data;
  for (float v : samples) {
    if (bits == 8) data.push_back(static_cast<uint8_t>(std::lround(v * 127) + 128));
    else Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  Put32(b, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, channels * bits / 8);
  Put16(b, bits);
  PutTag(b, "data");
  Put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<uint8_t> MakeOgg(const std::vector<float>& samples, int channels, int rate) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) throw std::runtime_error("vorbis encoder set-up failed");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);

  std::vector<uint8_t> out;
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  AppendPages(os, out, true);

  size_t frames = samples.size() / channels;
  size_t at = 0;
  bool eos = false;
  while (!eos) {
    size_t n = std::min<size_t>(1024, frames - at);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = samples[(at + i) * channels + c];
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        AppendPages(os, out, false);
        if (packet.e_o_s) eos = true;
      }
    }
  }
  AppendPages(os, out, true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::vector<uint8_t> MakeMod(int rows, int speed) {
  constexpr int SAMPLE_BYTES = 64;
  std::vector<uint8_t> b(1084, 0);
  std::memcpy(b.data(), "generated", 9);
  // Sample 1: 64 bytes (32 words), full volume, looped over its whole length.
  uint8_t* s1 = b.data() + 20;
  std::memcpy(s1, "square", 6);
  s1[22] = 0;
  s1[23] = SAMPLE_BYTES / 2;
  s1[24] = 0;   // finetune
  s1[25] = 64;  // volume
  s1[26] = 0;
  s1[27] = 0;
  s1[28] = 0;
  s1[29] = SAMPLE_BYTES / 2;
  for (int i = 1; i < 31; ++i) b[20 + i * 30 + 29] = 1;  // unused samples: loop length 1 word
  b[950] = 1;    // song length in orders
  b[951] = 127;
  b[952] = 0;    // order 0 plays pattern 0
  std::memcpy(b.data() + 1080, "M.K.", 4);

  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  auto cell = [&](int row, int channel) { return pattern.data() + (row * 4 + channel) * 4; };
  constexpr int PERIOD = 428;  // C-2, about 8287 Hz
  uint8_t* first = cell(0, 0);
  first[0] = static_cast<uint8_t>(PERIOD >> 8);  // sample number's high bits are 0
  first[1] = PERIOD & 0xff;
  first[2] = 0x10 | 0x0F;  // sample 1, effect F: set speed
  first[3] = static_cast<uint8_t>(speed);
  uint8_t* last = cell(rows - 1, 1);
  last[2] = 0x0D;  // pattern break: the song ends after this row
  b.insert(b.end(), pattern.begin(), pattern.end());

  for (int i = 0; i < SAMPLE_BYTES; ++i) b.push_back(static_cast<uint8_t>(i < SAMPLE_BYTES / 2 ? 100 : -100));
  return b;
}

TCapture ReadCapture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
    throw std::runtime_error("capture is not a WAV file: " + path);
  TCapture c;
  int bits = 0;
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    uint32_t size = Get32(f.data() + pos + 4);
    const uint8_t* body = f.data() + pos + 8;
    size_t avail = f.size() - pos - 8;
    if (std::memcmp(f.data() + pos, "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
      c.channels = Get16(body + 2);
      c.rate = static_cast<int>(Get32(body + 4));
      bits = Get16(body + 14);
    } else if (std::memcmp(f.data() + pos, "data", 4) == 0) {
      if (bits != 16) throw std::runtime_error("capture is not 16-bit");
      size_t n = std::min<size_t>(size, avail) / 2;
      c.samples.resize(n);
      for (size_t i = 0; i < n; ++i) c.samples[i] = static_cast<int16_t>(Get16(body + 2 * i));
      return c;
    }
    pos += 8 + size + (size & 1);
  }
  throw std::runtime_error("capture has no data chunk");
}

double Rms(const TCapture& c, int channel) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    if (channel >= 0 && static_cast<int>(i % c.channels) != channel) continue;
    sum += static_cast<double>(c.samples[i]) * c.samples[i];
    ++n;
  }
  return n ? std::sqrt(sum / n) : 0;
}

int PeakAbs(const TCapture& c) {
  int peak = 0;
  for (int16_t s : c.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

double CrossingsPerSecond(const TCapture& c) {
  // Only the stretch between the first and the last loud sample counts.
  constexpr int LOUD = 1000;
  size_t frames = c.samples.size() / c.channels;
  size_t first = frames, last = 0;
  for (size_t i = 0; i < frames; ++i)
    if (std::abs(c.samples[i * c.channels]) > LOUD) {
      first = std::min(first, i);
      last = i;
    }
  if (first >= last) return 0;
  int crossings = 0;
  for (size_t i = first + 1; i <= last; ++i)
    if (c.samples[(i - 1) * c.channels] < 0 && c.samples[i * c.channels] >= 0) ++crossings;
  return crossings * static_cast<double>(c.rate) / static_cast<double>(last - first);
}

}  // namespace fixtures
