/*
 * Takes the map editor from its settings to its shutdown. The tool service at the end sets the
 * global MapEditor and then calls Run, which needs its three steps in order: Initialize finds and
 * loads the settings that the log and audio depend on, MainLoop owns the window, and Cleanup
 * writes the settings back to the location LoadConfig remembered. TMapEditorHost reads the same
 * global and the window's edit state to answer questions from world objects.
 */
#include "editor/MapEditor.h"

#include <exception>

#include "core/AppArgs.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "core/Services.h"
#include "core/Sound.h"
#include "editor/EditorWindow.h"
#include "platform/Clock.h"
#include "platform/Gadgets.h"
#include "platform/Path.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "platform/System.h"
#include "world/MapFunctions.h"
#include "world/WorldHost.h"

MapEditorRef MapEditor;

// Each setting is tied to its key in the settings file and, where given, to a command-line switch.
// Tileset_URL is the one setting without a switch.
RF_REGISTER(TEditorINIFile) {
  t.Field("Game_Name", &TEditorINIFile::Game_Name).Meta("name", "Game:Name").Meta("cmdline", "-name");
  t.Field("Graphics_Driver", &TEditorINIFile::Graphics_Driver)
      .Meta("name", "Graphics:Driver")
      .Meta("cmdline", "-graphics");
  t.Field("Audio_Driver", &TEditorINIFile::Audio_Driver).Meta("name", "Audio:Driver").Meta("cmdline", "-audio");
  t.Field("Audio_Enabled", &TEditorINIFile::Audio_Enabled)
      .Meta("name", "Audio:Enabled")
      .Meta("cmdline", "-aenabled");
  t.Field("Log_Enabled", &TEditorINIFile::Log_Enabled).Meta("name", "Log:Enabled").Meta("cmdline", "-log");
  t.Field("Log_File", &TEditorINIFile::Log_File).Meta("name", "Log:File").Meta("cmdline", "-logfile");
  t.Field("Tileset_URL", &TEditorINIFile::Tileset_URL).Meta("name", "Tileset:URL");
  t.Field("Game_StartMap", &TEditorINIFile::Game_StartMap).Meta("name", "Game:StartMap").Meta("cmdline", "-map");
  t.Field("Master_Hostname", &TEditorINIFile::Master_Hostname)
      .Meta("name", "Master:Hostname")
      .Meta("cmdline", "-msthost");
  t.Field("Master_Port", &TEditorINIFile::Master_Port).Meta("name", "Master:Port").Meta("cmdline", "-mstport");
}

RF_REGISTER(TMapEditor) {
  t.Method("Run", &TMapEditor::Run);
  t.Method("MainLoop", &TMapEditor::MainLoop);
  t.Method("SaveConfig", &TMapEditor::SaveConfig);
  t.Method("Cleanup", &TMapEditor::Cleanup);
  t.Method("GetProfileDir", &TMapEditor::GetProfileDir);
  t.Method("Initialize", &TMapEditor::Initialize);
}

TMapEditor::TMapEditor() : _configFile(std::make_shared<TEditorINIFile>()), _map(CreateMap()) {}

int TMapEditor::Run() {
  Initialize();
  MainLoop();
  Cleanup();
  return 0;
}

std::string TMapEditor::SettingsLocation(std::string_view profileDir) {
  return std::string(profileDir) + "\\cfg\\" + AppName() + ".editor.ini";
}

std::string TMapEditor::GetProfileDir() {
  std::string dir = AppDataFolder() + "\\Rotfall";
  // FileType gives 0 when nothing exists at the path. It is asked again after CreateDir, so
  // failure is judged by what is on disk. The parent folder has to be made before "\cfg" inside
  // it.
  if (FileType(dir) == 0) {
    CreateDir(dir, true);
    if (FileType(dir) == 0) Log("Failed to create new profile directory: " + dir, 0);
  }
  if (FileType(dir + "\\cfg") == 0) {
    CreateDir(dir + "\\cfg", true);
    if (FileType(dir + "\\cfg") == 0) Log("Failed to create new profile config directory: " + dir + "\\cfg", 0);
  }
  return dir;
}

int TMapEditor::Initialize() {
  const std::string profile = GetProfileDir();
  const std::string settings = SettingsLocation(profile);
  // The default is copied only when the profile has no settings file, so a user's own settings are
  // not overwritten. GetProfileDir has to run first, because the copy goes into the "\cfg" folder
  // it makes.
  if (FileType(settings) == 0) {
    CopyFile("cfg\\" + AppName() + ".editor.ini", settings);
    if (FileType(settings) == 0) Log("Failed to copy default configuration file to profile directory: " + settings, 0);
  }
  try {
    LoadConfig(settings);
  } catch (const TStreamReadException& e) {
    // A settings file that cannot be read (a folder, no permission) ends the editor with the reason.
    Log(std::string("Unable to load configuration file, exception occured!\n\n") + e.what(), 0);
  }
  // This has to follow LoadConfig: both the log switch and the log's file name come from the
  // settings.
  if (_configFile->Log_Enabled == 1) InitializeLog(_configFile->Log_File);
  SetAppTitle(_configFile->Game_Name);
  SeedRnd(MilliSecs());
  if (_configFile->Audio_Enabled == 1 && !CreateAudio(_configFile->Audio_Driver))
    Log("Unable to initialize audio driver. Audio driver is not supported on this computer.", 0);
  return 0;
}

std::string TMapEditor::LoadConfig(std::string_view location) {
  // The location is remembered only after Load returns. If Load throws, _configURL keeps its
  // earlier value and SaveConfig does not write over the file that could not be read.
  _configFile->Load(location);
  _configURL = std::string(location);
  return "";
}

int TMapEditor::SaveConfig() { return _configFile->Save(_configURL); }

int TMapEditor::MainLoop() {
  Log("Beginning main loop.", 3);
  // SIGTERM and SIGINT end the dialog loop like the window's close button.
  InstallTerminateSignals();
  try {
    std::string error;
    if (!InitGadgets(error)) throw std::runtime_error(error);
    // The window is stored in the member before Create runs, so the handler below can reach it
    // even when Create or ShowDialog throws. A toolkit failure is thrown before this point, when
    // there is no window and no edited map to recover.
    _window = std::make_shared<TEditorWindow>();
    _window->Create();
    _window->ShowDialog();
  } catch (const std::exception& e) {
    Log(std::string("An exception (") + e.what() + ") was caught in the main loop and the main loop was terminated.",
        3);
    // The map being edited is not lost with the loop.
    if (_window) _window->SaveRecoveryCopy();
    return 0;
  }
  Log("Main loop exited successfully.", 3);
  return 0;
}

int TMapEditor::Cleanup() {
  // The flag is set before any work, so a second call returns at once, even one made while the
  // first is still running. The log closes last because the steps before it may still write to it.
  if (_cleanedUp) return 0;
  _cleanedUp = true;
  Log("Cleaning up game engine.", 3);
  SaveConfig();
  DeinitializeLog();
  return 0;
}

namespace {

class TEditorToolService : public TToolService {
 public:
  void RunEditor() override {
    // The global is assigned before Run because IsEditor and EditorSelected look at it while the
    // editor starts and runs.
    MapEditor = std::make_shared<TMapEditor>();
    MapEditor->Run();
  }
  void CleanupEditor() override {
    // The clean-up may be asked for when no editor was ever made, hence the null test.
    if (MapEditor) MapEditor->Cleanup();
  }
};

}  // namespace

void InstallEditorTools(TEngineServices& s) { s.Tools = std::make_shared<TEditorToolService>(); }

bool TMapEditorHost::IsEditor() { return MapEditor != nullptr; }

bool TMapEditorHost::EditorSelected(const TEntity& e) {
  // The window is null until MainLoop makes it, so each link is tested in turn. The object is
  // compared by address, and an object that stays selected after a change to another edit mode
  // does not count.
  return MapEditor && MapEditor->_window && MapEditor->_window->_editMode == EDIT_MODE_OBJECT &&
         MapEditor->_window->_selectedObject.get() == &e;
}
