# The game's components and scenes, one library per folder of src/ (pp_<folder>), linked as
# cmake/layers.cmake lays them out; pp_game is all of them. The program's modes (pp_app) and
# the program: one definition for the desktop and the browser build, each adding its own
# libraries.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)

# Every #include against the layers: once now, and again at every build that changes a file.
pairpile_check_layers("${CMAKE_SOURCE_DIR}/src")
file(GLOB_RECURSE LAYERED_SOURCES CONFIGURE_DEPENDS src/*.h src/*.cpp)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/layers.checked"
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/src -DSTAMP=${CMAKE_BINARY_DIR}/layers.checked
          -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
  DEPENDS ${LAYERED_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/layers.cmake ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
  COMMENT "Checking the game's folders against cmake/layers.cmake"
  VERBATIM)
add_custom_target(pp_layers_checked DEPENDS "${CMAKE_BINARY_DIR}/layers.checked")

add_library(pp_game INTERFACE)
foreach(layer_line IN LISTS PAIRPILE_LAYERS)
  pairpile_split_layer("${layer_line}" layer_folder layer_deps)
  list(TRANSFORM layer_deps PREPEND pp_)
  set(layer_target pp_${layer_folder})
  file(GLOB_RECURSE layer_sources CONFIGURE_DEPENDS src/${layer_folder}/*.cpp)
  if(layer_folder STREQUAL "app")
    list(FILTER layer_sources EXCLUDE REGEX ".*/main\\.cpp$")
  endif()
  if(layer_sources)
    add_library(${layer_target} STATIC ${layer_sources})
    target_compile_options(${layer_target} PRIVATE ${PAIRPILE_WARNINGS})
    target_link_libraries(${layer_target} PUBLIC pp_platform ${layer_deps})
    add_dependencies(${layer_target} pp_layers_checked)
  else()
    add_library(${layer_target} INTERFACE)
    target_link_libraries(${layer_target} INTERFACE pp_platform ${layer_deps})
  endif()
  if(NOT layer_folder STREQUAL "app")
    target_link_libraries(pp_game INTERFACE ${layer_target})
  endif()
endforeach()
target_link_libraries(pp_app PUBLIC pp_game)

add_executable(pairpile src/app/main.cpp)
target_compile_options(pairpile PRIVATE ${PAIRPILE_WARNINGS})
target_link_libraries(pairpile PRIVATE pp_app)
