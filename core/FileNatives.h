// The script natives of files, folders and dialogs, confined to the
// script's own folders (script/ScriptFiles.h).
#pragma once

// Registers the family alone (it needs no running game); a program that
// calls it links this family's object and what it calls, no more.
int RegisterFileNatives();
