/*
 * Builds small sound files in memory and measures the sound a test played. The WAV and tracker
 * makers append bytes to one vector; where an offset is known only later, they leave zeros and
 * fill them in once the target's position is settled. Ogg data comes from libvorbis, packed into
 * pages by libogg. For measuring, UseWaveOutput must set the environment before OpenAL Soft opens
 * its driver; ReadCapture then turns the written file into a TCapture, on which Rms, PeakAbs and
 * CrossingsPerSecond work.
 */
#include "support/audio_fixtures.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {
namespace {

// Low byte first, as WAV, S3M and IT want it: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}
// The tag must have four characters; its terminating zero is not written.
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened before the shift, as an int could not hold a value of 128 or more moved
// up by 24.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Without flush, libogg gives a page only when enough data has gathered; with it, whatever is
// waiting comes out. The page points into the stream's own memory, so it is copied before the next
// call.
void AppendPages(ogg_stream_state& os, std::vector<uint8_t>& out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  }
}

}  // namespace

std::vector<float> Sine(double freq, int rate, double seconds, int channels, float amplitude) {
  // A part of a frame is cut off: 0.5 s at 44100 Hz gives 22050 frames, with two channels 44100
  // values.
  size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> s(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s[i * channels + c] = amplitude * static_cast<float>(std::sin(2 * M_PI * freq * i / rate));
  return s;
}

std::vector<uint8_t> MakeWav(const std::vector<float>& samples, int channels, int rate, int bits) {
  std::vector<uint8_t> data;
  for (float v : samples) {
    // 8-bit WAV samples are unsigned around 128, so -1, 0 and 1 become 1, 128 and 255; 16-bit ones
    // are signed, up to 32767 either way. Input must stay within -1..1, or the casts wrap.
    if (bits == 8) data.push_back(static_cast<uint8_t>(std::lround(v * 127) + 128));
    else Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  // Counts everything after this field: "WAVE", the fmt chunk with its header, the data header and
  // the data. 200 bytes of data give 236, in a file of 244.
  Put32(b, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, channels);
  Put32(b, rate);
  // Bytes per second, then bytes per frame: 44100 Hz, stereo, 16 bits give 176400 and 4.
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
  // The stream's serial number; with a single stream in the file any value will do.
  ogg_stream_init(&os, 1234);

  std::vector<uint8_t> out;
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  // The three headers must come first and in this order. The flush ends their page, since Vorbis
  // audio has to begin on a fresh one.
  AppendPages(os, out, true);

  size_t frames = samples.size() / channels;
  size_t at = 0;
  bool eos = false;
  // Feeds 1024 frames at a time, then an empty write that marks the end: 2500 frames go in as
  // 1024, 1024, 452 and 0. Only after that mark does the encoder give a packet with e_o_s set,
  // which ends the loop.
  while (!eos) {
    size_t n = std::min<size_t>(1024, frames - at);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      // The encoder wants one array per channel, so the interleaved samples are pulled apart here.
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = samples[(at + i) * channels + c];
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      at += n;
    }
    // One write may complete no block or several, and each block may yield packets; all are
    // drained before more input goes in.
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
  // The info goes last because the encoder state points to it.
  vorbis_info_clear(&vi);
  return out;
}

// The header is 1084 bytes: a 20-byte title, 31 sample records of 30, the song length and the byte
// after it, 128 orders and the 4-byte tag. One pattern and the sample data follow. rows must lie
// in 1..64, as the pattern has 64 rows.
std::vector<uint8_t> MakeMod(int rows, int speed) {
  constexpr int SAMPLE_BYTES = 64;
  std::vector<uint8_t> b(1084, 0);
  std::memcpy(b.data(), "generated", 9);
  // Sample 1: 64 bytes (32 words), full volume, looped over its whole length.
  uint8_t* s1 = b.data() + 20;
  std::memcpy(s1, "square", 6);
  // Lengths in a MOD are big-endian and count words of two bytes, so 64 bytes are stored as 0, 32.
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
  // Four bytes a cell, four cells a row: row 7, channel 1 begins at byte 116.
  auto cell = [&](int row, int channel) { return pattern.data() + (row * 4 + channel) * 4; };
  constexpr int PERIOD = 428;  // C-2, about 8287 Hz
  uint8_t* first = cell(0, 0);
  // 428 is 0x1AC: the 1 goes here and 0xAC into the next byte.
  first[0] = static_cast<uint8_t>(PERIOD >> 8);  // sample number's high bits are 0
  first[1] = PERIOD & 0xff;
  first[2] = 0x10 | 0x0F;  // sample 1, effect F: set speed
  first[3] = static_cast<uint8_t>(speed);
  // The break sits on the second channel so that with rows = 1 it does not overwrite the speed
  // effect in the first cell.
  uint8_t* last = cell(rows - 1, 1);
  last[2] = 0x0D;  // pattern break: the song ends after this row
  b.insert(b.end(), pattern.begin(), pattern.end());

  // One square wave in signed bytes. Its 64 steps at about 8287 Hz sound at about 129.5 Hz.
  for (int i = 0; i < SAMPLE_BYTES; ++i) b.push_back(static_cast<uint8_t>(i < SAMPLE_BYTES / 2 ? 100 : -100));
  return b;
}

namespace {
constexpr int TRACKER_SAMPLE_BYTES = 64;
// S3M pointers count units of 16 bytes, so whatever they point to must begin on such a boundary.
void PadTo16(std::vector<uint8_t>& b) {
  while (b.size() % 16) b.push_back(0);
}
// Overwrites bytes that are already there; the vector is not grown.
void SetLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = v & 0xff;
  b[at + 1] = (v >> 8) & 0xff;
}
void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  SetLe16(b, at, v & 0xffff);
  SetLe16(b, at + 2, v >> 16);
}
}  // namespace

// Order of the file: header, orders, the two pointers, instrument, pattern, sample. The instrument
// lands at 0x70, so its pointer is 7; the pattern at 0xC0 gets 12.
std::vector<uint8_t> MakeS3m(int rows, int speed) {
  std::vector<uint8_t> b(0x60, 0);
  std::memcpy(b.data(), "generated", 9);
  b[0x1C] = 0x1A;
  b[0x1D] = 16;  // module type S3M
  SetLe16(b, 0x20, 2);       // orders (padded to even)
  SetLe16(b, 0x22, 1);       // instruments
  SetLe16(b, 0x24, 1);       // patterns
  SetLe16(b, 0x28, 0x1320);  // made by Scream Tracker 3.20
  SetLe16(b, 0x2A, 2);       // unsigned samples
  std::memcpy(b.data() + 0x2C, "SCRM", 4);
  b[0x30] = 64;         // global volume
  b[0x31] = speed;
  b[0x32] = 125;        // tempo
  b[0x33] = 0x80 | 48;  // stereo, master volume
  // Channels 0 to 3 get 0, 9, 2 and 11, which puts them left, right, left, right; 255 turns the
  // others off.
  for (int i = 0; i < 32; ++i) b[0x40 + i] = i < 4 ? static_cast<uint8_t>(i % 2 ? 8 + i : i) : 255;
  b.push_back(0);    // order 0: pattern 0
  b.push_back(255);  // end of song
  size_t insPtr = b.size();
  Put16(b, 0);
  size_t patPtr = b.size();
  Put16(b, 0);
  PadTo16(b);

  size_t ins = b.size();
  SetLe16(b, insPtr, static_cast<uint32_t>(ins / 16));
  b.resize(ins + 80, 0);
  b[ins] = 1;  // sample
  std::memcpy(b.data() + ins + 1, "square.raw", 10);
  SetLe32(b, ins + 0x10, TRACKER_SAMPLE_BYTES);  // length
  SetLe32(b, ins + 0x14, 0);                     // loop start
  SetLe32(b, ins + 0x18, TRACKER_SAMPLE_BYTES);  // loop end
  b[ins + 0x1C] = 64;                            // volume
  b[ins + 0x1F] = 1;                             // looped
  SetLe32(b, ins + 0x20, 8363);                  // C-4 speed
  std::memcpy(b.data() + ins + 0x30, "square", 6);
  std::memcpy(b.data() + ins + 0x4C, "SCRS", 4);
  size_t samplePtrAt = ins + 0x0D;

  PadTo16(b);
  size_t pat = b.size();
  SetLe16(b, patPtr, static_cast<uint32_t>(pat / 16));
  std::vector<uint8_t> packed;
  // A cell starts with a byte holding the channel in its low bits; 0x20 announces note and
  // instrument, 0x80 an effect and its value. A zero ends the row, so all 64 rows need one, even
  // those after the break.
  for (int row = 0; row < 64; ++row) {
    if (row == 0) {
      packed.insert(packed.end(), {0x20 | 0x80, 0x40, 1, 1, static_cast<uint8_t>(speed)});  // C-4, sample 1, A: speed
    }
    if (row == rows - 1) packed.insert(packed.end(), {0x80 | 1, 3, 0});  // C: pattern break
    packed.push_back(0);
  }
  // The stored length includes its own two bytes: 72 packed bytes with the default arguments give
  // 74.
  Put16(b, static_cast<uint32_t>(packed.size() + 2));
  b.insert(b.end(), packed.begin(), packed.end());

  PadTo16(b);
  size_t sample = b.size();
  // The sample's pointer has 24 bits, with the highest byte stored first and the low 16 bits after
  // it.
  b[samplePtrAt] = static_cast<uint8_t>((sample / 16) >> 16);
  SetLe16(b, samplePtrAt + 1, static_cast<uint32_t>((sample / 16) & 0xffff));
  // The MOD's wave shifted to unsigned: 128 + 100 and 128 - 100.
  for (int i = 0; i < TRACKER_SAMPLE_BYTES; ++i) b.push_back(i < TRACKER_SAMPLE_BYTES / 2 ? 228 : 28);  // unsigned
  return b;
}

// Unlike S3M, IT stores plain 32-bit byte offsets, so nothing is padded. The sample header follows
// the offset tables at 0xCA, and the pattern comes 0x50 bytes later.
std::vector<uint8_t> MakeIt(int rows, int speed) {
  std::vector<uint8_t> b(0xC0, 0);
  std::memcpy(b.data(), "IMPM", 4);
  std::memcpy(b.data() + 4, "generated", 9);
  SetLe16(b, 0x1E, 0x1004);  // row highlights
  SetLe16(b, 0x20, 2);       // orders
  SetLe16(b, 0x22, 0);       // instruments: none, samples play directly
  SetLe16(b, 0x24, 1);       // samples
  SetLe16(b, 0x26, 1);       // patterns
  SetLe16(b, 0x28, 0x0214);  // made with
  SetLe16(b, 0x2A, 0x0214);  // compatible with
  SetLe16(b, 0x2C, 1 | 8);   // stereo, linear slides
  b[0x30] = 128;  // global volume
  b[0x31] = 48;   // mix volume
  b[0x32] = static_cast<uint8_t>(speed);
  b[0x33] = 125;  // tempo
  b[0x34] = 128;  // separation
  for (int i = 0; i < 64; ++i) {
    b[0x40 + i] = 32;  // centre
    b[0x80 + i] = 64;  // full volume
  }
  b.push_back(0);    // order 0: pattern 0
  b.push_back(255);  // end of song
  size_t sampleOffsetAt = b.size();
  Put32(b, 0);
  size_t patternOffsetAt = b.size();
  Put32(b, 0);

  size_t smp = b.size();
  SetLe32(b, sampleOffsetAt, static_cast<uint32_t>(smp));
  b.resize(smp + 0x50, 0);
  std::memcpy(b.data() + smp, "IMPS", 4);
  std::memcpy(b.data() + smp + 4, "square.raw", 10);
  b[smp + 0x11] = 64;         // global volume
  b[smp + 0x12] = 1 | 0x10;   // sample present, looped; 8-bit mono
  b[smp + 0x13] = 64;         // volume
  std::memcpy(b.data() + smp + 0x14, "square", 6);
  b[smp + 0x2E] = 1;          // signed samples
  SetLe32(b, smp + 0x30, TRACKER_SAMPLE_BYTES);  // length
  SetLe32(b, smp + 0x34, 0);                     // loop start
  SetLe32(b, smp + 0x38, TRACKER_SAMPLE_BYTES);  // loop end
  SetLe32(b, smp + 0x3C, 8363);                  // C-5 speed
  size_t samplePointerAt = smp + 0x48;

  size_t pat = b.size();
  SetLe32(b, patternOffsetAt, static_cast<uint32_t>(pat));
  std::vector<uint8_t> packed;
  for (int row = 0; row < 64; ++row) {
    // Channels count from 1 here, and 0x80 announces a mask byte: 1 for a note, 2 for a sample, 8
    // for an effect with its value.
    if (row == 0) packed.insert(packed.end(), {0x80 | 1, 1 | 2 | 8, 60, 1, 1, static_cast<uint8_t>(speed)});  // C-5, sample 1, A: speed
    if (row == rows - 1) packed.insert(packed.end(), {0x80 | 2, 8, 3, 0});  // C: pattern break on channel 2
    packed.push_back(0);
  }
  // Here the length leaves out the 8-byte pattern header: 74 packed bytes with the default
  // arguments are stored as 74.
  Put16(b, static_cast<uint32_t>(packed.size()));
  Put16(b, 64);
  Put32(b, 0);
  b.insert(b.end(), packed.begin(), packed.end());

  SetLe32(b, samplePointerAt, static_cast<uint32_t>(b.size()));
  for (int i = 0; i < TRACKER_SAMPLE_BYTES; ++i) b.push_back(static_cast<uint8_t>(i < TRACKER_SAMPLE_BYTES / 2 ? 100 : -100));
  return b;
}

// Walks the chunks from byte 12, after "RIFF", the size and "WAVE", and passes over those it does
// not know. A file that cannot be opened reads as empty and throws as not being a WAV.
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
    // Only the first 16 bytes are read, so a longer, extensible fmt chunk passes too.
    if (std::memcmp(f.data() + pos, "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
      c.channels = Get16(body + 2);
      c.rate = static_cast<int>(Get32(body + 4));
      bits = Get16(body + 14);
    } else if (std::memcmp(f.data() + pos, "data", 4) == 0) {
      // bits is 0 until a fmt chunk has been read, so data that comes before it throws here as
      // well.
      if (bits != 16) throw std::runtime_error("capture is not 16-bit");
      // The header may claim more than the file holds: with 1000 claimed and 400 present, 200
      // samples are read.
      size_t n = std::min<size_t>(size, avail) / 2;
      c.samples.resize(n);
      for (size_t i = 0; i < n; ++i) c.samples[i] = static_cast<int16_t>(Get16(body + 2 * i));
      return c;
    }
    // Chunks are padded to an even size: one of 5 bytes takes 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  throw std::runtime_error("capture has no data chunk");
}

// With no samples to count the answer is 0. A 16-bit sine of amplitude 0.5 gives about 11585, its
// peak of 16384 divided by the root of two.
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
  // Widened to int first, since 32768, the size of the lowest sample, does not fit 16 bits.
  for (int16_t s : c.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

double CrossingsPerSecond(const TCapture& c) {
  // Only the stretch between the first and the last loud sample counts.
  constexpr int LOUD = 1000;
  size_t frames = c.samples.size() / c.channels;
  // Start values that no loud frame leaves as they are, so silence, like a single loud frame,
  // gives 0 below.
  size_t first = frames, last = 0;
  for (size_t i = 0; i < frames; ++i)
    if (std::abs(c.samples[i * c.channels]) > LOUD) {
      first = std::min(first, i);
      last = i;
    }
  if (first >= last) return 0;
  // Only steps from below zero to zero or above count, one for each cycle of a plain tone: 220 of
  // them over 22050 frames at 44100 Hz give 440.
  int crossings = 0;
  for (size_t i = first + 1; i <= last; ++i)
    if (c.samples[(i - 1) * c.channels] < 0 && c.samples[i * c.channels] >= 0) ++crossings;
  return crossings * static_cast<double>(c.rate) / static_cast<double>(last - first);
}

std::string UseWaveOutput(const std::string& dir, int rate) {
  const std::filesystem::path folder(dir);
  const std::filesystem::path file = folder / "out.wav";
  const std::filesystem::path conf = folder / "alsoft.conf";
  // The stream is a temporary, so the file is closed and complete at the end of this statement.
  // int16 is what ReadCapture accepts. The folder must already exist.
  std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = " << rate
                      << "\nchannels = stereo\nsample-type = int16\ndither = false\nhrtf = false\n"
                      << "[wave]\nfile = " << file.string() << "\n";
  // Both calls replace values already set, so a user's own sound set-up does not reach the tests.
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  return file.string();
}

const std::string& ProcessWaveOutput() {
  struct TFolder {
    std::string dir, file;
    ~TFolder() {
      // With an error code remove_all reports a failure instead of throwing, which a destructor
      // must not do.
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  // Runs on the first call only; later calls return the same path. If it throws, the next call
  // tries again.
  static TFolder out = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "rotfall-wave-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's, so pattern is the actual path from here
    // on.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    TFolder f{pattern, ""};
    f.file = UseWaveOutput(pattern, 44100);
    return f;
  }();
  return out.file;
}

}  // namespace fixtures

