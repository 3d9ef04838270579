// Screen movies and the pixmap delta coding they are stored with.
//
// TMovie grabs the screen at 24 frames per second while recording and saves
// the frames into a pak archive (compressed, level 9):
//
//   "header.dat"           32-bit little-endian: the highest frame index
//   "audio.ogg"            optional soundtrack (never written by the recorder)
//   "frames\<N>.png"       frame N as a PNG picture
//   "frames\<N>.delta"     frame N as a delta against the frame before
//
// A frame is stored as a picture or as a delta, whichever is smaller; a
// frame equal to the one before is left out. Playback loads such an archive
// and draws the current frame over the whole screen:
//
//   movie->Record();  ...  movie->Update() every pass  ...  movie->Save("m.pak");
//   movie->Load("m.pak"); movie->Play();  ...  movie->Update(); movie->Render();
//
// A delta is CompressBank (level 5) over width x height x 3 bytes: per
// pixel, row by row, the new red, green and blue, or 1, 1, 1 for a pixel
// that did not change.
//
//   BankRef d = CalculatePixmapDelta(*previous, *next);  // null: no change
//   if (d && !ApplyPixmapDelta(*shown, *d)) ...           // rejected, shown untouched
//
// Deltas read back from an archive come from outside: ApplyPixmapDelta
// checks the announced size against the pixmap before inflating anything
// and rejects damaged data without touching the pixmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Pak.h"
#include "platform/Audio.h"
#include "platform/Graphics.h"
#include "platform/Pixmap.h"
#include "platform/Stream.h"

// ---- Pixmap deltas and companions ----

// Level CompressBank packs deltas with.
constexpr int DELTA_COMPRESSION_LEVEL = 5;
// The three bytes that stand for an unchanged pixel.
constexpr uint8_t DELTA_UNCHANGED = 1;

// The compressed delta turning previous into next, or null when every
// pixel is unchanged (whole ARGB words compared). Alpha is not stored: a
// changed pixel comes back opaque, and one that changes to exactly
// 1, 1, 1 comes back unchanged (DeltaIsExact tells). Throws
// std::invalid_argument when the sizes differ: a delta cannot say that.
BankRef CalculatePixmapDelta(const TPixmap& previous, const TPixmap& next);
// True when applying the delta of previous -> next to previous gives next
// exactly: the sizes agree and every changed pixel is opaque and not
// 1, 1, 1. The recorder stores a picture where this fails.
bool DeltaIsExact(const TPixmap& previous, const TPixmap& next);
// Writes the changed pixels of delta into pixmap as opaque colours (timed
// under " - Applying"). Returns 1; 0 with error set (when not null) for a
// delta that is truncated, corrupt or made for another pixel count, in which case
// the pixmap is left as it was.
int ApplyPixmapDelta(TPixmap& pixmap, const TBank& delta, std::string* error = nullptr);

// 1 when both have the same size and every pixel (ARGB) is equal.
int PixmapsEqual(const TPixmap& a, const TPixmap& b);
// The ARGB pixel, or 0x00010101 (alpha 0, red, green, blue 1) outside.
uint32_t ReadPixelWrapped(const TPixmap& pixmap, int x, int y);
// Moves x and y once by the width or height into range and writes there;
// a position still outside after that one move writes nothing.
void WritePixelWrapped(TPixmap& pixmap, int x, int y, uint32_t argb);
// The fraction of a's pixels that equal b's pixel at (x + dx, y + dy) or
// whose shifted position falls outside a's size. Pixels beyond b's size
// read as 0. An empty a gives 1.
float CalculatePixmapSimilarity(const TPixmap& a, const TPixmap& b, int dx, int dy);

// ---- Movies ----

// One grabbed frame of a recording.
class TMovieFrame : public TObject {
  RF_CLASS(TMovieFrame, TObject)
 public:
  int Index = 0;      // frame index: milliseconds since the start / FRAME_INTERVAL
  PixmapRef Pixmap;  // the grabbed screen
};
using MovieFrameRef = std::shared_ptr<TMovieFrame>;

// Records the screen into a movie archive and plays such an archive back.
// The screen is the current graphics context (SetGraphics); without one,
// nothing is grabbed or drawn. Times come from MilliSecs. Failures are
// logged as errors and kept in LastError.
class TMovie : public TObject {
  RF_CLASS(TMovie, TObject)
 public:
  static constexpr int FRAMES_PER_SECOND = 24;
  static constexpr float FRAME_INTERVAL = 1000.0f / FRAMES_PER_SECOND;  // ms, 41.6666679
  static constexpr int COMPRESSION_LEVEL = 5;  // PNG and delta level of Save

  TMovie();

  // Opens a movie archive: the frame count from "header.dat" and the
  // soundtrack "audio.ogg" when present. Returns 1; 0 (LastError) when the
  // file is missing, damaged or has no header, and the movie loaded before
  // stays. A soundtrack that cannot be decoded is left out (LastError).
  int Load(const std::string& location);
  // Stores the grabbed frames, empties the grab list and writes the archive
  // to a disk location (progress lines on the standard output). Returns 1;
  // 0 (LastError) when the archive could not be written (its entries are
  // kept, so a later Save can still write them) or a frame could not be
  // encoded.
  int Save(const std::string& location);
  // Starts playback from frame 0 and the soundtrack on a new channel.
  int Play();
  // Ends playback; the soundtrack plays on.
  int Stop();
  // Starts a new recording: earlier grabs and frames are dropped.
  int Record();
  // Grabs the whole screen as a frame of the current index.
  int SaveFrame();
  // Shows frame index: its delta applied to the frame shown, or its
  // picture. Returns 1; 0 (LastError) when the entry is damaged, which
  // leaves the frame shown as it was. An index without an entry keeps the
  // frame shown and returns 1.
  int LoadFrame(int index);
  // Once per pass: works out the frame index, grabs while recording,
  // loads frames while playing (and stops past the last one), counts the
  // frames per second.
  int Update();
  // While playing, draws the current frame stretched over the screen.
  int Render();

  int Recording() const { return _recording; }
  int Playing() const { return _playing; }
  int MaxFrames() const { return _maxFrames; }
  int CurrentFrameIndex() const { return _currentFrameIndex; }
  int Fps() const { return _fps; }  // frame-index changes in the last whole second
  const std::vector<MovieFrameRef>& GrabbedFrames() const { return _pixmaps; }
  const PixmapRef& CurrentFramePixmap() const { return _currentFramePixmap; }
  const std::shared_ptr<TPlatformImage>& CurrentFrame() const { return _currentFrame; }
  const AudioSoundRef& Soundtrack() const { return _sound; }
  const AudioChannelRef& SoundChannel() const { return _soundChannel; }
  TPakFile& Archive() const { return *_pak; }
  const std::string& LastError() const { return _lastError; }

 private:
  static PakRef NewArchive();
  int Fail(std::string text);
  int FrameIndexAt(int now) const;

  std::vector<MovieFrameRef> _pixmaps;  // frames grabbed while recording
  PakRef _pak;
  int _startTime = 0;  // MilliSecs at the start of recording or playback
  PixmapRef _currentFramePixmap;  // the frame being built during playback
  std::shared_ptr<TPlatformImage> _currentFrame;
  int _currentFrameIndex = 0, _oldFrameIndex = 0;
  int _recording = 0, _playing = 0;
  int _maxFrames = 0;
  int _fpsTicks = 0, _fpsTimer = 0, _fps = 0;
  AudioSoundRef _sound;
  AudioChannelRef _soundChannel;
  std::string _lastError;
};
using MovieRef = std::shared_ptr<TMovie>;
