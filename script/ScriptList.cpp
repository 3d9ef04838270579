#include "script/ScriptList.h"

// Scripts see the class under the platform list's name.
RF_REGISTER_AS(TScriptList, "TList") {}
