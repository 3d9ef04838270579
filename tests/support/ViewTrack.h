// Where a client's avatar went, read from its window: the camera follows
// the avatar, so the world drawn under it moves by the camera's move. Two
// looks a moment apart are matched at every small shift; the shift under
// which most of the pixels on the world's edges agree is the camera's move
// between them. Summed over a walk, and once the camera has caught up with the
// stopped avatar, it is the avatar's move: what a hurt, laden or pushed
// avatar really walked, which the held keys' time alone does not say.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Pixmap.h"
#include "support/MatchPrograms.h"

namespace fixtures {

struct TViewShift {
  int dx = 0, dy = 0;  // the camera's move, in virtual pixels
  double agree = 0;    // the share of the world's pixels that agree under it
};

// A window at the virtual screen's size, one value a pixel.
struct TView {
  std::vector<uint32_t> p = std::vector<uint32_t>(320 * 240);
  uint32_t At(int x, int y) const { return p[size_t(y * 320 + x)]; }
};
inline TView ViewOf(const TClient& c, const TPixmap& window) {
  TView v;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) v.p[size_t(y * 320 + x)] = c.Virtual(window, x, y);
  return v;
}

// The camera's move from `before` to `after` within `radius` of (px, py).
// The HUD's bands, the chat's corner and the middle (the avatar itself and
// its name, which move with the camera) are left out.
inline TViewShift ViewShift(const TView& before, const TView& after, int px, int py, int radius) {
  constexpr int kStep = 3, kTop = 14, kBottom = 184, kTolerance = 20, kEdge = 40, kFewest = 150;
  constexpr double kMargin = 0.04;
  auto close = [](uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > tolerance) return false;
    return true;
  };
  // Only pixels on an edge tell a move: a night map's dark, a wall's
  // plain face or a stripe's length agree under any shift.
  struct TSample {
    int x, y;
    uint32_t p;
  };
  std::vector<TSample> samples;
  for (int y = kTop; y < kBottom - 2; y += kStep)
    for (int x = 4; x < 314; x += kStep) {
      if (x > 136 && x < 184 && y > 76 && y < 146) continue;  // the avatar and its name
      if (x < 150 && y > 130) continue;                        // the chat's lines
      const uint32_t p = after.At(x, y);
      if (close(p, after.At(x + 2, y), kEdge) && close(p, after.At(x, y + 2), kEdge)) continue;
      samples.push_back({x, y, p});
    }
  TViewShift best;
  if (int(samples.size()) < kFewest) return best;
  const int side = 2 * radius + 1;
  std::vector<double> shares(size_t(side * side), -1);
  int bestDistance = 0;
  for (int dy = py - radius; dy <= py + radius; ++dy)
    for (int dx = px - radius; dx <= px + radius; ++dx) {
      int seen = 0, agree = 0;
      for (const TSample& s : samples) {
        const int bx = s.x + dx, by = s.y + dy;
        if (bx < 0 || bx >= 320 || by < kTop || by >= kBottom) continue;
        ++seen;
        agree += close(s.p, before.At(bx, by), kTolerance) ? 1 : 0;
      }
      if (seen < int(samples.size()) / 2) continue;
      const double share = double(agree) / seen;
      shares[size_t((dy - py + radius) * side + dx - px + radius)] = share;
      const int distance = std::abs(dx) + std::abs(dy);
      // Of equal matches, the smallest move.
      if (share > best.agree + 1e-9 || (share > best.agree - 1e-9 && distance < bestDistance))
        best = {dx, dy, share}, bestDistance = distance;
    }
  // A pattern that repeats (a grating, stripes) matches as well a few
  // pixels on: such a look tells nothing.
  for (int dy = py - radius; dy <= py + radius; ++dy)
    for (int dx = px - radius; dx <= px + radius; ++dx) {
      if (std::max(std::abs(dx - best.dx), std::abs(dy - best.dy)) < 2) continue;
      if (shares[size_t((dy - py + radius) * side + dx - px + radius)] > best.agree - kMargin) return TViewShift{};
    }
  return best;
}

// A client's camera followed look by look over a walk.
class TViewTrack {
 public:
  explicit TViewTrack(TClient& client) : _c(client) {
    if (PixmapRef w = client.Window()) _last = ViewOf(client, *w), _seen = true;
  }

  // Looks at the window until `ms` have passed.
  void For(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      Look();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } while (std::chrono::steady_clock::now() < end);
  }
  // Until the camera holds still (it has caught up with a stopped avatar),
  // or `ms` have passed.
  void Settle(int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int still = 0;
    while (still < 4 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      const int moved = Look();
      still = moved == 0 ? still + 1 : 0;
    }
  }

  // The camera's move since the track began; false when four looks in a
  // row told nothing (a night map's dark, a screen that changed whole: a
  // death, a message, a load).
  bool Moved(int& dx, int& dy) const {
    dx = _x, dy = _y;
    return !_lost;
  }
  // How many looks were matched, and the poorest match among them.
  std::string Looks() const {
    return std::to_string(_looks) + " looks, " + std::to_string(_unmatched) + " unmatched, worst " +
           std::to_string(_worst);
  }

 private:
  // One look; how far the camera moved since the last (-1 when unmatched).
  int Look() {
    PixmapRef w = _c.Window();
    if (!w || !_seen) {
      _lost = true;
      return -1;
    }
    TView now = ViewOf(_c, *w);
    // A look that tells nothing is skipped: the next is matched against
    // the last that did, a move further on. Four in a row lose the track.
    const int ahead = _misses + 1;
    const TViewShift s = ViewShift(_last, now, _vx * ahead, _vy * ahead, kRadius);
    ++_looks;
    if (s.agree < kAgree) {
      ++_unmatched;
      if (++_misses > 3) _lost = true;
      return -1;
    }
    _worst = std::min(_worst, s.agree);
    _last = std::move(now);
    _misses = 0;
    _x += s.dx, _y += s.dy;
    // The move between two looks, as the next one's first guess.
    _vx = s.dx / ahead, _vy = s.dy / ahead;
    return std::abs(s.dx) + std::abs(s.dy);
  }

  // A camera catching up moves at most a few pixels between two looks of a
  // loaded machine.
  static constexpr int kRadius = 7;
  static constexpr double kAgree = 0.6;

  TClient& _c;
  TView _last;
  bool _seen = false;
  int _x = 0, _y = 0, _vx = 0, _vy = 0;
  bool _lost = false;
  int _looks = 0, _unmatched = 0, _misses = 0;
  double _worst = 1;
};

}  // namespace fixtures
