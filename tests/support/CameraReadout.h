// The camera's place as a client prints it: the console's statistics
// overlay ("sys_stats 1") ends its right-hand box with the row CAMERA,
// "x,y" in the console font's white digits, right-aligned. A night map's
// dark or rooms drawn alike leave a view that tells nothing of where the
// player stands; this row does. The digits are matched against the font's
// own glyphs, read from the staged archive.
//
//   TCameraReadout r; r.Load(archive, error);
//   float x, y; if (r.Read(*window, x, y)) ...
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "core/Pak.h"
#include "platform/Pixmap.h"

namespace fixtures {

class TCameraReadout {
 public:
  static constexpr int kAdvance = 7, kRows = 13;  // the monospaced console font
  static constexpr const char* kChars = "0123456789.,-";

  bool Load(const std::string& archive, std::string& error) {
    PakRef pak = LoadPakFile(archive);
    if (!pak) return error = "no archive " + archive, false;
    BankRef bank = pak->GetFileBank("pak::Bin\\Fonts\\Console\\font.png");
    if (!bank) return error = "no console font in " + archive, false;
    PixmapRef sheet = LoadPNG(bank->Bytes(), error);
    if (!sheet) return false;
    // Frames of 11 by 13 with a pixel between them; a character's frame is
    // its code less one.
    constexpr int kFrameW = 11, kFrameH = 13, kSpace = 1;
    const int columns = (sheet->Width() + kSpace) / (kFrameW + kSpace);
    for (size_t k = 0; kChars[k]; ++k) {
      const int frame = kChars[k] - 1;
      const int x0 = frame % columns * (kFrameW + kSpace), y0 = frame / columns * (kFrameH + kSpace);
      for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kAdvance; ++x) _glyphs[k][size_t(y * kAdvance + x)] = sheet->ReadPixel(x0 + x, y0 + y) >> 24 > 128;
    }
    return _loaded = true;
  }

  // The camera's place from a window that shows the overlay; false when the
  // row cannot be read whole.
  bool Read(const TPixmap& w, float& x, float& y) const {
    if (!_loaded || w.Width() < 300 || w.Height() < 60) return false;
    auto white = [&](int px, int py) {
      const uint32_t p = w.ReadPixel(px, py);
      return (p >> 16 & 255) > 200 && (p >> 8 & 255) > 200 && (p & 255) > 200;
    };
    // The box's last row: the lowest white in its right-hand end (the box
    // ends 5 pixels above the window's edge).
    const int right = w.Width() - 10;
    int bottom = -1;
    for (int py = w.Height() - 6; py >= w.Height() - 40 && bottom < 0; --py)
      for (int px = right - 120; px < right + 3 && bottom < 0; ++px)
        if (white(px, py)) bottom = py;
    if (bottom < 0) return false;
    int best = 1 << 30;
    std::string read;
    // The comma reaches a row lower than the digits.
    for (int top = bottom - 12; top <= bottom - 8; ++top)
      for (int end = right - 2; end <= right + 2; ++end) {
        std::string text;
        int miss = 0;
        for (int pen = end - kAdvance; pen >= end - 20 * kAdvance; pen -= kAdvance) {
          int lit = 0, fewest = 1 << 30, which = -1;
          for (int py = 0; py < kRows; ++py)
            for (int px = 0; px < kAdvance; ++px) lit += white(pen + px, top + py);
          if (!lit) break;
          for (size_t k = 0; kChars[k]; ++k) {
            int m = 0;
            for (int py = 0; py < kRows; ++py)
              for (int px = 0; px < kAdvance; ++px)
                m += _glyphs[k][size_t(py * kAdvance + px)] != white(pen + px, top + py);
            if (m < fewest) fewest = m, which = int(k);
          }
          if (fewest > 3) {
            miss = 1 << 29;
            break;
          }
          text.insert(text.begin(), kChars[which]);
          miss += fewest;
        }
        if (!text.empty() && miss < best) best = miss, read = text;
      }
    char tail = 0;
    return best < (1 << 29) && std::sscanf(read.c_str(), "%f,%f%c", &x, &y, &tail) == 2;
  }

 private:
  std::array<std::array<bool, kAdvance * kRows>, 13> _glyphs{};
  bool _loaded = false;
};

}  // namespace fixtures
