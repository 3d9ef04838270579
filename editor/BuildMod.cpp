/*
 * Runs two modal dialogs, one that gathers the author's details and one that shows the finished
 * link, and does the packaging between them. ShowDialog enters ModalLoop, which feeds gadget
 * events to ProcessEvent; pressing the build button calls BuildMod from inside that loop. BuildMod
 * logs in, has FindDifferentFiles collect paths, saves those files as an archive and sends it in
 * chunks over the shared TGameInfo connection. Initialize has to come before ShowDialog, because
 * the loop dereferences the window it creates.
 */
#include "editor/BuildMod.h"

#include <algorithm>
#include <cstdio>

#include "core/Encoding.h"
#include "core/Log.h"
#include "core/Serialize.h"
#include "editor/EditorWindow.h"
#include "editor/MapEditor.h"
#include "net/GameInfo.h"
#include "net/MasterMessages.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/System.h"

RF_REGISTER(TBuildModWindow) {
  t.Field("_progress", &TBuildModWindow::_progress);
  t.Method("ShowDialog", &TBuildModWindow::ShowDialog);
}

RF_REGISTER(TBuildModResultWindow) { t.Method("ShowDialog", &TBuildModResultWindow::ShowDialog); }

namespace {

// Holds the hook in a function-local static, built on first use, so it can be set even while other
// statics are being initialised. The setter and ModalLoop reach the same object through the
// reference.
std::function<void(TObject&)>& ModalHook() {
  static std::function<void(TObject&)> hook;
  return hook;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Strips spaces at both ends but leaves tabs. For "  ab " a is 2 and b is 3, so two characters are
// kept; a text of spaces alone gives "".
std::string Trimmed(const std::string& text) {
  const size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  const size_t b = text.find_last_not_of(' ');
  return text.substr(a, b - a + 1);
}

// Called between the steps of long work so the windows keep being serviced. It takes no events
// from the queue itself; ModalLoop does that.
void Service() {
  PollGadgetSystem();
}

// Runs a modal loop on a dialog window until process says 1 or the window closes.
template <class F>
void ModalLoop(TObject& dialog, const GadgetRef& window, const GadgetRef& parent, F process) {
  // The parent stays disabled while the dialog is up, so each way out of the loop has to reach the
  // EnableGadget at the end.
  if (parent) DisableGadget(*parent);
  ShowGadget(*window);
  for (;;) {
    if (ModalHook()) ModalHook()(dialog);
    PollGadgetSystem();
    TGadgetEvent event;
    bool done = false;
    // Stops at the event that ends the dialog, so process sees nothing after it has returned 1.
    while (!done && PollGadgetEvent(event)) {
      if (event.Id == EVENT_WINDOWCLOSE && event.Source == window.get()) done = true;
      else if (process(event) == 1) done = true;
    }
    // The hidden test lets the hook, or other code, end the dialog by hiding its window without
    // sending an event.
    if (done || GadgetHidden(*window)) break;
    Service();
    Delay(1);
  }
  HideGadget(*window);
  if (parent) EnableGadget(*parent);
}

// Centres by half the difference in size: a parent at x 100 and 800 wide puts a 575 wide tool at
// 100 + 225 / 2 = 212. Without a parent it sits at 0, 0. The window is created hidden and
// ModalLoop shows it.
GadgetRef CenteredTool(const std::string& title, int w, int h, const GadgetRef& parent) {
  int x = 0, y = 0;
  if (parent) {
    x = GadgetX(*parent) + (GadgetWidth(*parent) - w) / 2;
    y = GadgetY(*parent) + (GadgetHeight(*parent) - h) / 2;
  }
  return CreateWindowGadget(title, x, y, w, h, parent, WINDOW_TITLEBAR | WINDOW_TOOL | WINDOW_HIDDEN | WINDOW_CLIENTCOORDS);
}

}  // namespace

void SetModalDialogHook(std::function<void(TObject& dialog)> hook) { ModalHook() = std::move(hook); }

// Counts down what is left: 10000 bytes give 4096, 4096 and 1808. A size of zero or less gives an
// empty list.
std::vector<int> ModChunkSizes(int64_t size) {
  std::vector<int> out;
  for (int64_t left = size; left > 0; left -= MOD_UPLOAD_CHUNK) out.push_back(int(std::min<int64_t>(left, MOD_UPLOAD_CHUNK)));
  return out;
}

// ---- the packager dialog ---------------------------------------------------------

TBuildModWindow::~TBuildModWindow() {
  // The window is freed here and not when the dialog closes, since ModalLoop just hides it. The
  // test covers an object whose Initialize never ran.
  if (_window) FreeGadget(_window);
}

int TBuildModWindow::Initialize(TEditorWindow& parent) {
  _parentWindow = parent._window;
  _window = CenteredTool("Build Mod Package", 575, 335, _parentWindow);
  GadgetRef p = CreatePanel(0, 0, 575, 335, _window);
  CreateLabel("This tool will package any modified or added files (based on the default game.dat files) into a ", 10,
              8, 555, 16, p);
  CreateLabel("distributable mod file. Mod files can be installed by each user by placing them into the Data\\Mod folder.",
              10, 24, 555, 16, p);
  int y = 52;
  // Lays out one labelled row and moves y down by 30, so the order of the calls below is the order
  // on screen. After a call y already belongs to the next row, which is why the "..." button uses
  // y - 30 to sit beside the output path.
  auto field = [&](const char* label, int width, int style) {
    CreateLabel(label, 10, y + 3, 110, 20, p);
    GadgetRef f = CreateTextField(125, y, width, 24, p, style);
    y += 30;
    return f;
  };
  _authorField = field("Author", 233, 0);
  _descriptionField = field("Description", 233, 0);
  _versionField = field("Version", 233, 0);
  // The upload needs the author's master-server account.
  _accountField = field("Account", 233, 0);
  _passwordField = field("Password", 233, TEXTFIELD_PASSWORD);
  _outputField = field("Output File Path", 253, TEXTFIELD_READONLY);
  _outputButton = CreateButton("...", 383, y - 30, 45, 24, p);
  _progBar = CreateProgressBar(10, y + 10, 437, 20, p);
  _buildButton = CreateButton("Build Package", 455, y + 6, 110, 28, p);
  // Stays disabled until ProcessEvent finds the fields filled in.
  DisableGadget(*_buildButton);
  return 0;
}

// Handles the two buttons, then rechecks the fields on any event that did not start a build.
// Choosing an output file falls through to that check, so the build button can become enabled at
// once.
int TBuildModWindow::ProcessEvent(const TGadgetEvent& event) {
  if (event.Id == EVENT_GADGETACTION && _outputButton && event.Source == _outputButton.get()) {
    const std::string chosen = RequestFile("Select Output File...", "Mod Files:rfmod;All Files:*", true, CurrentDir());
    // An empty result leaves the path chosen earlier in place.
    if (!chosen.empty()) SetGadgetText(*_outputField, chosen);
  } else if (event.Id == EVENT_GADGETACTION && _buildButton && event.Source == _buildButton.get() &&
             !GadgetDisabled(*_buildButton)) {
    // BuildMod blocks until the work is over, so the button is disabled first. Its result is not
    // looked at: returning 1 closes the dialog after a failure too, which BuildMod has by then
    // reported.
    DisableGadget(*_buildButton);
    BuildMod(GadgetText(*_authorField), GadgetText(*_descriptionField), GadgetText(*_versionField),
             GadgetText(*_outputField), "");
    return 1;
  }
  bool ready = true;
  // Each of these needs at least two characters once trimmed: "1" is too short for a version,
  // "1.0" is enough. The password is tested untrimmed and may be a single character.
  for (const GadgetRef* f : {&_authorField, &_descriptionField, &_versionField, &_outputField, &_accountField})
    if (Trimmed(GadgetText(**f)).size() <= 1) ready = false;
  if (GadgetText(*_passwordField).empty()) ready = false;
  if (ready) EnableGadget(*_buildButton); else DisableGadget(*_buildButton);
  return 0;
}

// Returns 0 however the dialog ended; _uploadedLink tells whether an upload succeeded.
int TBuildModWindow::ShowDialog() {
  ModalLoop(*this, _window, _parentWindow, [this](const TGadgetEvent& e) { return ProcessEvent(e); });
  return 0;
}

// Walks the folder recursively and appends to list, which the recursive calls share. The folder
// must end in a backslash, because paths are made by plain joining and also serve as the names
// looked up in base. Files that exist in base alone are not noticed, so a deletion never becomes
// part of a mod.
int TBuildModWindow::FindDifferentFiles(const std::string& folder, TPakFile& base, std::vector<std::string>& list) {
  for (const std::string& entry : ReadDir(folder)) {
    const std::string ext = Lower(ExtractExt(entry));
    // Version-control folders and the editor's map backups are never part of a mod.
    if (ext == "svn" || ext == "bak") continue;
    const std::string path = folder + entry;
    const int type = FileType(path);
    if (type == 1) {
      if (!base.ContainsFile(path)) {
        list.push_back(path);
      } else {
        // Compares contents by MD5, so a file that was merely touched is not listed. An entry
        // without a bank gets an empty hash, which matches no real MD5, and the loose file then
        // counts as different.
        BankRef stored = base.GetFileBank(path);
        const std::string storedHash =
            stored ? MD5(std::string_view(reinterpret_cast<const char*>(stored->Data().data()), stored->Data().size()))
                   : std::string();
        if (FileMD5(path) != storedHash) list.push_back(path);
      }
    } else if (type == 2) {
      FindDifferentFiles(path + "\\", base, list);
    }
    // The number of entries is not known beforehand, so the bar cycles through its first fifth,
    // starting over after about 40 entries.
    _progress += 0.005f;
    if (_progress >= 0.2f) _progress = 0;
    if (_progBar) SetProgressBarValue(*_progBar, _progress);
    Service();
  }
  return 0;
}

// Works through numbered steps, each of which returns 0 through fail when it cannot go on. The bar
// is shared out by phase: up to 0.2 for comparing, 0.5 for packing and 1.0 for uploading.
int TBuildModWindow::BuildMod(const std::string& author, const std::string& description, const std::string& version,
                              const std::string& output, std::string link) {
  // Gives the error paths one shared ending: log, notice, disconnect and the 0 that BuildMod
  // returns. Streams opened by then must be closed by the caller first.
  auto fail = [](const std::string& text) {
    Log(text, 1);
    Notify(text, true);
    TGameInfo::Disconnect();
    return 0;
  };
  auto progress = [this](float v) {
    if (_progBar) SetProgressBarValue(*_progBar, v);
  };
  std::string host = EDITOR_MASTER_HOST;
  int port = EDITOR_MASTER_PORT;
  // The built-in host and port apply when no map editor or configuration is loaded.
  if (MapEditor && MapEditor->_configFile) {
    host = MapEditor->_configFile->Master_Hostname;
    port = MapEditor->_configFile->Master_Port;
  }
  std::printf("%s:%d\n", host.c_str(), port);
  std::fflush(stdout);

  // 1. The master server, logged in with the author's account.
  if (!TGameInfo::Connect(host, port)) return fail("Could not create connection to master server!");
  int profileID = 0;
  const std::string account = _accountField ? Trimmed(GadgetText(*_accountField)) : "";
  const std::string password = _passwordField ? GadgetText(*_passwordField) : "";
  const int login = TGameInfo::LoginProfile(account, password, profileID);
  // Both signs of a good login are required: a zero result and a positive profile number.
  if (login != 0 || profileID <= 0) return fail("Could not log in to the master server with the account '" + account + "'!");

  // 2. What the mod is built from.
  if (FileType("data\\game.dat") != 1) return fail("Could not build mod, game.dat dosen't exist!");
  if (FileType("Bin") != 2) return fail("Could not build mod, Bin folder dosen't exist!");

  // 3. Where it will be downloaded from.
  if (link.empty()) link = TGameInfo::GetModLink();
  if (link.empty()) return fail("Unable to aquire upload slot on master server!");

  // 4. The files that differ from the base archive.
  PakRef base = LoadPakFile("data\\game.dat");
  if (!base) return fail("Could not build mod, game.dat dosen't exist!");
  // Compared only: the editor keeps reading its own files.
  base->IsActive = 0;
  _progress = 0;
  std::vector<std::string> files;
  FindDifferentFiles("Bin\\", *base, files);
  base->Dispose();
  progress(0.2f);

  // 5.
  if (files.empty()) return fail("No differences found! Could not build mod file!");

  // 6, 7. The archive.
  {
    PakRef mod = TPakFile::New();
    mod->IsActive = 0;
    mod->Author = author;
    mod->Description = description;
    mod->PakVersion = version;
    mod->IsMod = 1;
    mod->DownloadLocation = link;
    mod->Compressed = 1;
    for (size_t n = 0; n < files.size(); ++n) {
      mod->AddFile(files[n]);
      // With 8 files, the fourth brings the bar to 0.2 + 0.5 * 0.3 = 0.35.
      progress(0.2f + float(n + 1) / float(files.size()) * 0.3f);
      Service();
    }
    const int saved = mod->Save(output);
    // Disposed before the result is tested, so the archive is released on failure as well and
    // before the file is read back.
    mod->Dispose();
    if (!saved) return fail("Could not write the mod file '" + output + "'!");
  }

  // 8. The upload, chunk by chunk, without flooding the connection.
  StreamRef in = ReadStream(output);
  if (!in) return fail("Could not read the mod file '" + output + "'!");
  const int64_t size = in->Size();
  int64_t sent = 0;
  for (int size1 : ModChunkSizes(size)) {
    // Tested before each chunk, since the connection can drop at any point of a long upload.
    if (!TGameInfo::Connection || !TGameInfo::Connection->IsAlive()) {
      in->Close();
      // The archive stays where it was written.
      return fail("The connection to the master server was lost during the upload; the mod file is at '" + output + "'.");
    }
    TGameInfo::Connection->Poll(0);
    std::string chunk(size_t(size1), '\0');
    in->ReadBytes(reinterpret_cast<uint8_t*>(chunk.data()), size1);
    sent += size1;
    TModLinkChunkMessage message;
    message.Data = std::move(chunk);
    // sent already includes this chunk, so the flag is 1 on the last one, when sent reaches size.
    message.Completed = sent >= size ? 1 : 0;
    TGameInfo::Connection->Send(message);
    progress(0.5f + float(double(sent) / double(std::max<int64_t>(1, size)) * 0.5));
    Service();
    // One chunk per 31 ms limits the upload to about 132,000 bytes a second.
    Delay(31);
  }
  in->Close();
  // A request answered after the last chunk: the master server has it all.
  if (!TGameInfo::GetProfileData(profileID))
    return fail("The master server did not confirm the upload; the mod file is at '" + output + "'.");
  progress(1.0f);
  // Set after the server's answer, so a non-empty link means a confirmed upload.
  _uploadedLink = link;
  Log("Mod '" + output + "' uploaded; its download link is " + link, 2);

  // 9.
  auto result = NewObject<TBuildModResultWindow>();
  // Passing _window as parent keeps the build dialog disabled while the result is shown. The
  // connection stays open until that dialog closes.
  result->Initialize(_window, link);
  result->ShowDialog();
  TGameInfo::Disconnect();
  return 1;
}

// ---- the result ----------------------------------------------------------------

TBuildModResultWindow::~TBuildModResultWindow() {
  if (_window) FreeGadget(_window);
}

int TBuildModResultWindow::Initialize(const GadgetRef& parent, const std::string& link) {
  _parentWindow = parent;
  _window = CenteredTool("Mod Built", 449, 170, parent);
  GadgetRef p = CreatePanel(0, 0, 449, 170, _window);
  CreateLabel("Your mod has successfully been built and uploaded. Anybody who joins your", 10, 8, 430, 16, p);
  CreateLabel("games will now be prompted to automatically download the mod. To manually", 10, 24, 430, 16, p);
  CreateLabel("download the mod the following link can be used;", 10, 40, 430, 16, p);
  CreateLabel("Download Link", 10, 72, 100, 20, p);
  // Holds the download link here; read-only, so the text shown stays the link that was passed in.
  _descriptionField = CreateTextField(110, 68, 329, 24, p, TEXTFIELD_READONLY);
  SetGadgetText(*_descriptionField, link);
  _buildButton = CreateButton("Finish", 339, 130, 100, 28, p);
  return 0;
}

// Closes on "Finish" alone; the window's close box is handled by ModalLoop.
int TBuildModResultWindow::ProcessEvent(const TGadgetEvent& event) {
  return event.Id == EVENT_GADGETACTION && _buildButton && event.Source == _buildButton.get() ? 1 : 0;
}

int TBuildModResultWindow::ShowDialog() {
  ModalLoop(*this, _window, _parentWindow, [this](const TGadgetEvent& e) { return ProcessEvent(e); });
  return 0;
}
