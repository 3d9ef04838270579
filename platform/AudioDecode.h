// Sound file decoding for the audio drivers: WAV parsed here, Ogg Vorbis
// through libvorbisfile, IT/MOD/S3M through libopenmpt. Every decoder gives
// interleaved signed 16-bit frames. Input is untrusted: bad data raises
// TAudioError, never reads outside the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace detail {

class TAudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class AudioFormat { Wav, Ogg, Module };

// Frames per second that modules are rendered at.
constexpr int MODULE_RATE = 44100;

// A sound file read and checked, ready for a driver: either decoded PCM or,
// for a streamed sound, the file itself to open decoders over.
struct TSoundData {
  AudioFormat format = AudioFormat::Wav;
  int channels = 0;
  int rate = 0;
  int64_t frames = -1;  // -1 when unknown
  bool loop = false;
  bool streamed = false;
  std::vector<int16_t> pcm;                           // interleaved, when not streamed
  std::shared_ptr<const std::vector<uint8_t>> file;   // when streamed
};

class TAudioDecoder {
 public:
  virtual ~TAudioDecoder() = default;
  int Channels() const { return _channels; }
  int Rate() const { return _rate; }
  // Total frames of one pass, -1 when unknown.
  int64_t Frames() const { return _frames; }
  // Fills up to frames interleaved frames into out; fewer only at the end
  // (a looping decoder never ends). Raises TAudioError on bad data.
  virtual size_t Read(int16_t* out, size_t frames) = 0;

 protected:
  int _channels = 0, _rate = 0;
  int64_t _frames = -1;
};

// Which decoder the bytes need; raises TAudioError when none fits.
AudioFormat DetectAudioFormat(std::span<const uint8_t> data);
// A decoder over data, which must outlive it. Raises TAudioError.
std::unique_ptr<TAudioDecoder> OpenAudioDecoder(std::span<const uint8_t> data, bool loop);
// Reads a whole file: WAV is always decoded, Ogg and modules are decoded
// unless flags ask for streaming or they exceed AUDIO_STREAM_THRESHOLD.
// Raises TAudioError.
TSoundData PrepareSound(std::span<const uint8_t> data, int flags);

}  // namespace detail
