// The mod packager ("Build Mod File ..."): packs every file below "Bin\"
// that is new or differs from the base archive "data\game.dat" into one mod
// archive, uploads it in 4096-byte chunks to the master server over a
// connection logged in with the author's account, and shows the download
// link the master server gave it. Players who join a game that uses the mod
// are offered the download; copying the file into "Data\Mod" installs it too.
//
//   auto dialog = NewObject<TBuildModWindow>();
//   dialog->Initialize(editorWindow);
//   dialog->ShowDialog();   // modal
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Pak.h"
#include "platform/Gadgets.h"
#include "platform/Object.h"

class TEditorWindow;

constexpr int MOD_UPLOAD_CHUNK = 4096;

class TBuildModWindow : public TObject {
  RF_CLASS(TBuildModWindow, TObject)
 public:
  ~TBuildModWindow() override;

  GadgetRef _window, _authorField, _descriptionField, _versionField, _outputField, _outputButton, _progBar,
      _buildButton;
  // The master-server account the upload logs in with.
  GadgetRef _accountField, _passwordField;
  float _progress = 0;

  virtual int Initialize(TEditorWindow& parent);
  // 1 when the mod was built, uploaded and its link shown; 0 after an error notice.
  virtual int BuildMod(const std::string& author, const std::string& description, const std::string& version,
                       const std::string& output, std::string link);
  virtual int FindDifferentFiles(const std::string& folder, TPakFile& base, std::vector<std::string>& list);
  // 1 closes the dialog.
  virtual int ProcessEvent(const TGadgetEvent& event);
  virtual int ShowDialog();

  // The link of the last upload ("" until one succeeded).
  std::string _uploadedLink;

 private:
  GadgetRef _parentWindow;
};
using BuildModWindowRef = std::shared_ptr<TBuildModWindow>;

class TBuildModResultWindow : public TObject {
  RF_CLASS(TBuildModResultWindow, TObject)
 public:
  ~TBuildModResultWindow() override;

  GadgetRef _window, _descriptionField, _buildButton;

  virtual int Initialize(const GadgetRef& parent, const std::string& link);
  // 1 when "Finish" was pressed.
  virtual int ProcessEvent(const TGadgetEvent& event);
  virtual int ShowDialog();

 private:
  GadgetRef _parentWindow;
};

// The upload's chunk sizes for a file of that many bytes (4096 each, the
// rest last), and the progress bar's value after each.
std::vector<int> ModChunkSizes(int64_t size);

// Runs on every pass of a packager dialog's modal loop with the dialog (a
// TBuildModWindow or TBuildModResultWindow): the editor's automation and
// tests fill and press its gadgets there. Null: only the user does.
void SetModalDialogHook(std::function<void(TObject& dialog)> hook);
