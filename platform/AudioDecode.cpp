/*
 * Turns a whole sound file in memory into what a driver needs to play it. The first four bytes
 * pick the format: WAV is converted directly, while Ogg Vorbis and tracker modules go through a
 * decoder that delivers 16-bit frames on request. PrepareSound opens such a decoder without
 * looping to learn the length, then either decodes everything into pcm or, for long sounds or
 * those of unknown length, keeps a copy of the file for decoding during playback. Bad data is
 * reported by throwing TAudioError.
 */
#include "platform/AudioDecode.h"

#include <libopenmpt/libopenmpt.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/Audio.h"

namespace detail {
namespace {

constexpr int MIN_RATE = 1000;
constexpr int MAX_RATE = 192000;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would not
// fit in an int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

std::string FourCC(const uint8_t* p) {
  std::string s(reinterpret_cast<const char*>(p), 4);
  for (char& c : s)
    if (c < 32 || c > 126) c = '?';
  return s;
}

// Later code divides by the channel count and sizes buffers with it, so this has to pass before a
// format is used.
void CheckFormat(int channels, int rate, const char* what) {
  if (channels < 1 || channels > 2)
    throw TAudioError(std::string(what) + " has " + std::to_string(channels) + " channels; only mono and stereo are supported");
  if (rate < MIN_RATE || rate > MAX_RATE)
    throw TAudioError(std::string(what) + " has an unsupported sample rate of " + std::to_string(rate));
}

// --- WAV ---------------------------------------------------------------

struct TWavInfo {
  int channels = 0, rate = 0, bits = 0;
  // A view into the caller's file, not a copy.
  std::span<const uint8_t> samples;
};

// The subformat GUID of PCM in WAVE_FORMAT_EXTENSIBLE, after its first two bytes.
constexpr uint8_t PCM_GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// wav -> "RIFF" size "WAVE" { chunk }, chunk -> id size body [pad byte];
// needs one "fmt " and one "data" chunk in either order.
TWavInfo ParseWav(std::span<const uint8_t> data) {
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
    throw TAudioError("not a RIFF WAVE file");
  TWavInfo info;
  bool haveFmt = false, haveData = false;
  size_t pos = 12;
  // pos never passes the end, so the subtraction cannot wrap: each chunk's size is checked against
  // the bytes left before its body is read. The size in the RIFF header is not used, unknown
  // chunks are skipped, and a tail of under 8 bytes is ignored.
  while (data.size() - pos >= 8) {
    const uint8_t* head = data.data() + pos;
    uint32_t size = Le32(head + 4);
    size_t left = data.size() - pos - 8;
    if (size > left)
      throw TAudioError("WAV chunk '" + FourCC(head) + "' of " + std::to_string(size) + " bytes runs past the end of the file");
    const uint8_t* body = head + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (haveFmt) throw TAudioError("WAV file has two format chunks");
      if (size < 16) throw TAudioError("WAV format chunk is too short");
      uint16_t tag = Le16(body);
      if (tag == 0xFFFE) {
        // An extensible header is 16 basic bytes, a 2-byte extension size and 22 bytes of
        // extension, 40 in all. The GUID fills the last 16: its first two bytes hold the format
        // tag, 1 for PCM, and the other 14 must match the fixed tail.
        if (size < 40 || Le16(body + 16) < 22 || Le16(body + 24) != 1 || std::memcmp(body + 26, PCM_GUID_TAIL, 14) != 0)
          throw TAudioError("WAV file is not PCM");
      } else if (tag != 1) {
        throw TAudioError("WAV file is not PCM (format " + std::to_string(tag) + ")");
      }
      info.channels = Le16(body + 2);
      // Capped so that a huge rate does not turn negative as an int; CheckFormat then refuses it.
      info.rate = static_cast<int>(std::min<uint32_t>(Le32(body + 4), 0x7fffffff));
      info.bits = Le16(body + 14);
      CheckFormat(info.channels, info.rate, "WAV file");
      if (info.bits != 8 && info.bits != 16)
        throw TAudioError("WAV file has " + std::to_string(info.bits) + "-bit samples; only 8 and 16 are supported");
      // The decoder steps by this computed frame size, 2 * 16 / 8 = 4 bytes for 16-bit stereo, so
      // a header that says otherwise is refused.
      if (Le16(body + 12) != info.channels * info.bits / 8) throw TAudioError("WAV block alignment does not match its format");
      haveFmt = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (haveData) throw TAudioError("WAV file has two data chunks");
      info.samples = data.subspan(pos + 8, size);
      haveData = true;
    }
    pos += 8 + size;
    // Chunks start on even offsets: a 5-byte body at offset 20 ends at 25, and the next chunk
    // begins at 26.
    if (size & 1) {
      if (pos == data.size()) break;  // a missing final pad byte is common and harmless
      ++pos;
    }
  }
  if (!haveFmt) throw TAudioError("WAV file has no format chunk");
  if (!haveData) throw TAudioError("WAV file has no data chunk");
  if (info.samples.size() < static_cast<size_t>(info.channels * info.bits / 8)) throw TAudioError("WAV file has no samples");
  return info;
}

TSoundData DecodeWav(std::span<const uint8_t> data, int flags) {
  TWavInfo info = ParseWav(data);
  size_t frameBytes = static_cast<size_t>(info.channels * info.bits / 8);
  // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
  size_t frames = info.samples.size() / frameBytes;
  TSoundData out;
  out.format = AudioFormat::Wav;
  out.channels = info.channels;
  out.rate = info.rate;
  out.frames = static_cast<int64_t>(frames);
  out.loop = flags & SOUND_LOOP;
  size_t count = frames * info.channels;
  out.pcm.resize(count);
  const uint8_t* s = info.samples.data();
  if (info.bits == 8) {
    // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    for (size_t i = 0; i < count; ++i) out.pcm[i] = static_cast<int16_t>((s[i] - 128) * 256);
  } else {
    for (size_t i = 0; i < count; ++i) out.pcm[i] = static_cast<int16_t>(Le16(s + 2 * i));
  }
  return out;
}

// --- Ogg Vorbis -----------------------------------------------------------

class TOggDecoder final : public TAudioDecoder {
 public:
  TOggDecoder(std::span<const uint8_t> data, bool loop) : _data(data), _loop(loop) {
    // The callbacks receive this object and read from _data, so the caller's bytes must outlive
    // the decoder. There is no close callback, as nothing here needs closing.
    ov_callbacks cb{&ReadCb, &SeekCb, nullptr, &TellCb};
    int r = ov_open_callbacks(this, &_vf, nullptr, 0, cb);
    if (r < 0) throw TAudioError("not a readable Ogg Vorbis file (error " + std::to_string(r) + ")");
    _opened = true;
    vorbis_info* vi = ov_info(&_vf, 0);
    if (!vi) throw TAudioError("Ogg Vorbis file has no stream information");
    _channels = vi->channels;
    _rate = vi->rate > 0x7fffffff ? 0x7fffffff : static_cast<int>(vi->rate);
    CheckFormat(_channels, _rate, "Ogg Vorbis file");
    ogg_int64_t total = ov_pcm_total(&_vf, -1);
    // An error or a zero total both become -1, unknown, which makes PrepareSound stream the sound.
    _frames = total > 0 ? total : -1;
  }
  ~TOggDecoder() override {
    if (_opened) ov_clear(&_vf);
  }

  // Fills out completely unless the sound ends, so a short count means the end. A looping
  // 1000-frame sound asked for 2500 frames gives 1000, rewinds, gives 1000, rewinds and gives 500.
  // _ended persists, so later calls return 0.
  size_t Read(int16_t* out, size_t frames) override {
    size_t done = 0;
    bool restarted = false;  // a loop that gives nothing after a rewind must end
    while (done < frames) {
      if (_ended) break;
      int link = 0;
      // Sizes are in bytes, two per sample. The cap keeps the request within an int; ov_read may
      // return less than asked, which the loop makes up for.
      size_t want = std::min<size_t>((frames - done) * _channels * 2, 1 << 16);
      long got = ov_read(&_vf, reinterpret_cast<char*>(out + done * _channels), static_cast<int>(want), 0, 2, 1, &link);
      // A hole is a gap in the data; decoding carries on after it.
      if (got == OV_HOLE) continue;
      if (got < 0) throw TAudioError("Ogg Vorbis data is damaged (error " + std::to_string(got) + ")");
      if (got > 0) {
        // A chained stream that changes its format cannot be played as one sound.
        vorbis_info* vi = ov_info(&_vf, link);
        if (!vi || vi->channels != _channels || vi->rate != _rate) {
          // A change of format counts as the end of the sound. The samples just read are not added
          // to done, so they are overwritten or left outside the returned count.
          _ended = !_loop || !Restart(restarted);
          continue;
        }
        done += static_cast<size_t>(got) / (2 * _channels);
        restarted = false;
        continue;
      }
      _ended = !_loop || !Restart(restarted);
    }
    return done;
  }

 private:
  bool Restart(bool& restarted) {
    if (restarted) return false;
    restarted = true;
    return ov_pcm_seek(&_vf, 0) == 0;
  }

  static size_t ReadCb(void* ptr, size_t size, size_t n, void* src) {
    auto* self = static_cast<TOggDecoder*>(src);
    if (size == 0) return 0;
    size_t left = self->_data.size() - self->_pos;
    // Works like fread: only whole items are copied and counted. Dividing what is left by size
    // avoids multiplying two values that could overflow.
    size_t count = std::min(n, left / size);
    std::memcpy(ptr, self->_data.data() + self->_pos, count * size);
    self->_pos += count * size;
    return count;
  }
  static int SeekCb(void* src, ogg_int64_t offset, int whence) {
    auto* self = static_cast<TOggDecoder*>(src);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(self->_pos) : static_cast<int64_t>(self->_data.size());
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    int64_t to = base + offset;
    if (offset > 0 && to < base) return -1;
    // Seeking exactly to the end is allowed, as vorbisfile does that to measure the file. A
    // refused seek leaves _pos where it was.
    if (to < 0 || to > static_cast<int64_t>(self->_data.size())) return -1;
    self->_pos = static_cast<size_t>(to);
    return 0;
  }
  static long TellCb(void* src) { return static_cast<long>(static_cast<TOggDecoder*>(src)->_pos); }

  std::span<const uint8_t> _data;
  size_t _pos = 0;
  bool _loop;
  bool _opened = false;
  bool _ended = false;
  OggVorbis_File _vf{};
};

// --- Tracker modules ------------------------------------------------------

// Module kinds we play; libopenmpt reads many more.
constexpr const char* MODULE_TYPES[] = {"it", "mod", "s3m"};

// Channels of a ProTracker-family module by the tag at offset 1080; 0 for
// the old 15-sample kind, which has no tag.
int ModChannels(std::span<const uint8_t> data) {
  // Unknown tags also give 0, and then CheckModLayout tests nothing. Any other result implies at
  // least 1084 bytes, which makes the fixed offsets read there valid.
  if (data.size() < 1084) return 0;
  std::string tag(reinterpret_cast<const char*>(data.data()) + 1080, 4);
  for (const char* four : {"M.K.", "M!K!", "M&K!", "FLT4", "4CHN", "N.T."})
    if (tag == four) return 4;
  if (tag == "6CHN") return 6;
  if (tag == "8CHN" || tag == "OCTA" || tag == "CD81" || tag == "FLT8") return 8;
  if (tag[1] == 'C' && tag[2] == 'H' && tag[3] == 'N' && tag[0] >= '1' && tag[0] <= '9') return tag[0] - '0';
  // Two-digit counts, such as "16CN" for 1 * 10 + 6 = 16 channels.
  if (tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N') && std::isdigit(static_cast<unsigned char>(tag[0])) &&
      std::isdigit(static_cast<unsigned char>(tag[1])))
    return (tag[0] - '0') * 10 + (tag[1] - '0');
  return 0;
}

// libopenmpt plays cut-short MODs with the missing patterns left empty, as
// trackers do; for the game such a file is damaged and is refused.
void CheckModLayout(std::span<const uint8_t> data) {
  int channels = ModChannels(data);
  if (channels == 0) return;
  int songLength = data[950];
  if (songLength < 1 || songLength > 128) throw TAudioError("MOD song length " + std::to_string(songLength) + " is out of range");
  int patterns = 0;
  // All 128 order entries are scanned, not just the first songLength, and the highest pattern
  // number sets how many must be stored. With 4 channels and a highest entry of 9, that is 10
  // patterns of 64 rows at 4 bytes a note: 1084 + 10 * 64 * 4 * 4 = 11324 bytes. Sample data is
  // not counted.
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, data[952 + i] + 1);
  size_t need = 1084 + static_cast<size_t>(patterns) * 64 * channels * 4;
  if (data.size() < need) throw TAudioError("MOD file is cut short in its patterns");
}

class TModuleDecoder final : public TAudioDecoder {
 public:
  TModuleDecoder(std::span<const uint8_t> data, bool loop) {
    int error = 0;
    const char* message = nullptr;
    _mod = openmpt_module_create_from_memory2(data.data(), data.size(), &openmpt_log_func_silent, nullptr,
                                              &openmpt_error_func_ignore, nullptr, &error, &message, nullptr);
    std::string why = message ? message : "";
    openmpt_free_string(message);
    // Whatever is neither RIFF nor OggS arrives here, so the message names every supported format.
    if (!_mod) throw TAudioError("not a readable sound file (WAV, Ogg Vorbis, IT, MOD or S3M)" + (why.empty() ? "" : ": " + why));
    const char* type = openmpt_module_get_metadata(_mod, "type");
    std::string kind = type ? type : "";
    openmpt_free_string(type);
    if (std::none_of(std::begin(MODULE_TYPES), std::end(MODULE_TYPES), [&](const char* t) { return kind == t; })) {
      // The destructor does not run when a constructor throws, so each failure after this point
      // has to destroy the module itself.
      openmpt_module_destroy(_mod);
      throw TAudioError("module type '" + kind + "' is not supported; only IT, MOD and S3M");
    }
    if (kind == "mod") {
      try {
        CheckModLayout(data);
      } catch (...) {
        openmpt_module_destroy(_mod);
        throw;
      }
    }
    double seconds = openmpt_module_get_duration_seconds(_mod);
    if (!(seconds > 0)) {
      openmpt_module_destroy(_mod);
      throw TAudioError("module plays nothing");
    }
    // For libopenmpt -1 repeats forever and 0 plays once.
    openmpt_module_set_repeat_count(_mod, loop ? -1 : 0);
    _channels = 2;
    _rate = MODULE_RATE;
    // Rounded to the nearest frame; looping or extremely long modules get -1, unknown.
    _frames = loop || seconds > 1e6 ? -1 : static_cast<int64_t>(seconds * MODULE_RATE + 0.5);
  }
  ~TModuleDecoder() override { openmpt_module_destroy(_mod); }

  size_t Read(int16_t* out, size_t frames) override {
    size_t done = 0;
    while (done < frames) {
      size_t got = openmpt_module_read_interleaved_stereo(_mod, MODULE_RATE, frames - done, out + 2 * done);
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  openmpt_module* _mod = nullptr;
};

// Decodes all of a sound when it fits in limit bytes; false when it does not.
bool DecodeAll(TAudioDecoder& dec, size_t limit, std::vector<int16_t>& pcm) {
  constexpr size_t CHUNK = 16384;
  // The limit is in bytes and samples take two. PrepareSound passes 4194304, which allows 2097152
  // samples, or 1048576 stereo frames. A read shorter than CHUNK marks the end, so this relies on
  // Read filling its buffer until then, and a looping decoder would always run into the limit. On
  // false, pcm holds a partial result.
  size_t maxSamples = limit / 2;
  if (dec.Frames() > 0) pcm.reserve(std::min(static_cast<size_t>(dec.Frames()) * dec.Channels(), maxSamples));
  for (;;) {
    size_t at = pcm.size();
    pcm.resize(at + CHUNK * dec.Channels());
    size_t got = dec.Read(pcm.data() + at, CHUNK);
    pcm.resize(at + got * dec.Channels());
    if (pcm.size() > maxSamples) return false;
    if (got < CHUNK) return true;
  }
}

}  // namespace

AudioFormat DetectAudioFormat(std::span<const uint8_t> data) {
  if (data.size() >= 4 && std::memcmp(data.data(), "RIFF", 4) == 0) return AudioFormat::Wav;
  if (data.size() >= 4 && std::memcmp(data.data(), "OggS", 4) == 0) return AudioFormat::Ogg;
  if (data.empty()) throw TAudioError("sound file is empty");
  // Not a positive match: opening the module decides whether the data is playable.
  return AudioFormat::Module;
}

std::unique_ptr<TAudioDecoder> OpenAudioDecoder(std::span<const uint8_t> data, bool loop) {
  switch (DetectAudioFormat(data)) {
    case AudioFormat::Ogg: return std::make_unique<TOggDecoder>(data, loop);
    case AudioFormat::Module: return std::make_unique<TModuleDecoder>(data, loop);
    case AudioFormat::Wav: break;
  }
  throw TAudioError("WAV files are not streamed");
}

TSoundData PrepareSound(std::span<const uint8_t> data, int flags) {
  AudioFormat format = DetectAudioFormat(data);
  // WAV data is converted whole, whatever its size and whether or not SOUND_STREAM is set.
  if (format == AudioFormat::Wav) return DecodeWav(data, flags);

  TSoundData out;
  out.format = format;
  out.loop = flags & SOUND_LOOP;
  // One pass without looping tells the length and checks the data.
  auto dec = OpenAudioDecoder(data, false);
  out.channels = dec->Channels();
  out.rate = dec->Rate();
  out.frames = dec->Frames();
  // Size as 16-bit PCM: 10 s of 44100 Hz stereo is 1764000 bytes and gets decoded now, while 30 s
  // is 5292000, above the 2097152 threshold, and is streamed.
  int64_t bytes = out.frames < 0 ? -1 : out.frames * out.channels * 2;
  bool stream = (flags & SOUND_STREAM) || bytes < 0 || bytes > static_cast<int64_t>(AUDIO_STREAM_THRESHOLD);
  if (!stream) {
    // The length is only an estimate for modules: a longer sound is streamed.
    if (DecodeAll(*dec, AUDIO_STREAM_THRESHOLD * 2, out.pcm)) {
      if (out.pcm.empty()) throw TAudioError("sound file has no samples");
      // The counted frames replace the estimate.
      out.frames = static_cast<int64_t>(out.pcm.size() / out.channels);
      return out;
    }
    // The first decoder has already been read from, so a fresh one lets the probe below start at
    // the beginning.
    out.pcm = {};
    dec = OpenAudioDecoder(data, false);
  }
  // Check that sound comes out before keeping the file for streaming.
  std::vector<int16_t> probe(4096 * static_cast<size_t>(out.channels));
  if (dec->Read(probe.data(), 4096) == 0) throw TAudioError("sound file has no samples");
  out.streamed = true;
  // The caller's bytes need not outlast this call, so streaming gets its own shared copy.
  out.file = std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end());
  return out;
}

}  // namespace detail
