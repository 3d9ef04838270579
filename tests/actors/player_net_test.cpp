// The player between a real server (TNetwork on a free port, with the
// replication layer and the player's hooks installed) and a hand-made
// client on 127.0.0.1: creation on the client, snapshots, the owner's input
// and state packets 14 and 15, and a kill event from the owner.

#include "support/LoopbackServer.h"
#include "game/Player.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "game/GameWorldHost.h"
#include "game/Turret.h"
#include "game/Weapon.h"
#include "game/Zombie.h"
#include "net/Chat.h"
#include "net/NetHost.h"
#include "actors/AvatarHooks.h"
#include "net/Vote.h"
#include "net/WorldSnapshot.h"
#include "game/GameStateHost.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

namespace {

class PlayerNetTest : public LoopbackServerTest {
 protected:
  // The avatars are the program's, and the world sees them as the program
  // shows them (this process no server to it).
  class TAvatarsHost : public TGameWorldHost {
   public:
    bool IsServer() override { return false; }
  };
  void BeforeListen() override {
    SetWorldHost(&world);
    SetNetworkHooks(&avatars);
  }
  TAvatarHooks avatars;
  void TearDown() override {
    clients.clear();
    for (const PlayerRef& p : std::vector<PlayerRef>(PlayerList())) p->Dispose();
    PlayerList().clear();
    LoopbackServerTest::TearDown();
    ResetWorldHost();
    ResetGameStateHost();
    ResetConsoleHost();
  }
  TAvatarsHost world;
};

}  // namespace

TEST_F(PlayerNetTest, TheOwnersPacketsDriveTheServersAvatarWhichReachesTheClient) {
  Client& a = Join("Ann");
  Run(200);
  NetworkClientRef ann = TNetworkClient::Clients().at(0);
  ASSERT_EQ(ann->SpawnPlayer(40, 50, 2, 6, nullptr), 1);
  auto player = std::dynamic_pointer_cast<TPlayer>(ann->_player);
  ASSERT_TRUE(player);
  player->_health = 64;  // before any snapshot is taken
  EXPECT_EQ(player->_clientID, ann->_id);
  EXPECT_EQ(player->_direction, 6);

  // The client is told to create it: class name, then the state record.
  PacketRef created = Await(a, PACKET_CREATE_OBJECT, [](TPacket& p) { return ReadPacketText(*p.Stream, 4) == "TPlayer"; });
  ASSERT_TRUE(created);
  ReadPacketText(*created->Stream, 4);
  EXPECT_EQ(created->Stream->ReadInt(), player->UniqueID);
  EXPECT_EQ(created->Stream->ReadByte(), ann->_id);
  PacketRef spawned = Await(a, PACKET_PLAYER_SPAWN);
  ASSERT_TRUE(spawned);
  EXPECT_EQ(spawned->Stream->ReadInt(), player->UniqueID);

  // Snapshots carry its health.
  PacketRef snap = Await(a, PACKET_WORLD_STATE, [&](TPacket& p) { return p.Stream->ReadInt() > 0; });
  ASSERT_TRUE(snap);
  snap->Stream->ReadInt();
  snap->Stream->ReadInt();
  snap->Stream->ReadShort();
  EXPECT_EQ(snap->Stream->ReadInt(), player->UniqueID);
  TPlayerSnapshot copy;
  copy.Load(*snap->Stream);
  EXPECT_FLOAT_EQ(copy._health, 64);
  EXPECT_FLOAT_EQ(copy.X, 40);

  // Packet 14: bits, position and facing; bit 128 is not for the server.
  auto input = TPacket::Create(PACKET_PLAYER_INPUT);
  input->Stream->WriteByte(TPlayer::INPUT_RIGHT | TPlayer::INPUT_INTERACT | TPlayer::INPUT_ALTFIRE);
  input->Stream->WriteFloat(45.5f);
  input->Stream->WriteFloat(60.25f);
  input->Stream->WriteByte(7);
  input->Send(a.stream);
  ASSERT_TRUE(RunUntil([&] { return player->X == 45.5f; }));
  EXPECT_FLOAT_EQ(player->Y, 60.25f);
  EXPECT_EQ(player->_direction, 7);
  EXPECT_EQ(player->_rightDown, 1);
  EXPECT_EQ(player->_interactDown, 1);
  EXPECT_EQ(player->_leftDown, 0);
  EXPECT_EQ(player->_altFireDown, 0);

  // Packet 15: the three interface bytes.
  auto state = TPacket::Create(PACKET_PLAYER_STATE);
  state->Stream->WriteByte(1);
  state->Stream->WriteByte(1);
  state->Stream->WriteByte(0);
  state->Send(a.stream);
  ASSERT_TRUE(RunUntil([&] { return player->_typingMessage == 1; }));
  EXPECT_EQ(player->_readingMessageBox, 1);
  EXPECT_EQ(player->_reloadingState, 0);
}

// The owner's own kill event is not taken: death is the server's decision,
// from the damage the owner reports with the armour counted. Damage naming a
// weapon nobody has kills in action, and everyone hears it.
TEST_F(PlayerNetTest, TheServerDecidesDeathAndAnUnknownWeaponKillsInActionForEveryone) {
  Client& a = Join("Ann");
  Client& b = Join("Ben");
  Run(200);
  NetworkClientRef ann = TNetworkClient::Clients().at(0);
  ASSERT_EQ(ann->SpawnPlayer(40, 50, 2, 3, nullptr), 1);
  auto player = std::dynamic_pointer_cast<TPlayer>(ann->_player);
  ASSERT_TRUE(player);
  Run(100);

  auto send = [&](int id, const std::function<void(TStream&)>& write) {
    TBankStream args;
    write(args);
    auto event = TPacket::Create(PACKET_WORLD_EVENT);
    event->Stream->WriteByte(id);
    event->Stream->WriteInt(0);
    event->Stream->WriteInt(player->UniqueID);
    event->Stream->WriteShort(static_cast<int>(args.Size()));
    event->Stream->WriteBytes(args.Bank()->Buf(), args.Size());
    event->Send(a.stream, PACKET_RELIABLE, CHANNEL_EVENTS);
  };
  send(TPlayer::WORLD_EVENT_ID_KILL, [&](TStream& s) {
    s.WriteFloat(-1.0f);
    s.WriteByte(7);
    s.WriteString("Nothing");
    s.WriteByte(ann->_id);
    s.WriteInt(-1);
    s.WriteInt(0);
  });
  Run(300);
  EXPECT_EQ(player->_dead, 0) << "the owner's word alone killed it";
  send(TPlayer::WORLD_EVENT_ID_DAMAGE, [&](TStream& s) {
    s.WriteFloat(player->_health + player->_armour + 1);
    s.WriteFloat(0);
    s.WriteFloat(0);
    s.WriteInt(-1);
    s.WriteByte(7);
    s.WriteString("Nothing");
    s.WriteByte(ann->_id);
  });

  auto killLine = [](TPacket& p) {
    p.Stream->ReadInt();
    p.Stream->ReadInt();
    return ReadPacketText(*p.Stream, 4) == "Ann was killed in action.";
  };
  PacketRef told = Await(b, PACKET_CHAT, killLine);
  ASSERT_TRUE(told);
  EXPECT_TRUE(Await(a, PACKET_CHAT, killLine));
  EXPECT_EQ(player->_dead, 1);
  EXPECT_EQ(player->Disposed, 1);
  EXPECT_FALSE(ann->_player);
  // Everyone removes the avatar.
  PacketRef gone = Await(b, PACKET_WORLD_EVENT, [](TPacket& p) { return p.Stream->ReadByte() == 254; });
  EXPECT_TRUE(gone);
}

// A damage event on the sender's own avatar names the killer. The server
// credits only a client that really has the weapon (in hand, or its turret's);
// a name the sender made up is taken off, and the damage still kills. An
// honest kill by another player, a turret, a zombie or a fire reads as before.
TEST_F(PlayerNetTest, AKillIsCreditedOnlyToAClientThatHasTheWeapon) {
  Client& a = Join("Ann");
  Client& b = Join("Ben");
  Run(200);
  NetworkClientRef ann = TNetworkClient::Clients().at(0), ben = TNetworkClient::Clients().at(1);
  std::vector<WeaponRef> definitions;
  for (const char* name : {"Pistol", "Shotgun", "Uzi", "Flamethrower"}) {
    auto w = std::make_shared<TWeapon>();
    w->Settings_Name = name;
    w->UniqueID = 900 + int(definitions.size());
    WeaponList().push_back(w);
    definitions.push_back(w);
  }
  ASSERT_EQ(ben->SpawnPlayer(300, 50, 2, 3, nullptr), 1);
  auto benAvatar = std::dynamic_pointer_cast<TPlayer>(ben->_player);
  ASSERT_TRUE(benAvatar);
  benAvatar->_weaponSlots[1] = definitions[0];  // Ben holds the pistol only
  benAvatar->_weaponAmmoSlots[1] = 10;
  auto turret = NewObject<TTurret>();  // and has a turret with an Uzi
  turret->_placedByPlayer = 1;
  turret->_controller = turret->_clientID = ben->_id;
  turret->_weapon = definitions[2];
  auto zombie = NewObject<TZombie>();
  zombie->GenerateDynamicID();  // as a spawned zombie is numbered

  const std::string green = " with a [c=144,238,144]";
  struct TCase {
    const char* what;
    const char* weapon;  // empty: none
    int owner;           // the client byte the event names
    bool byZombie;
    std::string line;    // what everyone is told
  };
  const TCase cases[] = {
      {"forged: Ben never had a shotgun", "Shotgun", ben->_id, false, "Ann was shot to pieces."},
      {"honest: Ben's pistol", "Pistol", ben->_id, false, "Ben killed Ann" + green + "Pistol[/c]."},
      {"honest: Ben's turret", "Uzi", ben->_id, false, "Ben killed Ann" + green + "Uzi[/c]."},
      {"honest: her own shotgun", "Shotgun", ann->_id, false, "Ann committed suicide."},
      {"honest: a zombie", "", TNetworkEntity::NO_CLIENT_BYTE, true, "Ann was clawed to death."},
      {"honest: a fire", "Flamethrower", TNetworkEntity::NO_CLIENT_BYTE, false, "Ann was shot to pieces."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ann->SpawnPlayer(40, 50, 2, 3, nullptr), 1);
    auto player = std::dynamic_pointer_cast<TPlayer>(ann->_player);
    ASSERT_TRUE(player);
    Run(100);
    TBankStream args;
    args.WriteFloat(player->_health + player->_armour + 1);
    args.WriteFloat(0);
    args.WriteFloat(0);
    args.WriteInt(c.byZombie ? zombie->UniqueID : -1);
    args.WriteByte(static_cast<int>(std::string(c.weapon).size()));
    if (*c.weapon) {
      args.WriteString(c.weapon);
      args.WriteByte(c.owner);
    }
    auto event = TPacket::Create(PACKET_WORLD_EVENT);
    event->Stream->WriteByte(TPlayer::WORLD_EVENT_ID_DAMAGE);
    event->Stream->WriteInt(0);
    event->Stream->WriteInt(player->UniqueID);
    event->Stream->WriteShort(static_cast<int>(args.Size()));
    event->Stream->WriteBytes(args.Bank()->Buf(), args.Size());
    event->Send(a.stream, PACKET_RELIABLE, CHANNEL_EVENTS);
    std::string heard;
    PacketRef told = Await(b, PACKET_CHAT, [&](TPacket& p) {
      p.Stream->ReadInt();
      p.Stream->ReadInt();
      heard = ReadPacketText(*p.Stream, 4);
      return heard.find("killed Ann") != std::string::npos || heard.rfind("Ann was ", 0) == 0 ||
             heard.rfind("Ann committed ", 0) == 0;
    });
    ASSERT_TRUE(told);
    EXPECT_EQ(heard, c.line);
    ASSERT_TRUE(RunUntil([&] { return !ann->_player; }));
  }
  turret->Dispose();
  zombie->Dispose();
  for (const WeaponRef& w : definitions) std::erase(WeaponList(), w);
}
