# The game's folders under src/, each a library, lowest first, with the folders it builds on.
# A folder may include only from the folders below it on its line (and what those build on)
# and from src/platform; src/platform includes from none of them. cmake/check_layers.cmake
# holds every #include to this at configure and at every build, so a cycle fails the build.
set(PAIRPILE_LAYERS
  "text:"
  "profile:"
  "content:"
  "ranking:profile text"
  "rewards:profile ranking"
  "play:profile rewards content"
  "level:play content"
  "flow:level"
  "ads:flow"
  "settings:play ranking"
  "scenes:ads settings"
  "app:scenes")

# One line of PAIRPILE_LAYERS, "folder:dep dep", split into the folder and the list it builds on.
macro(pairpile_split_layer line folder_var deps_var)
  string(REPLACE ":" ";" pairpile_layer_parts "${line}")
  list(GET pairpile_layer_parts 0 ${folder_var})
  list(LENGTH pairpile_layer_parts pairpile_layer_part_count)
  set(${deps_var} "")
  if(pairpile_layer_part_count GREATER 1)
    list(GET pairpile_layer_parts 1 ${deps_var})
    string(REPLACE " " ";" ${deps_var} "${${deps_var}}")
  endif()
endmacro()

# Words that name the game's content; src/platform, the generic engine, says none of them.
set(PAIRPILE_GAME_WORDS "levelPack" "levelPath" "iso-flags" "undifini_flag" "pairpile::")
