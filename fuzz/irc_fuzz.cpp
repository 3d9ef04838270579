// Feeds arbitrary server lines to the chat client and arbitrary datagrams
// to the UPnP reply reader: nothing may crash, and the client's lists stay
// within their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/IRC.h"
#include "net/UPnP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  TUPNP::ReplyLocation(text);
  TIRCBot bot;
  bot.Socket = std::make_shared<TNetStream>();  // never connected: what the bot sends goes nowhere
  bot.NickName = "Me";
  bot.Channel = "#Rotfall";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    bot.ProcessPacket(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const IRCMessageRef& m : bot.Messages) m->Format();
  if (bot.Messages.size() > size_t(MAX_MESSAGE_COUNT) || bot.Users.size() > size_t(MAX_IRC_USERS)) std::abort();
  return 0;
}
