// Sound files made in code for the audio tests: WAV, Ogg Vorbis (through
// libvorbisenc) and a ProTracker MOD, plus a reader for the WAV that OpenAL
// Soft's wave writer produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Interleaved samples in -1..1 of a sine of freq Hz on every channel.
std::vector<float> Sine(double freq, int rate, double seconds, int channels, float amplitude = 0.5f);

// A PCM WAV file of the samples (bits 8 or 16).
std::vector<uint8_t> MakeWav(const std::vector<float>& samples, int channels, int rate, int bits);
// An Ogg Vorbis file of the samples.
std::vector<uint8_t> MakeOgg(const std::vector<float>& samples, int channels, int rate);
// A 4-channel ProTracker module: one looped square-wave sample played on
// channel 1 from the first row; the song lasts rows x speed ticks of 20 ms.
std::vector<uint8_t> MakeMod(int rows = 8, int speed = 2);
// The same song as a Scream Tracker 3 and as an Impulse Tracker module.
std::vector<uint8_t> MakeS3m(int rows = 8, int speed = 2);
std::vector<uint8_t> MakeIt(int rows = 8, int speed = 2);

struct TCapture {
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;  // interleaved
};
// Reads a 16-bit WAV as written by OpenAL Soft's wave writer; throws
// std::runtime_error when it is not one.
TCapture ReadCapture(const std::string& path);
// Root mean square over the samples of one channel (or all when channel < 0).
double Rms(const TCapture& c, int channel = -1);
int PeakAbs(const TCapture& c);
// Upward zero crossings per second on channel 0, over the part that sounds.
double CrossingsPerSecond(const TCapture& c);

// Points OpenAL Soft at its wave writer: writes "alsoft.conf" into dir and
// sets the environment; returns the wave file's path. OpenAL Soft reads its
// set-up once per process, so call this before anything opens the driver.
std::string UseWaveOutput(const std::string& dir, int rate);
// The one wave output of this process (44100 Hz stereo), set up on first
// use in a temporary folder that is removed at exit.
const std::string& ProcessWaveOutput();

}  // namespace fixtures
