# Finds the libraries the build needs. The Windows cross-build carries its
# own copies (nlohmann-json is header-only and shared with the host).
find_package(nlohmann_json 3.10 QUIET)
if(NOT nlohmann_json_FOUND)
  # The cross toolchain does not search the host's prefix; the headers are
  # portable, so expose only them (not the rest of /usr/include).
  set(host_json "${CMAKE_BINARY_DIR}/host-include")
  file(MAKE_DIRECTORY "${host_json}")
  file(CREATE_LINK /usr/include/nlohmann "${host_json}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE "${host_json}")
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
endif()

find_package(Threads REQUIRED)

if(PLINKMOOR_OS STREQUAL "linux")
  find_package(PkgConfig REQUIRED)
  find_package(cubeb REQUIRED)  # cubeb::cubeb
  # The keyboard hook (XInput2 raw events); needed by every build, the
  # sanitizer builds without the desktop libraries included.
  pkg_check_modules(X11_INPUT REQUIRED IMPORTED_TARGET x11 xi)
  # The full-screen watch: its own X connection through XCB, read from the GLib main loop.
  pkg_check_modules(FULLSCREEN_WATCH REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-ewmh glib-2.0)
  # The settings file's watch: GIO's file monitor on the GLib main loop.
  pkg_check_modules(FILE_WATCH REQUIRED IMPORTED_TARGET gio-2.0)
  # Real-time scheduling for the audio output through RealtimeKit, on the system bus.
  pkg_check_modules(REALTIME REQUIRED IMPORTED_TARGET gio-2.0)
  # Sound packs: libsndfile decodes their audio (WAV, Ogg Vorbis, MP3, FLAC),
  # minizip reads their zips. The Windows build brings its own minizip under
  # the same target name.
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  add_library(plinkmoor_minizip INTERFACE)
  target_link_libraries(plinkmoor_minizip INTERFACE PkgConfig::MINIZIP)
  if(PLINKMOOR_APP)
    # The resident's tray and desktop services: GTK 3 and AppIndicator, no web engine.
    pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET gtk+-3.0 ayatana-appindicator3-0.1 x11)
    pkg_check_modules(PNG_IMAGE REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
    # The window process: GTK 3 and WebKitGTK.
    pkg_check_modules(WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11)
  endif()
endif()

# minizip's unzip for reading zipped sound packs, as plinkmoor_minizip with
# <unzip.h> (and <minizip/unzip.h>) like Debian's libminizip-dev on Linux.
if(PLINKMOOR_OS STREQUAL "windows")
  # No minizip is packaged for mingw-w64: its sources come from Debian's zlib
  # source tarball (scripts/minizip-source.sh, which scripts/windows-build.sh
  # runs), built here against libz-mingw-w64-dev's static zlib. Only the reading
  # half: zip.c (and its CVE-2023-45853) stays out.
  set(PLINKMOOR_MINIZIP_DIR "${CMAKE_BINARY_DIR}/minizip" CACHE PATH "Unpacked minizip sources")
  set(minizip_source "${PLINKMOOR_MINIZIP_DIR}/minizip")
  if(NOT EXISTS "${minizip_source}/unzip.c")
    message(FATAL_ERROR "No minizip sources in ${PLINKMOOR_MINIZIP_DIR}: run scripts/minizip-source.sh ${PLINKMOOR_MINIZIP_DIR}")
  endif()
  # The executables link statically: the archive, not the DLL's import library.
  find_library(PLINKMOOR_MINGW_ZLIB NAMES libz.a REQUIRED)
  add_library(plinkmoor_minizip STATIC "${minizip_source}/unzip.c" "${minizip_source}/ioapi.c"
                                       "${minizip_source}/iowin32.c")
  target_include_directories(plinkmoor_minizip SYSTEM PUBLIC "${PLINKMOOR_MINIZIP_DIR}" "${minizip_source}")
  target_link_libraries(plinkmoor_minizip PUBLIC "${PLINKMOOR_MINGW_ZLIB}")
  # Upstream's own code: its warnings are not ours to fix.
  target_compile_options(plinkmoor_minizip PRIVATE -w)
endif()
