/*
 * Supports the match fixture with port picking, log searches, screenshot measures and installation
 * copies. The picture helpers sample a grid of pixels and boil a screen down to one number, which
 * the fixture's polling loops can compare with a threshold. No function keeps state between calls.
 */
#include "support/MatchPrograms.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fixtures {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A UDP port nobody holds right now, for the game server.
int FreeUdpPort() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  // The zeroed sin_port makes bind pick a free port, which getsockname then reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  // Closing releases the port so the server can bind it; 0 is returned if any step failed.
  if (s >= 0) close(s);
  return port;
}

bool NamesMissingFile(std::string line) {
  std::transform(line.begin(), line.end(), line.begin(), ::tolower);
  // rfind at position 0 matches only a line that starts with the tag.
  if (line.rfind("[error]", 0) != 0 && line.rfind("[fatal]", 0) != 0 && line.rfind("[warning]", 0) != 0) return false;
  for (const char* word : {"failed to load", "could not be found", "not found", "missing", "error reading",
                           "dosen't exist", "doesn't exist"})
    if (line.find(word) != std::string::npos) return true;
  return false;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Share of pixels of a window-sized picture that differ between two shots.
double Changed(const TPixmap& a, const TPixmap& b, int tolerance) {
  int changed = 0, total = 0;
  for (int y = 0; y < a.Height() && y < b.Height(); y += 2)
    for (int x = 0; x < a.Width() && x < b.Width(); x += 2, ++total) {
      const uint32_t p = a.ReadPixel(x, y), q = b.ReadPixel(x, y);
      // One channel beyond the tolerance is enough, and the break counts the pixel once.
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int(p >> s & 255) - int(q >> s & 255)) > tolerance) {
          ++changed;
          break;
        }
    }
  return total ? double(changed) / total : 0;
}

// Distinct colours (top bits) of a picture: a drawn scene has many, a black
// or cleared window a handful.
int Colours(const TPixmap& p) {
  std::vector<bool> seen(1 << 12);
  int n = 0;
  for (int y = 0; y < p.Height(); y += 3)
    for (int x = 0; x < p.Width(); x += 3) {
      const uint32_t c = p.ReadPixel(x, y);
      // Four top bits per channel: 0xF08040 gives key 0xF84, within the 4096 entries.
      const size_t key = ((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF);
      if (!seen[key]) seen[key] = true, ++n;
    }
  return n;
}

std::string Install(const std::string& staged, const std::string& inst) {
  fixtures::InstallStagedCopy(staged, inst);
  return inst;
}

}  // namespace fixtures
