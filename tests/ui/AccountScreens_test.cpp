// The account menu and its log-in, register and recover forms against a
// real master server process, with the remembered log-in read back the way
// the loading screen reads it.
#include "MenusAFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/Encoding.h"
#include "core/GameINIFile.h"
#include "game/GameData.h"
#include "net/MasterServer.h"
#include "support/MasterServerProcess.h"
#include "tests/net/RawPeer.h"
#include "frontend/LoadingMenuScreen.h"

namespace fs = std::filesystem;

namespace {

// This machine as the master server sees it.
class TMachine final : public TNoMasterClientHost {
 public:
  std::string Fingerprint() override { return "fp-menus"; }
};

class AccountTest : public MenusATest {
 protected:
  void SetUp() override {
    MenusATest::SetUp();
    Put("master/sendmail", "#!/bin/sh\ncat > \"" + root + "/master/mail.txt\"\n");
    chmod((root + "/master/sendmail").c_str(), 0755);
    master = std::make_unique<fixtures::MasterServerProcess>(std::vector<std::string>{
        "--db", root + "/master/master.db", "--log", root + "/master/master.log", "--mail",
        root + "/master/sendmail"});
    ASSERT_GT(master->Port(), 0);
    SetMasterClientHost(&machine);
    ASSERT_EQ(TGameInfo::Connect("127.0.0.1", master->Port()), 1);
    TGameInfo::RegisterClient();
    // The engine's hand-over is the network subsystem's.
    Services().Data = std::make_shared<TGameDataLoader>();
  }
  void TearDown() override {
    ResetServices();
    LocalGameProfile().reset();
    TGameInfo::ResetClient();
    ResetMasterClientHost();
    master.reset();
    MenusATest::TearDown();
  }
  // Registers through the register form; the new account's id.
  int Register(const std::string& user, const std::string& password, const std::string& email) {
    auto form = std::make_shared<TRegisterAccountMenuScreen>();
    Show(form);
    form->_usernameBox->Text = user;
    form->_passwordBox->Text = password;
    form->_emailBox->Text = email;
    engine->profile = -1;
    Act(form->_okButton);
    return engine->profile;
  }
  std::string MasterFiles() {
    std::string all;
    for (const std::string f : {"master/master.db", "master/master.log"}) all += Get(f);
    return all;
  }
  std::unique_ptr<fixtures::MasterServerProcess> master;
  TMachine machine;
};

TEST_F(AccountTest, AccountMenuLeadsToEachFormAndQuitEndsTheLoop) {
  const struct {
    const char* button;
    const TTypeId& screen;
  } routes[] = {{"Select Profile", TLoginToAccountMenuScreen::StaticType()},
                {"Create Profile", TRegisterAccountMenuScreen::StaticType()},
                {"Recover Profile", TRecoverAccountMenuScreen::StaticType()}};
  for (const auto& r : routes) {
    auto menu = std::make_shared<TLoginMenuScreen>();
    Show(menu);
    for (auto* b : {&menu->_loginButton, &menu->_registerButton, &menu->_passwordButton})
      if ((*b)->Text == r.button) Act(*b);
    ASSERT_TRUE(TMenuScreen::ActiveScreen);
    EXPECT_EQ(&TMenuScreen::ActiveScreen->GetType(), &r.screen) << r.button;
  }
  auto menu = std::make_shared<TLoginMenuScreen>();
  Show(menu);
  EXPECT_EQ(menu->_quitButton->Text, "Quit");
  EXPECT_FLOAT_EQ(menu->_loginButton->X, 320 / 2 - 57.5f);
  Act(menu->_quitButton);
  EXPECT_EQ(engine->_close, 1);
}

TEST_F(AccountTest, RegisterFormChecksBeforeAskingTheMasterServer) {
  const struct {
    const char *user, *password, *email;
    const char* title;  // "" when the master server is asked and accepts
    int focus;          // 0 user, 1 password, 2 e-mail
  } cases[] = {
      {"   ", "pw", "", "Username Required", 0},
      {"ann", "  ", "", "Username Required", 1},
      {"ann", "pw", "ann@example", "Email Invalid", 2},
      {"ann", "pw", "ann.example.com", "Email Invalid", 2},
      {"ann", "pw", "", "", -1},
      {"ben", "pw", "b.e@n", "", -1},  // both characters, in any order
      {"ANN", "pw", "", "Registration Failed", 0},
      {"cat", "pw", "B.E@N", "Registration Failed", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " / " + c.email);
    auto form = std::make_shared<TRegisterAccountMenuScreen>();
    Show(form);
    form->_usernameBox->Text = c.user;
    form->_passwordBox->Text = c.password;
    form->_emailBox->Text = c.email;
    engine->profile = -1;
    Act(form->_okButton);
    auto box = Box();
    ASSERT_TRUE(box);
    if (*c.title) {
      EXPECT_EQ(box->Title, c.title);
      EXPECT_EQ(engine->profile, -1);
      const MenuElementRef boxes[] = {form->_usernameBox, form->_passwordBox, form->_emailBox};
      EXPECT_EQ(TMenuScreen::FocusedElement, boxes[c.focus]);
      CloseBox();
      EXPECT_EQ(TMenuScreen::ActiveScreen, form) << "a failure leaves the form open";
    } else {
      EXPECT_EQ(box->Title, "Registration Success");
      EXPECT_EQ(box->Text, std::string("Your account was successfully created!\n\nWelcome to Rotfall, ") + c.user + ".");
      EXPECT_GT(engine->profile, 0);
      EXPECT_EQ(box, form->_closeDIalog);
      CloseBox();
      EXPECT_TRUE(Active<TStartMenuScreen>()) << "the success box leads to the start menu";
    }
  }
  EXPECT_EQ(engine->saves, 0) << "registering leaves the remembered log-in alone";
}

TEST_F(AccountTest, LogInRemembersTheAccountSealedAndTheFormFillsItBackIn) {
  const int id = Register("Dora Grey", "Tr0ub4dor&3", "");
  ASSERT_GT(id, 0);
  CloseBox();
  engine->profile = -1;

  auto form = std::make_shared<TLoginToAccountMenuScreen>();
  Show(form);
  EXPECT_EQ(TMenuScreen::FocusedElement, form->_usernameBox) << "the first box has the focus";
  EXPECT_EQ(form->_passwordBox->FillChar, "*");
  form->_usernameBox->Text = "Dora Grey";
  form->_passwordBox->Text = "wrong";
  Act(form->_okButton);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text, "The password you specified was invalid.");
  EXPECT_EQ(TMenuScreen::FocusedElement, form->_passwordBox);
  CloseBox();
  // A name nobody has is answered as a wrong password: the master server
  // does not tell which names exist.
  form->_usernameBox->Text = "Nobody";
  Act(form->_okButton);
  EXPECT_EQ(Box()->Text, "The password you specified was invalid.");
  EXPECT_EQ(TMenuScreen::FocusedElement, form->_passwordBox);
  CloseBox();
  EXPECT_EQ(engine->profile, -1);

  form->_usernameBox->Text = "Dora Grey";
  form->_passwordBox->Text = "Tr0ub4dor&3";
  form->_rememberBox->Checked = 1;
  Act(form->_okButton);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text, "You were successfully logged in!\n\nWelcome to Rotfall, Dora Grey.");
  EXPECT_EQ(engine->profile, id);
  EXPECT_EQ(engine->GameProfileID, id);
  ASSERT_TRUE(LocalGameProfile());
  EXPECT_EQ(LocalGameProfile()->Username, "Dora Grey") << "the engine took the account over";
  EXPECT_EQ(engine->saves, 1);
  // The name in its character-code form; the password never in a reversible one.
  EXPECT_EQ(engine->savedUsername, StringToCharCodes(EncryptString("Dora Grey", "0A1B2C3D4E5F")));
  EXPECT_TRUE(engine->savedPassword.starts_with("sb1:")) << engine->savedPassword;
  EXPECT_EQ(engine->savedPassword.find("Tr0ub4dor"), std::string::npos);
  EXPECT_NE(engine->savedPassword, StringToCharCodes(EncryptString("Tr0ub4dor&3", "0A1B2C3D4E5F")));
  CloseBox();
  EXPECT_TRUE(Active<TStartMenuScreen>());

  // The settings as a file: nothing of the password in it either.
  TGameINIFile file;
  file.Saved_Username = engine->savedUsername;
  file.Saved_Password = engine->savedPassword;
  file.Keys_Key = {"1=fire"};
  file.SaveConfig(root + "/settings.ini");
  EXPECT_EQ(Get("settings.ini").find("Tr0ub4dor"), std::string::npos);

  // Coming back: the form is filled in, the box ticked, one key press away.
  auto again = std::make_shared<TLoginToAccountMenuScreen>();
  Show(again);
  EXPECT_EQ(again->_usernameBox->Text, "Dora Grey");
  EXPECT_EQ(again->_passwordBox->Text, "Tr0ub4dor&3");
  EXPECT_EQ(again->_passwordBox->ShownText(), "***********");
  EXPECT_EQ(again->_rememberBox->Checked, 1);
  EXPECT_EQ(TMenuScreen::FocusedElement, again->_okButton);

  // The loading screen logs in with it: the real decoding (the fixture's key
  // folder and fingerprint) and the real master server's answer.
  engine->profile = -1;
  auto loading = std::make_shared<TLoadingMenuScreen>();
  loading->FinishLoading();
  EXPECT_EQ(engine->profile, id);

  // Another machine (another fingerprint, no key file) reads nothing back.
  EXPECT_NE(DecodeSavedLogin(engine->savedUsername, root, "FFFFFFFFFFFF"), "Dora Grey");
  EXPECT_EQ(DecodeSavedLogin(engine->savedPassword, root + "/elsewhere", "0A1B2C3D4E5F"), "");

  // No password in the clear anywhere the master server writes.
  EXPECT_EQ(MasterFiles().find("Tr0ub4dor"), std::string::npos);
}

TEST_F(AccountTest, UncheckedLogInAndBackTreatTheRememberedValuesAsTheBoxSays) {
  ASSERT_GT(Register("eli", "pw", ""), 0);
  CloseBox();
  // Someone else's remembered log-in is in the settings.
  engine->Config().Saved_Username = EncodeSavedUsername("other", "0A1B2C3D4E5F");
  engine->Config().Saved_Password = EncodeSavedPassword("theirs", root);

  // Back with the box ticked keeps them, but still saves.
  auto form = std::make_shared<TLoginToAccountMenuScreen>();
  Show(form);
  EXPECT_EQ(form->_usernameBox->Text, "other");
  Act(form->_backButton);
  EXPECT_EQ(engine->saves, 1);
  EXPECT_EQ(engine->savedUsername, EncodeSavedUsername("other", "0A1B2C3D4E5F"));
  EXPECT_TRUE(Active<TLoginMenuScreen>());

  // A log-in with the box unticked forgets them.
  form = std::make_shared<TLoginToAccountMenuScreen>();
  Show(form);
  form->_rememberBox->Checked = 0;
  form->_usernameBox->Text = "eli";
  form->_passwordBox->Text = "pw";
  Act(form->_okButton);
  EXPECT_EQ(Box()->Title, "Registration Success");
  EXPECT_EQ(engine->saves, 2);
  EXPECT_EQ(engine->savedUsername, "");
  EXPECT_EQ(engine->savedPassword, "");

  // Back with the box unticked forgets too.
  engine->Config().Saved_Username = "1,2";
  engine->Config().Saved_Password = "3,4";
  CloseBox();
  form = std::make_shared<TLoginToAccountMenuScreen>();
  Show(form);
  form->_rememberBox->Checked = 0;
  Act(form->_backButton);
  EXPECT_EQ(engine->savedUsername, "");
  EXPECT_EQ(engine->savedPassword, "");
}

TEST_F(AccountTest, BannedAndUnansweredLogInsAndTheRecoverForm) {
  const int id = Register("fay", "pw", "fay@example.com");
  ASSERT_GT(id, 0);
  CloseBox();
  engine->profile = -1;
  {
    TMasterStore store(root + "/master/master.db");
    store.SetBanned(id, 1);
  }
  auto form = std::make_shared<TLoginToAccountMenuScreen>();
  Show(form);
  form->_usernameBox->Text = "fay";
  form->_passwordBox->Text = "pw";
  Act(form->_okButton);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text.rfind("Your account has been banned by an administrator.\n\n", 0), 0u);
  EXPECT_EQ(engine->profile, -1);
  CloseBox();

  auto recover = std::make_shared<TRecoverAccountMenuScreen>();
  Show(recover);
  recover->_emailBox->Text = "  ";
  Act(recover->_okButton);
  EXPECT_EQ(Box()->Title, "Username Required");
  CloseBox();
  // The answer is the same whether or not an account has the address.
  for (const char* address : {"nobody@example.com", "FAY@example.com"}) {
    SCOPED_TRACE(address);
    recover = std::make_shared<TRecoverAccountMenuScreen>();
    Show(recover);
    recover->_emailBox->Text = address;
    Act(recover->_okButton);
    ASSERT_TRUE(Box());
    EXPECT_EQ(Box()->Title, "Recovery Success");
    CloseBox();
    EXPECT_TRUE(Active<TLoginMenuScreen>()) << "the recover box leads back to the account menu";
  }
  // Only the registered address gets a mail (sent off the master server's loop).
  for (int i = 0; i < 500 && Get("master/mail.txt").find("'fay'") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(Get("master/mail.txt").find("To: fay@example.com"), std::string::npos);

  // Three requests an hour from one address: the fourth is rejected.
  recover = std::make_shared<TRecoverAccountMenuScreen>();
  Show(recover);
  recover->_emailBox->Text = "fay@example.com";
  Act(recover->_okButton);
  CloseBox();
  recover = std::make_shared<TRecoverAccountMenuScreen>();
  Show(recover);
  recover->_emailBox->Text = "fay@example.com";
  Act(recover->_okButton);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Title, "Recovery Failed");
  CloseBox();
  EXPECT_EQ(TMenuScreen::ActiveScreen, recover);

  // The master server goes away: no answer shows nothing and the form stays.
  master.reset();
  form = std::make_shared<TLoginToAccountMenuScreen>();
  Show(form);
  form->_usernameBox->Text = "fay";
  form->_passwordBox->Text = "pw";
  Act(form->_okButton);
  EXPECT_FALSE(Box());
  EXPECT_EQ(TMenuScreen::ActiveScreen, form);
}

// A master server that accepts the log-in but then has no record of the
// account: the form says the log-in failed and remembers nothing.
TEST_F(AccountTest, AHandOverWithoutAnAccountRecordIsAFailedLogIn) {
  TcpSocketRef listener = TTcpSocket::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  ASSERT_EQ(TGameInfo::Connect("127.0.0.1", listener->LocalPort()), 1);
  TcpSocketRef socket;
  for (int i = 0; i < 1000 && !(socket = listener->Accept()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(socket);
  fixtures::RawPeer scripted(socket);
  SetMasterWaitPump([&] {
    MasterMessageRef request = scripted.Next(0);
    if (ObjectCast<TLoginProfileMessage>(request)) {
      TLoginProfileReplyMessage ok;
      ok.ProfileID = 7;
      scripted.Send(ok, request.get());
    } else if (ObjectCast<TGetProfileDataMessage>(request)) {
      TGetProfileDataReplyMessage none;
      scripted.Send(none, request.get());
    }
  });
  auto form = std::make_shared<TLoginToAccountMenuScreen>();
  Show(form);
  form->_usernameBox->Text = "gus";
  form->_passwordBox->Text = "pw";
  form->_rememberBox->Checked = 1;
  Act(form->_okButton);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Title, "Login Failed");
  EXPECT_NE(Box()->Text.find("you are not logged in"), std::string::npos) << Box()->Text;
  EXPECT_EQ(Box()->Text.find("successfully"), std::string::npos);
  EXPECT_EQ(engine->profile, -1);
  EXPECT_EQ(engine->GameProfileID, 0);
  EXPECT_FALSE(LocalGameProfile());
  EXPECT_EQ(engine->saves, 0) << "a failed log-in is not remembered";
  CloseBox();
  EXPECT_EQ(TMenuScreen::ActiveScreen, form) << "the form stays for another try";
  SetMasterWaitPump(nullptr);
}

}  // namespace
