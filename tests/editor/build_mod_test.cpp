// The mod packager in the editor on a staged installation: its dialog
// filled and pressed through the toolkit's events, the files that differ
// from data\game.dat packed, the archive uploaded in chunks to a real master
// server over a logged-in connection, and the uploaded mod downloaded from
// the link and installed by the start menu's own download path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "../net/ScriptedServer.h"
#include "../support/MasterServerProcess.h"
#include "EditorFixture.h"
#include "core/Pak.h"
#include "editor/BuildMod.h"
#include "editor/EditorWindow.h"
#include "editor/MapEditor.h"
#include "net/Http.h"
#include "platform/Clock.h"
#include "platform/Gadgets.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "frontend/StartMenuScreen.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"
#include "world/WorldHost.h"

using namespace editor_test;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BuildModTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    if (!Ready()) return;
    OpenEditorWindow();
    w->NewMap();
  }
  void TearDown() override {
    SetModalDialogHook(nullptr);
    TGameInfo::ResetClient();
    EditorWindowFixture::TearDown();
  }
  // Fills the packager's dialog and presses "Build Package"; remembers the
  // link the result window shows and presses "Finish".
  void AnswerDialogs(const std::string& output, const std::string& account) {
    SetFileRequester([output](std::string_view, std::string_view, bool) { return output; });
    SetModalDialogHook([this, account](TObject& dialog) {
      if (auto* build = dynamic_cast<TBuildModWindow*>(&dialog)) {
        if (filled) return;
        filled = true;
        InjectText(*build->_authorField, "A");
        InjectText(*build->_descriptionField, "New depot and a new file icon");
        InjectText(*build->_versionField, "1.1");
        InjectText(*build->_accountField, account);
        InjectText(*build->_passwordField, "pw");
        InjectGadgetAction(*build->_outputButton);
        PollGadgetSystem();
        TGadgetEvent e;
        while (PollGadgetEvent(e)) build->ProcessEvent(e);
        // An author of one character keeps the button disabled.
        enabledWithOneLetter = !GadgetDisabled(*build->_buildButton);
        InjectText(*build->_authorField, "Ab");
        while (PollGadgetEvent(e)) build->ProcessEvent(e);
        enabledWithTwo = !GadgetDisabled(*build->_buildButton);
        InjectGadgetAction(*build->_buildButton);
      } else if (auto* result = dynamic_cast<TBuildModResultWindow*>(&dialog)) {
        shownLink = GadgetText(*result->_descriptionField);
        InjectGadgetAction(*result->_buildButton);
      }
    });
  }

  bool filled = false, enabledWithOneLetter = true, enabledWithTwo = false;
  std::string shownLink;
};

TEST(ModUpload, ChunksAre4096BytesWithTheRestLast) {
  EXPECT_EQ(ModChunkSizes(10000), (std::vector<int>{4096, 4096, 1808}));
  EXPECT_EQ(ModChunkSizes(4096), (std::vector<int>{4096}));
  EXPECT_TRUE(ModChunkSizes(0).empty());
}

TEST_F(BuildModTest, AModOfAChangedPictureAndANewMapIsUploadedDownloadedAndInstalled) {
  // The master server keeps uploads in a folder that a web server serves.
  const std::string mods = root + "/mods";
  std::filesystem::create_directories(mods);
  TScriptedServer web([&](const std::string& request) {
    const size_t a = request.find("/mods/"), b = request.find(' ', a);
    if (a == std::string::npos || b == std::string::npos) return TScriptedReply{"HTTP/1.1 404 Not Found\r\n\r\n"};
    return TScriptedServer::Ok(Slurp(mods + "/" + request.substr(a + 6, b - a - 6)));
  });
  fixtures::MasterServerProcess master({"--db", root + "/master.db", "--mods", mods, web.Url("/mods")});
  ASSERT_GT(master.Port(), 0);
  ASSERT_TRUE(master.Account("Modder"));
  MapEditor->_configFile->Master_Hostname = "127.0.0.1";
  MapEditor->_configFile->Master_Port = master.Port();

  // A changed picture and a new map; a file named ".svn" is never packed.
  std::filesystem::copy_file(inst + "/Bin/Graphics/Editor/folder.png", inst + "/Bin/Graphics/Editor/file.png",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(inst + "/Bin/notes.svn") << "version control";
  MapEditor->_map->Name = "Modded Depot";
  SetFileRequester([&](std::string_view, std::string_view, bool) { return inst + "/Bin/Maps/modded.map"; });
  ASSERT_EQ(w->SaveMap(0), 1);

  const std::string output = root + "/depot.rfmod";
  AnswerDialogs(output, "Modder");
  InjectMenuCommand(*w->_window, MENU_BUILD_MOD);
  for (int i = 0; i < 50 && !filled; ++i) w->Pump();
  ASSERT_TRUE(filled);
  EXPECT_FALSE(enabledWithOneLetter);
  EXPECT_TRUE(enabledWithTwo);
  ASSERT_FALSE(shownLink.empty());
  EXPECT_EQ(shownLink.rfind(web.Url("/mods/"), 0), 0u) << shownLink;

  // The archive: the two files, marked with the dialog's texts and the link.
  ASSERT_TRUE(std::filesystem::is_regular_file(output));
  {
    PakRef mod = LoadPakFile(output, "", 1);
    ASSERT_TRUE(mod);
    std::set<std::string> entries;
    for (const std::string& e : mod->ObjectEnumerator()) entries.insert(TPakFile::FixURL(e));
    EXPECT_EQ(entries, (std::set<std::string>{"bin\\graphics\\editor\\file.png", "bin\\maps\\modded.map"}));
    EXPECT_EQ(mod->Author, "Ab");
    EXPECT_EQ(mod->PakVersion, "1.1");
    EXPECT_EQ(mod->DownloadLocation, shownLink);
    mod->Dispose();
  }
  // The master server holds the same bytes behind the link.
  const std::string name = shownLink.substr(shownLink.rfind('/') + 1);
  EXPECT_EQ(Slurp(mods + "/" + name), Slurp(output));

  // A player's client downloads it from the link and installs it.
  const std::string client = root + "/client";
  std::filesystem::create_directories(client);
  ChangeDir(client);
  TDownloader download;
  ASSERT_EQ(download.StartDownload(shownLink), 1);
  for (int i = 0; i < 10000 && !download.Completed; ++i) {
    if (download.Update() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(download.Completed, 1);
  ASSERT_EQ(download.Failed, 0);
  const std::string target = TStartMenuScreen::ModTarget(shownLink);
  ASSERT_EQ(TStartMenuScreen::InstallMod(target, *download.Data, download.DataLength), 1);
  EXPECT_EQ(target, "Data\\Mod\\" + name.substr(0, name.size() - 6) + ".rfmod");
  EXPECT_EQ(Slurp(ResolvePath(target)), Slurp(output));
  PakRef installed = LoadPakFile(target, "", 1);
  ASSERT_TRUE(installed);
  auto map = CreateMap();
  std::string error;
  EXPECT_EQ(map->Load("pak::Bin\\Maps\\modded.map", &error), 1) << error;
  EXPECT_EQ(map->Name, "Modded Depot");
  installed->Dispose();
  ChangeDir(inst);
}

TEST_F(BuildModTest, NothingChangedBuildsNoFileAndAWrongPasswordUploadsNothing) {
  const std::string mods = root + "/mods";
  std::filesystem::create_directories(mods);
  fixtures::MasterServerProcess master({"--db", root + "/master.db", "--mods", mods, "http://mods.example"});
  ASSERT_GT(master.Port(), 0);
  ASSERT_TRUE(master.Account("Modder", "right"));
  MapEditor->_configFile->Master_Hostname = "127.0.0.1";
  MapEditor->_configFile->Master_Port = master.Port();
  auto dialog = NewObject<TBuildModWindow>();
  dialog->Initialize(*w);
  SetGadgetText(*dialog->_accountField, "Modder");

  SetGadgetText(*dialog->_passwordField, "wrong");
  EXPECT_EQ(dialog->BuildMod("Author", "Nothing", "1", root + "/none.rfmod", ""), 0);
  EXPECT_FALSE(std::filesystem::exists(root + "/none.rfmod"));

  SetGadgetText(*dialog->_passwordField, "right");
  std::ofstream(inst + "/Bin/ignored.svn") << "version control";
  EXPECT_EQ(dialog->BuildMod("Author", "Nothing", "1", root + "/none.rfmod", ""), 0);
  EXPECT_FALSE(std::filesystem::exists(root + "/none.rfmod"));
  // No upload reached the master server's folder but the empty slot it
  // opened, which the master may be removing meanwhile.
  for (auto& f : std::filesystem::directory_iterator(mods)) {
    std::error_code gone;
    const auto size = std::filesystem::file_size(f.path(), gone);
    if (!gone) {
      EXPECT_EQ(size, 0u) << f.path();
    }
  }
}

}  // namespace
