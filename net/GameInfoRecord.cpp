// The server-list row's record and the matchmaking notices of the master's
// messages, apart from the rest of the client: the master server, which
// links those messages, then links none of the client.
#include "net/GameInfo.h"

#include "net/MasterConnection.h"

MasterConnectionRef TGameInfo::Connection;
int32_t TGameInfo::MatchmakingStatus = 0;
int32_t TGameInfo::MatchmakingMinPlayers = 0;
int32_t TGameInfo::MatchmakingMaxPlayers = 0;
int32_t TGameInfo::MatchmakingCurrentPlayers = 0;
int32_t TGameInfo::MatchmakingEarlyStartVotes = 0;
int32_t TGameInfo::MatchmakingYouHaveVoted = 0;
std::vector<std::vector<std::string>> TGameInfo::TotalStats;
ObjectRef TGameInfo::CurrentHolePunch;
std::string TGameInfo::MasterHostname;

namespace {

void EndConnectionTests() { MasterClientHost().DisposeConnectionTests(); }

}  // namespace

int TGameInfo::OnMatchmakingJoinGame(const std::string& address, int port, int isServer, const std::string& map,
                                     int minPlayers, int maxPlayers) {
  TMasterHost& host = MasterHost();
  // The checks end first: the hosted game needs the port a check's test
  // server held, and a hole punch the master orders for the join is for
  // the game's socket, not a check's.
  EndConnectionTests();
  if (isServer == 1) {
    host.StopLocalServer();
    host.SetSetting("Game:StartMap", map);
    host.SetSetting("Game:Port", std::to_string(port));
    host.SetSetting("Game:ServerName", "Matchmaking Server");
    host.SetSetting("Game:Password", "");
    host.SetSetting("Game:ServerLobby", "1");
    host.SetSetting("Game:ServerLobbyMinPlayers", std::to_string(minPlayers));
    host.SetSetting("Game:ServerLobbyMaxPlayers", std::to_string(maxPlayers));
    host.SetSetting("Game:CloseOnNoClients", "1");
    host.SetSetting("Game:DoNotAdvertise", "0");
    host.SetSetting("Game:FriendlyFire", "0");
    host.StartLocalServer();
    return 0;
  }
  auto row = NewObject<TGameInfo>();
  row->IP = address;
  row->Port = port;
  host.JoinServer(row);
  return 0;
}

int TGameInfo::OnMatchmakingStatus(int status, int minPlayers, int maxPlayers, int currentPlayers, int votes,
                                   int voted) {
  MatchmakingStatus = status;
  MatchmakingMinPlayers = minPlayers;
  MatchmakingMaxPlayers = maxPlayers;
  MatchmakingCurrentPlayers = currentPlayers;
  MatchmakingEarlyStartVotes = votes;
  MatchmakingYouHaveVoted = voted;
  // Status 2 is the check itself (the master server announces it with each
  // check order, and again every second while it runs): the tests end once
  // the lobby has moved past it.
  if (status != 2) EndConnectionTests();
  return 0;
}

int TGameInfo::OnMatchmakingCheckConnectivity(const std::string& address, int port, int isServer) {
  EndConnectionTests();
  MasterClientHost().StartConnectionTest(address, port, isServer);
  return 0;
}

RF_REGISTER(TGameInfo) {
  t.Field("Name", &TGameInfo::Name);
  t.Field("MapName", &TGameInfo::MapName);
  t.Field("PlayerCount", &TGameInfo::PlayerCount);
  t.Field("MaxPlayerCount", &TGameInfo::MaxPlayerCount);
  t.Field("IP", &TGameInfo::IP);
  t.Field("Port", &TGameInfo::Port);
  t.Field("Ping", &TGameInfo::Ping);
  t.Field("PasswordProtected", &TGameInfo::PasswordProtected);
  t.Field("Dedicated", &TGameInfo::Dedicated);
  t.Field("NatType", &TGameInfo::NatType);
  t.Field("Password", &TGameInfo::Password);
  t.Field("IPLookupResult", &TGameInfo::IPLookupResult);
}
