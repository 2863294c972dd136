# The libraries of the browser build. They are built from Debian's source packages by
# tools/web_deps.sh into a cache folder outside the source tree; configuring runs the script
# when the cache lacks them. Each library gets the same target name the desktop build finds
# through its packages, so the rest of the build does not care which one it is.

set(RAGBOX_WEB_DEPS "$ENV{RAGBOX_WEB_DEPS}" CACHE PATH "Folder of the browser build's libraries")
if(NOT RAGBOX_WEB_DEPS)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(RAGBOX_WEB_DEPS "$ENV{XDG_CACHE_HOME}/ragbox/web-deps" CACHE PATH "" FORCE)
  else()
    set(RAGBOX_WEB_DEPS "$ENV{HOME}/.cache/ragbox/web-deps" CACHE PATH "" FORCE)
  endif()
endif()

# The script runs at every configure: when every library is built with its current recipe it
# only says so (in a fraction of a second), and when a recipe has changed (other build flags
# for Bullet, say) it rebuilds just the libraries concerned, so a cache made by an older
# checkout never links into the build unnoticed.
set(_web_libs SDL2 SDL2_mixer SDL2_ttf freetype BulletDynamics BulletCollision LinearMath sqlite3)
set(_web_missing FALSE)
foreach(lib IN LISTS _web_libs)
  if(NOT EXISTS "${RAGBOX_WEB_DEPS}/lib/lib${lib}.a")
    set(_web_missing TRUE)
  endif()
endforeach()
if(_web_missing)
  message(STATUS "The browser build's libraries are not in ${RAGBOX_WEB_DEPS}; building them")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "RAGBOX_WEB_DEPS=${RAGBOX_WEB_DEPS}"
          bash "${CMAKE_SOURCE_DIR}/tools/web_deps.sh"
  RESULT_VARIABLE _web_deps_result)
if(NOT _web_deps_result EQUAL 0)
  message(FATAL_ERROR "tools/web_deps.sh failed (${_web_deps_result}); see its messages above")
endif()

set(_web_include "${RAGBOX_WEB_DEPS}/include")
function(ragbox_web_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(paths "")
  foreach(lib IN LISTS ARG_LIBS)
    list(APPEND paths "${RAGBOX_WEB_DEPS}/lib/lib${lib}.a")
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ARG_INCLUDES}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ARG_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${paths}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
endfunction()

# The libraries are linked by path: emcc would turn -lSDL2 into its own port, which downloads.
ragbox_web_library(PkgConfig::SDL2 LIBS SDL2 INCLUDES "${_web_include};${_web_include}/SDL2")
ragbox_web_library(PkgConfig::SDL2_MIXER LIBS SDL2_mixer INCLUDES "${_web_include}/SDL2")
ragbox_web_library(PkgConfig::SDL2_TTF LIBS SDL2_ttf freetype
                   INCLUDES "${_web_include}/SDL2;${_web_include}/freetype2")
ragbox_web_library(PkgConfig::BULLET LIBS BulletDynamics BulletCollision LinearMath
                   INCLUDES "${_web_include}/bullet" DEFINES BT_USE_SSE)
# Bullet is built with its SSE code as WebAssembly SIMD (see build_bullet in tools/web_deps.sh),
# which aligns its vectors to 16 bytes: code that includes its headers must be compiled the same
# way, or it would lay out Bullet's types differently from the library. The vectorisers stay off
# here too, because they change the last bits of float results.
set_property(TARGET PkgConfig::BULLET PROPERTY INTERFACE_COMPILE_OPTIONS
             -msimd128 -msse2 -fno-vectorize -fno-slp-vectorize "SHELL:-include emmintrin.h")
ragbox_web_library(SQLite::SQLite3 LIBS sqlite3 INCLUDES "${_web_include}")
# Header-only in the browser: Debian's copies of these headers, kept in the cache.
ragbox_web_library(nlohmann_json::nlohmann_json INCLUDES "${_web_include}")
ragbox_web_library(glm::glm INCLUDES "${_web_include}")
ragbox_web_library(spdlog::spdlog INCLUDES "${_web_include}"
                   DEFINES "SPDLOG_HEADER_ONLY;FMT_HEADER_ONLY;SPDLOG_FMT_EXTERNAL")
# WebGL needs no loader, and the browser build runs on one thread.
add_library(PkgConfig::EPOXY INTERFACE IMPORTED GLOBAL)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)
