// A scripted player for the whole-match tests on the test network: logs in
// at the master server (registering the account first when it is new),
// takes a join token for one game server and shows it to another in its
// join request, as a server that took a player's token would.
//
//   rf_join_probe <master ip> <master port> <user> <password>
//                 <token server ip> <port> <join server ip> <port>
//
// Prints "token <length>" and "answer <code>" (the server's connect code,
// -1 when none came); ends 0 when it got an answer.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "net/GameInfo.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "net/PacketStream.h"
#include "platform/Clock.h"
#include "platform/ENetSocket.h"
#include "platform/UdpSocket.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: rf_join_probe master port user password token-ip port join-ip port\n");
    return 2;
  }
  const std::string user = argv[3], password = argv[4];
  const std::optional<uint32_t> joinIP = ParseIPv4(argv[7]);
  if (!joinIP || !ENet_Initialize()) return 2;
  if (!TGameInfo::Connect(argv[1], std::atoi(argv[2]))) {
    std::printf("no master\n");
    return 1;
  }
  TGameInfo::RegisterClient();
  int id = 0;
  TGameInfo::RegisterProfile(user, password, "", id);
  if (TGameInfo::LoginProfile(user, password, id) != 0) {
    std::printf("no log-in\n");
    return 1;
  }
  const std::string token = TGameInfo::RequestJoinToken(argv[5], std::atoi(argv[6]));
  std::printf("token %zu\n", token.size());
  std::fflush(stdout);

  ENetSocketRef socket = ENet_CreateTCPSocket(0, 0);
  if (!ENet_ConnectSocket(socket, *joinIP, std::atoi(argv[8]), 0, 1, 10000)) {
    std::printf("answer -1\n");
    return 1;
  }
  PacketStreamRef stream = TAuxSocketStream::CreateAux(socket, 1);
  auto hello = TPacket::Create(PACKET_CONNECT);
  hello->Stream->WriteByte(TPendingSocket::CONNECT_TYPE_JOIN);
  hello->Stream->WriteInt(TNetwork::PROTOCOL_VERSION);
  TNetworkClient record;
  record._gameProfile->Username = user;
  record.Save(*hello->Stream);
  WritePacketText(*hello->Stream, "", 4);
  hello->Stream->WriteInt(0);
  WritePacketText(*hello->Stream, token, 1);
  hello->Send(stream);
  socket->Flush();

  const int start = MilliSecs();
  while (MilliSecs() - start < 20000) {
    ENet_UpdateSockets();
    if (PacketRef answer = stream->RecievePacket()) {
      if (answer->ID != PACKET_CONNECT) continue;
      std::printf("answer %d\n", answer->Stream->ReadByte());
      ENet_CloseSocket(socket);
      ENet_UpdateSockets();
      return 0;
    }
    if (!ENet_SocketConnected(socket)) break;
    Delay(1);
  }
  std::printf("answer -1\n");
  return 1;
}
