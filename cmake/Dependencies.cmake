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
