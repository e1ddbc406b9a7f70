# The browser build: the game alone (no server, tools, tests or benchmarks), compiled by
# emscripten against the libraries scripts/web-deps built from Debian's sources.
# Configured by `make web`: emcmake cmake -DPAIRPILE_WEB_DEPS=<prefix> ...
if(NOT PAIRPILE_WEB_DEPS)
  message(FATAL_ERROR "PAIRPILE_WEB_DEPS must name the prefix scripts/web-deps filled")
endif()
set(deps "${PAIRPILE_WEB_DEPS}")
set(PAIRPILE_WARNINGS -Wall -Wextra -Wno-missing-field-initializers -Wno-deprecated-experimental-coroutine)

# Header-only libraries come from the host's Debian packages, one folder each, so that no
# host system header is seen by the browser's compiler.
set(header_dir "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${header_dir}")
foreach(lib nlohmann tweeny toml++ glm spdlog fmt CLI)
  if(NOT EXISTS "/usr/include/${lib}")
    message(FATAL_ERROR "/usr/include/${lib} is missing (scripts/install-deps installs it)")
  endif()
  file(CREATE_LINK "/usr/include/${lib}" "${header_dir}/${lib}" SYMBOLIC)
endforeach()

# Tasks hand over to each other by tail calls (symmetric transfer); every current browser has them.
set(PAIRPILE_WEB_FLAGS -fexceptions -mtail-call)
add_compile_options(${PAIRPILE_WEB_FLAGS})
add_compile_definitions(FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL PAIRPILE_WEB=1)
include_directories(SYSTEM "${header_dir}" "${deps}/include" "${deps}/include/SDL2" "${deps}/include/bullet")

file(GLOB_RECURSE PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
# Desktop back ends that a browser has no use for; their web counterparts are in platform/web.
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX ".*/platform/(net/curl_http|device/rumble)\\.cpp$")
add_library(pp_platform STATIC ${PLATFORM_SOURCES})
target_include_directories(pp_platform PUBLIC src)
target_link_libraries(pp_platform PUBLIC pp_version)
target_compile_options(pp_platform PRIVATE ${PAIRPILE_WARNINGS})
target_compile_definitions(pp_platform PUBLIC PAIRPILE_ASSET_DIR="/assets")

set(PAIRPILE_WEB_ON_DEMAND "${CMAKE_BINARY_DIR}/../on-demand" CACHE PATH "the empty stand-ins of the page's files fetched on first use, made by scripts/web")
set(PAIRPILE_WEB_SUBSET_FONTS "${CMAKE_BINARY_DIR}/../subset-fonts" CACHE PATH "the page's fonts, cut down by scripts/web")

include(cmake/game.cmake)
set_target_properties(pairpile PROPERTIES SUFFIX ".js")
target_link_libraries(pairpile PRIVATE
  "${deps}/lib/libSDL2_ttf.a" "${deps}/lib/libfreetype.a"
  "${deps}/lib/libSDL2_image.a" "${deps}/lib/libpng16.a"
  "${deps}/lib/libSDL2_mixer.a" "${deps}/lib/libSDL2.a"
  "${deps}/lib/libBulletDynamics.a" "${deps}/lib/libBulletCollision.a" "${deps}/lib/libLinearMath.a"
  "${deps}/lib/libzip.a" "${deps}/lib/libz.a" "${deps}/lib/libmd.a" "${deps}/lib/libsqlite3.a")
target_link_options(pairpile PRIVATE ${PAIRPILE_WEB_FLAGS}
  -sUSE_WEBGL2=1 -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2 -sFULL_ES3=1
  -sALLOW_MEMORY_GROWTH=1 -sFETCH=1 -sFETCH_SUPPORT_INDEXEDDB=0 -sFORCE_FILESYSTEM=1 -lidbfs.js
  -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,FS -sENVIRONMENT=web
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/library-funcs.json"
  "--preload-file=${CMAKE_SOURCE_DIR}/assets@/assets"
  # Cut down to what the game's texts use, by scripts/web.
  "--preload-file=${PAIRPILE_WEB_SUBSET_FONTS}/DejaVuSans.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  "--preload-file=${PAIRPILE_WEB_SUBSET_FONTS}/DejaVuSans-Bold.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
  # Empty at the desktop's paths, fetched from the server when first drawn: the flags (halved by
  # scripts/web with tools/shrink_flags.cpp, without the regional and special flags that no
  # ranking row asks for) and the names' fallback font.
  "--preload-file=${PAIRPILE_WEB_ON_DEMAND}/flags@/usr/share/iso-flags-png-320x240"
  "--preload-file=${PAIRPILE_WEB_ON_DEMAND}/fonts@/usr/share/fonts/truetype/droid")
# The packed data file changes with the fonts scripts/web cuts, so a new cut links again.
set_property(TARGET pairpile APPEND PROPERTY LINK_DEPENDS
  "${PAIRPILE_WEB_SUBSET_FONTS}/DejaVuSans.ttf" "${PAIRPILE_WEB_SUBSET_FONTS}/DejaVuSans-Bold.ttf")
