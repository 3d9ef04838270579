// The file and folder requesters, apart from the toolkit's gadgets: a
// program that asks for a file but never starts the editor (the script
// runner) does not link the toolkit; InitGadgets hands over the toolkit's
// dialogs when it starts.
#include "platform/Gadgets.h"
#include "platform/System.h"

namespace {
TFileRequester& TestAnswer() {
  static TFileRequester answer;
  return answer;
}
TFileDialog dialog = nullptr;
TDirRequester& DirTestAnswer() {
  static TDirRequester answer;
  return answer;
}
TDirDialog dirDialog = nullptr;
}  // namespace

void SetFileRequester(TFileRequester requester) { TestAnswer() = std::move(requester); }

void SetFileDialog(TFileDialog d) { dialog = d; }

std::string RequestFile(std::string_view title, std::string_view filter, bool save, std::string_view start) {
  if (TestAnswer()) return TestAnswer()(title, filter, save);
  if (!dialog || Headless()) return "";
  return dialog(title, filter, save, start);
}

void SetDirRequester(TDirRequester requester) { DirTestAnswer() = std::move(requester); }

void SetDirDialog(TDirDialog d) { dirDialog = d; }

std::string RequestDir(std::string_view title, std::string_view start) {
  if (DirTestAnswer()) return DirTestAnswer()(title, start);
  if (!dirDialog || Headless()) return "";
  return dirDialog(title, start);
}
