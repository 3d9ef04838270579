// The game's version number and the MD5 of the base archive it shipped with.
//
// VERSION is the one number every part of the game states as its version:
// the join handshake's protocol version, the update check's comparison and
// the version text of new pak archives. "-updateversion" stamps a release by
// rewriting the included file (two lines, nothing else), so it carries no
// include guard of its own: this header is the one to include.
#pragma once

#include "core/Version.inc"
