# The game's components and scenes (pp_game), the program's modes (pp_app) and the program:
# one definition for the desktop and the browser build, each adding its own libraries.
file(GLOB_RECURSE GAME_SOURCES CONFIGURE_DEPENDS
  src/profile/*.cpp src/level/*.cpp src/play/*.cpp src/flow/*.cpp src/rewards/*.cpp
  src/ads/*.cpp src/ranking/*.cpp src/settings/*.cpp src/scenes/*.cpp)
add_library(pp_game STATIC ${GAME_SOURCES})
target_include_directories(pp_game PUBLIC src)
target_compile_options(pp_game PRIVATE ${PAIRPILE_WARNINGS})
target_link_libraries(pp_game PUBLIC pp_platform)

file(GLOB_RECURSE APP_SOURCES CONFIGURE_DEPENDS src/app/*.cpp)
list(FILTER APP_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_library(pp_app STATIC ${APP_SOURCES})
target_compile_options(pp_app PRIVATE ${PAIRPILE_WARNINGS})
target_link_libraries(pp_app PUBLIC pp_game)

add_executable(pairpile src/app/main.cpp)
target_compile_options(pairpile PRIVATE ${PAIRPILE_WARNINGS})
target_link_libraries(pairpile PRIVATE pp_app)
