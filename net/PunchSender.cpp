#include "net/PunchSender.h"

#include "net/NAT.h"
#include "net/Network.h"
#include "platform/ENetSocket.h"

void InstallPunchSender() {
  THolePunch::SetSender([](uint32_t ip, int port, const std::string& text) {
    if (!TNetwork::Socket) return 0;
    ENet_SendRawPacket(TNetwork::Socket, ip, port, text);
    return 1;
  });
}
