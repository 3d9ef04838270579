# Build step: the public key this build takes updates from, as a header.
#   cmake -DSIGN=<updatesign> -DDIR=<build folder> -DKEY=<hex or empty> -DOUT=<header> -P UpdateKey.cmake
# With KEY given (a release's key), that key. Without, a local key pair is
# made once in DIR (update.key stays there, secret; update.pub beside it) so
# that a local master server can announce updates signed with
# "updatesign sign DIR/update.key <archive>". The header is rewritten only
# when the key changes.
if(KEY STREQUAL "")
  if(NOT EXISTS "${DIR}/update.key" OR NOT EXISTS "${DIR}/update.pub")
    execute_process(COMMAND "${SIGN}" keygen "${DIR}/update.key" "${DIR}/update.pub" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "updatesign keygen failed (${rc})")
    endif()
  endif()
  file(READ "${DIR}/update.pub" KEY)
endif()
string(REGEX MATCH "[0-9a-fA-F]+" KEY "${KEY}")
set(text "// Made by the build (cmake/UpdateKey.cmake): the key update archives are signed with.\n#define ROTFALL_UPDATE_PUBLIC_KEY \"${KEY}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
