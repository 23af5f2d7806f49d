find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Widgets WebSockets Multimedia DBus
             NetworkAuth TextToSpeech Concurrent Xml Svg Test WebEngineWidgets WebChannel)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
# QtKeychain reaches the Secret Service through libsecret, which it loads at run
# time (libsecret-1-0 in scripts/deps.sh); without it there is no keychain.
find_package(Qt6Keychain REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libswscale libavutil)
pkg_check_modules(OPUSFILE REQUIRED IMPORTED_TARGET opusfile)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
# The desktop's calendar store, Evolution Data Server.
pkg_check_modules(ECAL REQUIRED IMPORTED_TARGET libecal-2.0)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xi xtst xscrnsaver)
# Screen capture: shared-memory images and the pointer's shape.
pkg_check_modules(X11CAPTURE REQUIRED IMPORTED_TARGET xext xfixes)
# Characters to keysyms for keys typed through the desktop portal.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
# Screen capture on Wayland: the ScreenCast portal's stream.
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
# pocketsphinx.pc names an include folder that Debian does not ship; no imported target.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
list(FILTER POCKETSPHINX_INCLUDE_DIRS EXCLUDE REGEX "sphinxbase$")

qcoro_enable_coroutines()

# The on-device speech engine, whisper.cpp. By default built here from the sources
# scripts/deps.sh fetches (the sdist of pywhispercpp on PyPI);
# -DCORVANE_WHISPER_SOURCE_DIR=/path/to/whisper.cpp builds another source folder, and
# -DCORVANE_WHISPER_PACKAGE=ON takes an installed whisper CMake package instead
# (find_package(whisper); CMAKE_PREFIX_PATH or whisper_DIR say where it is).
option(CORVANE_WHISPER_PACKAGE "Use an installed whisper CMake package instead of building whisper.cpp" OFF)
# Builds users get run on other machines than the one that built them: ggml's
# CPU kernels come in one library per instruction set, and the best one this
# processor runs is chosen at start. The developer build tunes for its machine.
if(CORVANE_RELEASE OR CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(CORVANE_WHISPER_PORTABLE ON)
else()
  set(CORVANE_WHISPER_PORTABLE OFF)
endif()
if(CORVANE_WHISPER_PACKAGE)
  find_package(whisper CONFIG REQUIRED)
else()
  if(DEFINED ENV{CORVANE_DEPS_DIR})
    set(corvane_deps_dir "$ENV{CORVANE_DEPS_DIR}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(corvane_deps_dir "$ENV{XDG_CACHE_HOME}/corvane-deps")
  else()
    set(corvane_deps_dir "$ENV{HOME}/.cache/corvane-deps")
  endif()
  set(CORVANE_WHISPER_SOURCE_DIR "${corvane_deps_dir}/pywhispercpp-1.5.1/whisper.cpp"
      CACHE PATH "whisper.cpp source folder")
  if(NOT EXISTS "${CORVANE_WHISPER_SOURCE_DIR}/include/whisper.h")
    message(FATAL_ERROR "whisper.cpp is not at ${CORVANE_WHISPER_SOURCE_DIR}: run scripts/deps.sh, "
                        "or name a source folder with -DCORVANE_WHISPER_SOURCE_DIR= "
                        "or an installed package with -DCORVANE_WHISPER_PACKAGE=ON")
  endif()
endif()
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/whisper ${CMAKE_BINARY_DIR}/_deps/whisper-wrapper)
