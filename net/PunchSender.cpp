#include "net/PunchSender.h"

#include "net/ConnectionTester.h"
#include "net/NAT.h"
#include "net/Network.h"
#include "platform/ENetSocket.h"

void InstallPunchSender() {
  THolePunch::SetSender([](uint32_t ip, int port, const std::string& text) {
    // While a matchmaking check runs, the punch the master orders is for the
    // check's socket (its test server's port or the port it connects from),
    // not for the game the player is still in.
    ENetSocketRef socket = ObjectCast<TENetSocket>(TNATConnectionTester::PunchSocket());
    if (!socket) socket = TNetwork::Socket;
    if (!socket) return 0;
    ENet_SendRawPacket(socket, ip, port, text);
    return 1;
  });
}
