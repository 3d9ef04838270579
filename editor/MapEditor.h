// The map editor application: its settings record, the one TMapEditor that
// holds the edited map, and the start-up, main loop and clean-up of the
// editor mode ("Rotfall -editor").
//
// The start-up program checks the installation and calls the tool service,
// which this module installs: it starts the window toolkit (platform/
// Gadgets.h), sets MapEditor and runs it. World objects test MapEditor to
// draw their editor-only markers; it stays null in the game and the server.
//
//   MapEditor = std::make_shared<TMapEditor>();
//   MapEditor->Run();   // Initialize, MainLoop (the main window), Cleanup
#pragma once

#include <memory>
#include <string>

#include "core/INIFile.h"
#include "platform/Object.h"
#include "world/Map.h"
#include "world/WorldHost.h"

class TEditorWindow;

// The master server the editor uploads mods to when the settings name none.
inline constexpr const char* EDITOR_MASTER_HOST = "127.0.0.1";
inline constexpr int EDITOR_MASTER_PORT = 57898;

class TEditorINIFile : public TINIFile {
  RF_CLASS(TEditorINIFile, TINIFile)
 public:
  std::string Game_Name = "Rotfall";
  std::string Graphics_Driver = "opengl";  // stored only: the editor always draws with OpenGL
  std::string Audio_Driver = "audio";
  int32_t Audio_Enabled = 1;
  int32_t Log_Enabled = 0;
  std::string Log_File = ".log";
  std::string Tileset_URL;     // tileset description of every new map
  std::string Game_StartMap;   // opened when the main window first shows
  std::string Master_Hostname = EDITOR_MASTER_HOST;
  int32_t Master_Port = EDITOR_MASTER_PORT;
};

class TMapEditor : public TObject {
  RF_CLASS(TMapEditor, TObject)
 public:
  TMapEditor();

  std::shared_ptr<TEditorINIFile> _configFile;
  std::shared_ptr<TEditorWindow> _window;
  MapRef _map;
  std::string _configURL = "cfg\\auto.ini";

  // Initialize, MainLoop, Cleanup; returns 0.
  virtual int Run();
  // Creates the main window and runs its dialog loop; an exception that
  // escapes it is logged and the loop ends.
  virtual int MainLoop();
  virtual int SaveConfig();
  // Loads the settings (command-line switches applied); returns "".
  virtual std::string LoadConfig(std::string_view location);
  // Saves the settings and closes the log; runs once however it is reached
  // (the end of Run and the exit hook).
  virtual int Cleanup();
  // The per-user folder + "\Rotfall", made with its "\cfg" when missing.
  virtual std::string GetProfileDir();
  // Settings (copied from "cfg\" beside the program on the first start),
  // log, title, random seed, audio.
  virtual int Initialize();

  // The settings file in the profile folder: profile + "\cfg\" + program
  // name + ".editor.ini".
  static std::string SettingsLocation(std::string_view profileDir);

 private:
  bool _cleanedUp = false;
};
using MapEditorRef = std::shared_ptr<TMapEditor>;

// The one editor, or null unless the program runs as the map editor.
extern MapEditorRef MapEditor;

struct TEngineServices;
// Puts the editor in as the program's tool service.
void InstallEditorTools(TEngineServices& services);

// The editor's answers to the world (world/WorldHost.h): world objects draw
// their markers and stay alive while the editor runs, and markers of the
// object selected in the object edit mode draw their ranges.
class TMapEditorHost final : public TEditorHost {
 public:
  bool IsEditor() override;
  bool EditorSelected(const TEntity& e) override;
};
