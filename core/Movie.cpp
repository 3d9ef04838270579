/*
 * Turns successive screen grabs into per-pixel differences, keeps them as archive entries and
 * rebuilds the pictures from them for playback. Update drives both directions: it derives a frame
 * index from the clock, and a changed index leads to a grab while recording or to LoadFrame while
 * playing, whose result Render draws. Save and Load meet in _pak, which Save fills from the grab
 * list and Load replaces as a whole. A delta has meaning only on top of the picture it was
 * computed from, so decoding has to start at a picture and go on in rising order.
 */
#include "core/Movie.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "core/Encoding.h"
#include "core/Log.h"
#include "core/Timing.h"
#include "platform/Clock.h"

namespace {

// Pixel bytes lie in memory as red, green, blue, alpha, so 10, 20, 30, 255 becomes 0xFF0A141E.
inline uint32_t Argb(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

inline bool IsUnchangedMark(const uint8_t* t) {
  return t[0] == DELTA_UNCHANGED && t[1] == DELTA_UNCHANGED && t[2] == DELTA_UNCHANGED;
}

// Returning 0 lets a caller set the message and leave in one statement.
int Reject(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return 0;
}

}  // namespace

// For a 2 x 1 picture going from (9,9,9,255) (5,6,7,255) to (9,9,9,255) (5,6,8,255), the bytes
// before compression are 1, 1, 1, 5, 6, 8.
BankRef CalculatePixmapDelta(const TPixmap& previous, const TPixmap& next) {
  const int w = next.Width(), h = next.Height();
  if (previous.Width() != w || previous.Height() != h)
    throw std::invalid_argument("pixmap delta between pictures of different sizes");
  // The size_t cast comes first, so the product is not worked out in int.
  std::vector<uint8_t> raw(size_t(w) * h * 3);
  uint8_t* out = raw.data();
  bool changed = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = previous.PixelPtr(0, y);
    const uint8_t* b = next.PixelPtr(0, y);
    for (int x = 0; x < w; ++x, a += 4, b += 4, out += 3) {
      if (std::memcmp(a, b, 4) == 0) {
        out[0] = out[1] = out[2] = DELTA_UNCHANGED;
      } else {
        out[0] = b[0];
        out[1] = b[1];
        out[2] = b[2];
        changed = true;
      }
    }
  }
  // Null instead of a bank full of marks lets Save leave the frame out altogether.
  if (!changed) return nullptr;
  return std::make_shared<TBank>(CompressBank(raw, DELTA_COMPRESSION_LEVEL));
}

bool DeltaIsExact(const TPixmap& previous, const TPixmap& next) {
  const int w = next.Width(), h = next.Height();
  if (previous.Width() != w || previous.Height() != h) return false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = previous.PixelPtr(0, y);
    const uint8_t* b = next.PixelPtr(0, y);
    for (int x = 0; x < w; ++x, a += 4, b += 4) {
      if (std::memcmp(a, b, 4) == 0) continue;
      // ApplyPixmapDelta writes alpha 255 and skips 1, 1, 1, so a changed pixel such as
      // (9,9,9,128) or (1,1,1,255) would come back different.
      if (b[3] != 255 || IsUnchangedMark(b)) return false;
    }
  }
  return true;
}

int ApplyPixmapDelta(TPixmap& pixmap, const TBank& delta, std::string* error) {
  BeginTiming(" - Applying");
  // The destructor ends the timing on each way out, the early rejections included, so BeginTiming
  // stays paired.
  struct EndTiming {
    ~EndTiming() { FinishTiming(); }
  } endTiming;

  const uint64_t expected = uint64_t(pixmap.Width()) * uint64_t(pixmap.Height()) * 3;
  // The announced size is checked first, so that a damaged delta cannot
  // make us inflate more than one frame.
  if (delta.Size() < 4) return Reject(error, "pixmap delta too short");
  // The first four bytes are the unpacked size, lowest byte first: 00 10 0E 00 reads as 921600,
  // which is right for 640 x 480 x 3.
  const uint32_t announced = uint32_t(delta.Buf()[0]) | uint32_t(delta.Buf()[1]) << 8 |
                             uint32_t(delta.Buf()[2]) << 16 | uint32_t(delta.Buf()[3]) << 24;
  if (announced != expected)
    return Reject(error, "pixmap delta of " + std::to_string(announced) + " bytes for a picture of " +
                             std::to_string(expected));
  std::vector<uint8_t> raw;
  try {
    raw = DecompressBank(delta.Bytes());
  } catch (const TCompressionError& e) {
    return Reject(error, std::string("pixmap delta unreadable: ") + e.what());
  }
  // The announced size was only a claim. The loop below reads exactly this many bytes without
  // further checks, and no pixel has been written up to here.
  if (raw.size() != expected) return Reject(error, "pixmap delta of the wrong size");

  const uint8_t* in = raw.data();
  for (int y = 0; y < pixmap.Height(); ++y) {
    uint8_t* p = pixmap.PixelPtr(0, y);
    // The input moves on by three bytes for an unchanged pixel too; otherwise all later pixels
    // would take their colours from the wrong place.
    for (int x = 0; x < pixmap.Width(); ++x, p += 4, in += 3) {
      if (IsUnchangedMark(in)) continue;
      p[0] = in[0];
      p[1] = in[1];
      p[2] = in[2];
      p[3] = 255;
    }
  }
  return 1;
}

// Compares row by row, four bytes a pixel, so a difference in alpha alone counts. Two empty
// pictures of the same size are equal.
int PixmapsEqual(const TPixmap& a, const TPixmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 0;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.PixelPtr(0, y), b.PixelPtr(0, y), size_t(a.Width()) * 4) != 0) return 0;
  return 1;
}

// Unlike WritePixelWrapped, this does not move the position into range.
uint32_t ReadPixelWrapped(const TPixmap& pixmap, int x, int y) {
  if (!pixmap.Contains(x, y)) return 0x00010101u;
  return Argb(pixmap.PixelPtr(x, y));
}

// With a width of 10, x = -3 is written at 7 and x = 12 at 2, while x = -13 only gets to -3 and is
// dropped.
void WritePixelWrapped(TPixmap& pixmap, int x, int y, uint32_t argb) {
  if (x < 0) x += pixmap.Width();
  else if (x >= pixmap.Width()) x -= pixmap.Width();
  if (y < 0) y += pixmap.Height();
  else if (y >= pixmap.Height()) y -= pixmap.Height();
  pixmap.WritePixel(x, y, argb);  // nothing when still outside
}

float CalculatePixmapSimilarity(const TPixmap& a, const TPixmap& b, int dx, int dy) {
  const int w = a.Width(), h = a.Height();
  if (w == 0 || h == 0) return 1.0f;
  int64_t same = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Added in 64 bits, so that a large shift cannot overflow int.
      const int64_t sx = int64_t(x) + dx, sy = int64_t(y) + dy;
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
        // Positions shifted out count as equal: for a picture 4 wide and dx = 1 the last column
        // matches whatever it holds, so the result is at least 0.25.
        ++same;
        continue;
      }
      // b may be smaller than a, so it is read through ReadPixel and not through a raw pointer.
      if (Argb(a.PixelPtr(x, y)) == b.ReadPixel(int(sx), int(sy))) ++same;
    }
  return float(double(same) / (double(w) * h));
}

// ---- TMovie ----

RF_REGISTER(TMovieFrame) { t.Field("Index", &TMovieFrame::Index); }

RF_REGISTER(TMovie) {
  t.Method("Load", &TMovie::Load);
  t.Method("Save", &TMovie::Save);
  t.Method("Play", &TMovie::Play);
  t.Method("Stop", &TMovie::Stop);
  t.Method("Record", &TMovie::Record);
  t.Method("SaveFrame", &TMovie::SaveFrame);
  t.Method("LoadFrame", &TMovie::LoadFrame);
  t.Method("Update", &TMovie::Update);
  t.Method("Render", &TMovie::Render);
}

namespace {

// Index 7 with ".png" gives "frames\7.png". Record clears this same folder by name, so the two
// must stay in step.
std::string FrameEntry(int index, const char* extension) {
  return "frames\\" + std::to_string(index) + extension;
}

void Print(const std::string& text) { std::cout << text << '\n'; }

}  // namespace

// Movie archives are kept out of PakFileList: a movie from outside must
// never answer "pak::" lookups of game content.
PakRef TMovie::NewArchive() {
  auto pak = std::make_shared<TPakFile>();
  // Both settings matter when the archive is saved. Loading a file replaces Compressed with the
  // flag stored there, while the level stays 9.
  pak->Compressed = 1;
  pak->CompressionLevel = 9;
  return pak;
}

// Starting both clocks now lets an Update before Play or Record count from construction instead of
// from the zero point of MilliSecs.
TMovie::TMovie() : _pak(NewArchive()), _startTime(MilliSecs()), _fpsTimer(MilliSecs()) {}

int TMovie::Fail(std::string text) {
  // Logged before the move below, which takes the text away.
  Log(text, 1);
  _lastError = std::move(text);
  return 0;
}

// Rounds toward zero: 41 ms is still frame 0, 42 ms is frame 1 and 100 ms (2.4 intervals) is frame
// 2.
int TMovie::FrameIndexAt(int now) const {
  return static_cast<int>(static_cast<float>(now - _startTime) / FRAME_INTERVAL);
}

// Everything is read into locals first, and the members change only after the last check that can
// fail.
int TMovie::Load(const std::string& location) {
  auto pak = NewArchive();
  if (!pak->Load(location)) return Fail("Unable to load movie " + location);
  BankRef header = pak->GetFileBank("header.dat");
  if (!header || header->Size() < 4) {
    // Closes the file that the successful pak->Load left open.
    pak->Dispose();
    return Fail("Movie " + location + " has no frame header");
  }
  AudioSoundRef sound;
  std::string soundError;
  if (pak->ContainsFile("audio.ogg")) {
    BankRef audio = pak->GetFileBank("audio.ogg");
    if (audio) sound = LoadAudioSound(audio->Bytes(), 0, &soundError);
    if (!sound) {
      soundError = "Soundtrack of movie " + location + " left out: " +
                   (audio ? soundError : std::string("unreadable entry"));
      Log(soundError, 2);
    }
  }
  // The old archive is let go only now that the new one is complete. The frame shown stays until
  // Play resets it.
  if (_pak) _pak->Dispose();
  _pak = pak;
  _maxFrames = header->PeekInt(0);
  _sound = sound;
  // Overwritten on success as well, so a movie without a soundtrack clears an older message.
  _lastError = soundError;
  return 1;
}

int TMovie::Save(const std::string& location) {
  // Frames stored by an earlier Save of this recording count too.
  int highest = 0;
  if (BankRef header = _pak->ContainsFile("header.dat") ? _pak->GetFileBank("header.dat") : nullptr;
      header && header->Size() >= 4)
    highest = header->PeekInt(0);
  bool framesLost = false;
  // The picture playback will be showing when it reaches the next frame. It is null at the start
  // and after a lost frame, which forces a full picture.
  PixmapRef previous;
  for (const auto& frame : _pixmaps) {
    Print("\nFrame:" + std::to_string(frame->Index));
    highest = std::max(highest, frame->Index);
    const std::string pngName = FrameEntry(frame->Index, ".png");
    const std::string deltaName = FrameEntry(frame->Index, ".delta");
    const TPixmap& pixmap = *frame->Pixmap;

    BankRef delta;
    if (previous && DeltaIsExact(*previous, pixmap)) {
      const int start = MilliSecs();
      delta = CalculatePixmapDelta(*previous, pixmap);
      Print(" - Generating:" + std::to_string(MilliSecs() - start));
      if (!delta) {
        Print(" - Skipped");
        // previous can stay as it is, because the skipped frame is equal to it pixel for pixel.
        continue;  // the picture stays as it was
      }
    }
    // A frame that a delta cannot reproduce exactly (a new size, a pixel
    // turning to the unchanged mark or losing its opacity) is stored as a
    // picture.
    const int start = MilliSecs();
    auto png = std::make_shared<TBank>();
    std::string error;
    const bool encoded = SavePNG(pixmap, png->Data(), error) == 1;
    if (delta) Print(" - Saving:" + std::to_string(MilliSecs() - start));

    // An entry of the other kind for this index would win on playback.
    if (_pak->ContainsFile(pngName)) _pak->RemoveFile(pngName);
    if (_pak->ContainsFile(deltaName)) _pak->RemoveFile(deltaName);
    // The PNG must be strictly smaller: 4000 bytes win over a delta of 5000, while a tie goes to
    // the delta.
    if (encoded && (!delta || png->Size() < delta->Size())) {
      _pak->AddFile(pngName, png);
      if (previous)
        Print(" - Image:" + std::to_string(frame->Index) + " -> " + std::to_string(png->Size() / 1024) + "kb");
    } else if (delta) {
      // Also reached when the PNG could not be encoded, since the delta alone still carries the
      // frame.
      _pak->AddFile(deltaName, delta);
      Print(" - Delta:" + std::to_string(frame->Index) + " -> " + std::to_string(delta->Size() / 1024) + "kb");
    } else {
      // Nothing to build on: the next frame starts again from a picture.
      Fail("Frame " + std::to_string(frame->Index) + " could not be stored: " + error);
      framesLost = true;
      previous = nullptr;
      continue;
    }
    previous = frame->Pixmap;
  }
  // AddFile does not replace an entry of the same name, so without this the archive would hold two
  // headers after a second Save.
  _pak->RemoveFile("header.dat");
  _pak->AddFile("header.dat", std::make_shared<TBank>(IntToBank(highest)));
  _pixmaps.clear();
  if (!_pak->Save(location)) return Fail("Unable to save movie " + location);
  // A lost frame gives 0 even though the archive itself was written.
  return framesLost ? 0 : 1;
}

int TMovie::Play() {
  _startTime = MilliSecs();
  _playing = 1;
  // Frame 0 is due at the first update.
  _currentFrameIndex = -1;
  _currentFramePixmap = nullptr;
  _currentFrame = nullptr;
  if (_sound) {
    StopChannel(_soundChannel);  // a replay must not run two soundtracks at once
    _soundChannel = _sound->Play();
  }
  return 0;
}

// The current frame is kept, but Render draws nothing once the flag is down.
int TMovie::Stop() {
  _playing = 0;
  return 0;
}

int TMovie::Record() {
  _startTime = MilliSecs();
  _recording = 1;
  // Frame 0 is grabbed at the first update; frames of an earlier
  // recording must not show through gaps in this one.
  _currentFrameIndex = -1;
  _pixmaps.clear();
  // The trailing backslash is needed: RemoveDirectory takes what stands before the last one, so
  // "frames" alone would mean the top folder.
  _pak->RemoveDirectory("frames\\");
  // Otherwise Save would take the old recording's highest index as its starting value.
  _pak->RemoveFile("header.dat");
  return 0;
}

int TMovie::SaveFrame() {
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  auto frame = std::make_shared<TMovieFrame>();
  // Before the first update the index is -1, and such a grab is filed as frame 0.
  frame->Index = std::max(_currentFrameIndex, 0);
  frame->Pixmap = g->GrabPixmap(0, 0, g->Width(), g->Height());
  if (!frame->Pixmap) return 0;
  // The screen shows no transparency; whatever alpha the frame buffer
  // holds would only keep frames from being stored as deltas.
  for (int y = 0; y < frame->Pixmap->Height(); ++y) {
    uint8_t* p = frame->Pixmap->PixelPtr(0, y);
    for (int x = 0; x < frame->Pixmap->Width(); ++x) p[4 * x + 3] = 255;
  }
  _pixmaps.push_back(std::move(frame));
  return 0;
}

int TMovie::LoadFrame(int index) {
  int result = 1;
  const std::string deltaName = FrameEntry(index, ".delta");
  const std::string pngName = FrameEntry(index, ".png");
  // A delta needs a picture to build on. Without one, the index can only be served by a PNG.
  if (_currentFramePixmap && _pak->ContainsFile(deltaName)) {
    BeginTiming("Applying Delta: ");
    BankRef delta = _pak->GetFileBank(deltaName);
    std::string error;
    if (!delta) result = Fail("Frame " + std::to_string(index) + " is unreadable");
    else if (!ApplyPixmapDelta(*_currentFramePixmap, *delta, &error))
      result = Fail("Frame " + std::to_string(index) + " rejected: " + error);
    FinishTiming();
  } else if (_pak->ContainsFile(pngName)) {
    BankRef png = _pak->GetFileBank(pngName);
    std::string error;
    PixmapRef pixmap = png ? LoadPNG(png->Bytes(), error) : nullptr;
    if (pixmap) _currentFramePixmap = std::move(pixmap);
    else result = Fail("Frame " + std::to_string(index) + " rejected: " + (png ? error : "unreadable entry"));
  }
  // Also runs after a rejected entry, then from the pixmap as it was before.
  if (_currentFramePixmap) _currentFrame = TPlatformImage::FromPixmap(*_currentFramePixmap, -1);
  return result;
}

int TMovie::Update() {
  const int now = MilliSecs();
  _oldFrameIndex = _currentFrameIndex;
  _currentFrameIndex = FrameIndexAt(now);
  const bool changed = _currentFrameIndex != _oldFrameIndex;

  // After a slow pass the index may jump, say from 3 to 6. Only frame 6 is grabbed then, and
  // playback keeps showing frame 3 for 4 and 5.
  if (_recording && changed) SaveFrame();

  if (_playing) {
    if (changed) {
      // A picture stands on its own, so frames jumped over need not be decoded.
      if (_pak->ContainsFile(FrameEntry(_currentFrameIndex, ".png"))) {
        LoadFrame(_currentFrameIndex);
      } else {
        // Going from 3 to 6 applies 4, 5 and 6 in turn, because each delta expects the result of
        // the one before.
        for (int i = _oldFrameIndex + 1; i <= _currentFrameIndex; ++i) LoadFrame(i);
      }
    }
    // With a highest index of 10, frame 10 stays up for its full interval and playback ends at
    // index 11.
    if (_currentFrameIndex > _maxFrames) Stop();
  }

  // Counts index changes, not passes: several updates within one frame add nothing, and a jump
  // over several frames adds one.
  if (changed) ++_fpsTicks;
  if (now - _fpsTimer > 1000) {
    _fps = _fpsTicks;
    _fpsTicks = 0;
    _fpsTimer = now;
  }
  return 0;
}

int TMovie::Render() {
  if (!_playing || !_currentFrame) return 0;
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  // These settings belong to the context and may be left over from other drawing. They are not put
  // back afterwards.
  g->SetAlpha(1);
  g->SetColor(255, 255, 255);
  g->SetScale(1, 1);
  g->SetRotation(0);
  g->DrawImageRect(*_currentFrame, 0, 0, g->VirtualWidth(), g->VirtualHeight());
  return 0;
}
