// A client's wait for a reply, in an object of its own: it services the
// engine while it waits, and the master server, which never waits, links
// none of the engine for it.
#include "core/Services.h"
#include "net/MasterConnection.h"
#include "platform/Clock.h"

namespace {

std::function<void()>& WaitPump() {
  static std::function<void()> pump;
  return pump;
}

}  // namespace

void SetMasterWaitPump(std::function<void()> pump) { WaitPump() = std::move(pump); }

MasterMessageRef TMasterConnection::SendAndAwaitReply(const MasterMessageRef& message, int timeoutMs) {
  WaitingForReplyID = message->TransactionID;
  Send(*message);
  int deadline = MilliSecs() + timeoutMs;
  while (MilliSecs() <= deadline) {
    if (ReplyMessage && ReplyMessage->TransactionID == WaitingForReplyID) {
      MasterMessageRef reply = std::move(ReplyMessage);
      ReplyMessage.reset();
      WaitingForReplyID = 0;
      return reply;
    }
    if (!IsAlive()) break;  // nothing can arrive any more
    Poll(1);
    Delay(1);
    if (WaitPump()) WaitPump()();
    else Services().Content->PollSystem();
  }
  return nullptr;
}
