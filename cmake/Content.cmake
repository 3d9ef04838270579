# Content: generates the pictures, sounds and bitmap fonts of the "Bin\"
# tree next to the hand-made sources of content/, packs it with the game's
# own packer into the base archive and stages a runnable installation in
# ${CMAKE_BINARY_DIR}/game:
#
#   game/Rotfall, game/updater,       the programs (copies: the program
#   game/master_server                folder is the real file's folder)
#   game/cfg/console.cfg              console configuration script
#   game/cfg/Rotfall.ini              default settings
#   game/cfg/Rotfall.editor.ini       default settings of the map editor
#   game/data/game.dat                base archive
#   game/logs/                        log files
#
# The embedded pictures (title, splash, updater backdrop) are made in
# ${ROTFALL_INCBIN_DIR} for the program to carry.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)

add_executable(fontgen ${CMAKE_SOURCE_DIR}/tools/fontgen/fontgen.cpp)
target_link_libraries(fontgen PRIVATE PkgConfig::FREETYPE PNG::PNG)
set_target_properties(fontgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(ROTFALL_CONTENT_DIR ${CMAKE_BINARY_DIR}/content)
set(ROTFALL_INCBIN_DIR ${ROTFALL_CONTENT_DIR}/IncBin)
set(ROTFALL_GAME_DIR ${CMAKE_BINARY_DIR}/game)
set(_pixel_fonts /usr/share/fonts/X11/misc)

# Every font the game names: archive location (without ".ini"), source
# font, and fontgen options. Sizes suit the 320 x 240 virtual screen; the
# console draws at window resolution and keeps a fixed pitch.
set(ROTFALL_FONTS
  "Bin/Fonts/general|6x10-ISO8859-1.pcf.gz|"
  "Bin/Fonts/hud|5x8-ISO8859-1.pcf.gz|--tabular"
  "Bin/Fonts/Console/font|7x13-ISO8859-1.pcf.gz|--mono"
  "Bin/Fonts/HUD/general|6x10-ISO8859-1.pcf.gz|"
  "Bin/Fonts/HUD/menu|7x14B-ISO8859-1.pcf.gz|--extra 1"
  "Bin/Fonts/HUD/score|9x15B-ISO8859-1.pcf.gz|--tabular"
  "Bin/Fonts/HUD/UI/vendingmachine|5x7-ISO8859-1.pcf.gz|--extra 1"
  "Bin/Fonts/GUI/small|6x9-ISO8859-1.pcf.gz|"
  "Bin/Fonts/GUI/control|6x12-ISO8859-1.pcf.gz|")

file(GLOB_RECURSE _content_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/Bin/*)
set(_media_script ${CMAKE_SOURCE_DIR}/tools/content/makemedia.py)
set(_tiles_script ${CMAKE_SOURCE_DIR}/tools/content/maketiles.py)
set(_flags_script ${CMAKE_SOURCE_DIR}/tools/content/makeflags.py)
set(_content_commands
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ROTFALL_CONTENT_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/content/Bin ${ROTFALL_CONTENT_DIR}/Bin
  COMMAND Python3::Interpreter ${_media_script} ${ROTFALL_CONTENT_DIR}
  COMMAND Python3::Interpreter ${_tiles_script} ${ROTFALL_CONTENT_DIR}
  COMMAND Python3::Interpreter ${_flags_script} ${ROTFALL_CONTENT_DIR})
# Maps are built by rfmap from their sources content/Maps/NAME.txt into
# Bin/Maps/NAME.map, reading the tilesets drawn above.
file(GLOB _map_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/Maps/*.txt)
list(APPEND _content_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${ROTFALL_CONTENT_DIR}/Bin/Maps)
foreach(source IN LISTS _map_sources)
  get_filename_component(_name ${source} NAME_WE)
  list(APPEND _content_commands
    COMMAND rfmap -C ${ROTFALL_CONTENT_DIR} build ${source} ${ROTFALL_CONTENT_DIR}/Bin/Maps/${_name}.map)
endforeach()
foreach(font IN LISTS ROTFALL_FONTS)
  string(REPLACE "|" ";" _f "${font}")
  list(GET _f 0 _where)
  list(GET _f 1 _source)
  list(GET _f 2 _options)
  separate_arguments(_options UNIX_COMMAND "${_options}")
  get_filename_component(_dir ${ROTFALL_CONTENT_DIR}/${_where} DIRECTORY)
  string(REPLACE "/" "\\" _location "pak::${_where}")
  list(APPEND _content_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND fontgen ${_pixel_fonts}/${_source} ${ROTFALL_CONTENT_DIR}/${_where} "${_location}" ${_options})
endforeach()
add_custom_command(OUTPUT ${ROTFALL_CONTENT_DIR}/stamp
  ${_content_commands}
  COMMAND ${CMAKE_COMMAND} -E touch ${ROTFALL_CONTENT_DIR}/stamp
  DEPENDS ${_content_sources} ${_media_script} ${_tiles_script} ${_flags_script} ${_map_sources} fontgen rfmap
  COMMENT "Making the game's content"
  VERBATIM)

# The program carries the title, splash and updater pictures ("incbin::").
set(_embedded_source ${ROTFALL_CONTENT_DIR}-embedded/EmbeddedPictures.cpp)
add_custom_command(OUTPUT ${_embedded_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ROTFALL_CONTENT_DIR}-embedded
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/content/embed.py ${_embedded_source}
          "IncBin\\Menu\\title.png=${ROTFALL_INCBIN_DIR}/Menu/title.png"
          "IncBin\\Menu\\splat.png=${ROTFALL_INCBIN_DIR}/Menu/splat.png"
          "IncBin\\Updater\\Background.png=${ROTFALL_INCBIN_DIR}/Updater/Background.png"
  DEPENDS ${ROTFALL_CONTENT_DIR}/stamp ${CMAKE_SOURCE_DIR}/tools/content/embed.py
  COMMENT "Embedding the loading-screen pictures"
  VERBATIM)
target_sources(Rotfall PRIVATE ${_embedded_source})

# The program's own packer builds the base archive (scripts compiled in).
add_custom_command(OUTPUT ${ROTFALL_GAME_DIR}/data/game.dat
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ROTFALL_GAME_DIR}/data
  COMMAND packdata ${ROTFALL_CONTENT_DIR}/Bin ${ROTFALL_GAME_DIR}/data/game.dat
  DEPENDS ${ROTFALL_CONTENT_DIR}/stamp packdata
  COMMENT "Packing the base archive"
  VERBATIM)

add_custom_target(game ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ROTFALL_GAME_DIR}/cfg ${ROTFALL_GAME_DIR}/logs
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/content/cfg/console.cfg ${ROTFALL_GAME_DIR}/cfg/console.cfg
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/content/cfg/Rotfall.ini ${ROTFALL_GAME_DIR}/cfg/Rotfall.ini
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/content/cfg/Rotfall.editor.ini ${ROTFALL_GAME_DIR}/cfg/Rotfall.editor.ini
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Rotfall> ${ROTFALL_GAME_DIR}/Rotfall
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:updater> ${ROTFALL_GAME_DIR}/updater
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:master_server> ${ROTFALL_GAME_DIR}/master_server
  DEPENDS ${ROTFALL_GAME_DIR}/data/game.dat ${CMAKE_SOURCE_DIR}/content/cfg/console.cfg
          ${CMAKE_SOURCE_DIR}/content/cfg/Rotfall.ini ${CMAKE_SOURCE_DIR}/content/cfg/Rotfall.editor.ini Rotfall updater
          master_server
  COMMENT "Staging the game in ${ROTFALL_GAME_DIR}"
  VERBATIM)
