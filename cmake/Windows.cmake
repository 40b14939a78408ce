# Windows build (mingw-w64 on Linux): KELDO.exe, keldo-cli.exe, and the tests
# that run the real thing under Wine: tests/win (the platform and window layer)
# and tests/e2e (a driver that works KELDO.exe's windows as a user would).
enable_language(RC)

# One static exe each: nothing but system DLLs beside the program.
add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# The shell and the common dialogs are loaded when first used (a dropped
# file, the help document, an open or save dialog, a digest), not when the program
# starts: under Wine each brings a chain of system DLLs that costs the start a
# good part of its time. Import libraries that load them on the first call,
# made from the short lists in cmake/*-delay.def.
foreach(dll shell32 comdlg32 bcrypt)
  set(def ${CMAKE_SOURCE_DIR}/cmake/${dll}-delay.def)
  set(lib ${CMAKE_BINARY_DIR}/delayimp/lib${dll}-delay.a)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/delayimp)
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --output-delaylib ${lib} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "dlltool could not make the delay-load library of ${dll}")
  endif()
  set(KELDO_DELAY_${dll} ${lib} delayimp)
endforeach()

# The string table comes from the exe's own resources, for the windows and the console alike.
target_sources(keldo_core PRIVATE
  src/platform/win32/Startup.cpp
  src/platform/win32/Win32Digest.cpp
  src/platform/win32/Win32Files.cpp
  src/platform/win32/Win32Interrupts.cpp
  src/platform/win32/Win32Processes.cpp
  src/platform/win32/Win32Registry.cpp
  src/platform/win32/Win32System.cpp
  src/platform/win32/Win32Text.cpp
  src/ui/win32/ResourceStrings.cpp)
target_link_libraries(keldo_core PUBLIC ${KELDO_DELAY_shell32} advapi32)

# The checksums: zlib linked in (its static library, never its DLL), Boost's
# CRCs from its headers alone, the digests from the system's bcrypt.dll
# (loaded when first used).
find_library(KELDO_ZLIB_STATIC NAMES libz.a REQUIRED)
# Boost is installed for the host; its CRC is headers only and made for any
# compiler, so the cross build takes just that folder, not the host's others.
set(KELDO_BOOST_DIR ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${KELDO_BOOST_DIR})
if(NOT EXISTS ${KELDO_BOOST_DIR}/boost)
  if(NOT EXISTS /usr/include/boost/crc.hpp)
    message(FATAL_ERROR "Boost's headers are missing (libboost-dev)")
  endif()
  file(CREATE_LINK /usr/include/boost ${KELDO_BOOST_DIR}/boost SYMBOLIC)
endif()
target_include_directories(keldo_core SYSTEM PRIVATE ${KELDO_BOOST_DIR})
target_link_libraries(keldo_core PUBLIC ${KELDO_ZLIB_STATIC} ${KELDO_DELAY_bcrypt})

# The string table, version record and manifest, linked into every exe that
# shows text (the strings are read back from the exe's own resources).
add_library(keldo_resources OBJECT src/resources/keldo.rc)
# The generated folder first: the version header and the manifest are made there.
target_include_directories(keldo_resources PRIVATE ${KELDO_GENERATED_DIR} src)
set_source_files_properties(src/resources/keldo.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/src/resources/StringTable.inc;${KELDO_GENERATED_DIR}/resources/Version.h;${KELDO_GENERATED_DIR}/resources/keldo.manifest;${CMAKE_SOURCE_DIR}/src/resources/keldo.ico;${CMAKE_SOURCE_DIR}/src/resources/ResourceIds.h")

# The control layer with real windows.
add_library(keldo_win32ui STATIC
  src/ui/win32/Win32Dialogs.cpp
  src/ui/win32/Win32Fonts.cpp
  src/ui/win32/Win32Form.cpp
  src/ui/win32/Win32Menus.cpp
  src/ui/win32/Win32Geometry.cpp
  src/ui/win32/Win32Text.cpp
  src/ui/win32/Win32Toolkit.cpp)
target_link_libraries(keldo_win32ui PUBLIC keldo_core comctl32 ${KELDO_DELAY_comdlg32} ${KELDO_DELAY_shell32} ole32 gdi32
  user32)
keldo_strict_warnings(keldo_win32ui)

add_executable(KELDO WIN32 src/app/main_win.cpp $<TARGET_OBJECTS:keldo_resources>)
target_link_libraries(KELDO PRIVATE keldo_win32ui)
keldo_strict_warnings(KELDO)
# No link time in the header: the same sources give the same program, byte for byte.
target_link_options(KELDO PRIVATE -municode -mwindows -Wl,--no-insert-timestamp)
add_custom_command(TARGET KELDO POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/src/resources/Htm_help
          -DDESTINATION=$<TARGET_FILE_DIR:KELDO>/Htm_help -P ${CMAKE_SOURCE_DIR}/cmake/CopyHelp.cmake
  VERBATIM)

add_executable(keldo-cli src/app/main_cli_win.cpp $<TARGET_OBJECTS:keldo_resources>)
target_link_libraries(keldo-cli PRIVATE keldo_headless)
keldo_strict_warnings(keldo-cli)
target_link_options(keldo-cli PRIVATE -municode -Wl,--no-insert-timestamp)

# ---------------------------------------------------------------- tests
# Cross-built tests run through our Wine wrapper, which owns the prefix below.
set(KELDO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh --again-if-silent ${KELDO_WINEPREFIX})

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Og)
include(GoogleTest)

# Every test that starts KELDO or takes its single-instance lock runs alone.
set(KELDO_TEST_LOCK RESOURCE_LOCK keldo-single-instance)

# A stand-in for a running game: the memory tests write into it. Built as
# today's 64-bit games are: an image that may be loaded anywhere (its
# relocations kept), above 4 GiB (0x140000000 by default), at a random address
# on Windows.
add_executable(keldo_test_game tests/game/TestGame.cpp)
target_link_options(keldo_test_game PRIVATE -Wl,--dynamicbase,--high-entropy-va,--image-base,0x140000000)
add_executable(keldo_test_game2 tests/game/TestGame.cpp)
target_compile_definitions(keldo_test_game2 PRIVATE KELDO_GAME_UPDATE=1)
target_link_options(keldo_test_game2 PRIVATE -Wl,--dynamicbase,--high-entropy-va,--image-base,0x140000000)

add_executable(keldo_win_tests
  tests/engine/ChecksumTest.cpp
  tests/win/CaptionFitTest.cpp
  tests/win/ChecksumCliTest.cpp
  tests/win/CliTest.cpp
  tests/win/FileServicesTest.cpp
  tests/win/ProcessMemoryTest.cpp
  tests/win/RegistryAccessTest.cpp
  tests/win/ResourcesTest.cpp
  tests/win/SaveFileRunTest.cpp
  tests/win/Win32OsTest.cpp
  tests/win/Win32UiTest.cpp
  tests/win/main.cpp
  $<TARGET_OBJECTS:keldo_resources>)
add_dependencies(keldo_win_tests keldo-cli keldo_test_game keldo_test_game2)
target_link_libraries(keldo_win_tests PRIVATE keldo_win32ui keldo_headless gtest)
target_include_directories(keldo_win_tests PRIVATE tests)
keldo_test_objects(keldo_win_tests)
gtest_discover_tests(keldo_win_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
  PROPERTIES ${KELDO_TEST_LOCK} TIMEOUT 120)

# The driver finds KELDO.exe and its probe next to itself.
add_library(keldo_e2e_probe SHARED tests/e2e/probe/Probe.cpp)
set_target_properties(keldo_e2e_probe PROPERTIES PREFIX "")
target_include_directories(keldo_e2e_probe PRIVATE tests/e2e/probe)
target_link_libraries(keldo_e2e_probe PRIVATE user32)
add_executable(keldo_e2e
  tests/e2e/AuthoringTest.cpp
  tests/e2e/Driver.cpp
  tests/e2e/KeldoTest.cpp
  tests/e2e/KeyboardTest.cpp
  tests/e2e/RunTest.cpp
  tests/e2e/SaveFileTest.cpp
  tests/e2e/ScreenshotTest.cpp
  tests/e2e/main.cpp)
target_include_directories(keldo_e2e PRIVATE src ${KELDO_GENERATED_DIR} tests tests/e2e tests/e2e/probe)
target_link_libraries(keldo_e2e PRIVATE gtest user32 gdi32 advapi32 shell32)
keldo_test_objects(keldo_e2e)
add_dependencies(keldo_e2e KELDO keldo_e2e_probe keldo_test_game)
gtest_discover_tests(keldo_e2e DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
  PROPERTIES ${KELDO_TEST_LOCK} TIMEOUT 120)
# The menus in a prefix without Japanese settings, against a Japanese one.
add_test(NAME MenusReadRightInAnyLocale COMMAND sh ${CMAKE_SOURCE_DIR}/tests/e2e/menus-any-locale.sh ${CMAKE_BINARY_DIR})
set_tests_properties(MenusReadRightInAnyLocale PROPERTIES ${KELDO_TEST_LOCK} TIMEOUT 300 SKIP_RETURN_CODE 77)

# ----------------------------------------------------------- benchmarks
# The start-up benchmark (bench/startup): a timer program that starts KELDO.exe
# and a trivial Japanese window one after the other. Built with the rest,
# timed only by bench/startup-time.
add_executable(keldo_trivial_window WIN32 bench/startup/TrivialWindow.cpp)
target_link_options(keldo_trivial_window PRIVATE -municode -mwindows)
target_link_libraries(keldo_trivial_window PRIVATE gdi32 user32)
add_executable(keldo_startup_bench bench/startup/StartupBench.cpp)
target_link_options(keldo_startup_bench PRIVATE -municode)
target_link_libraries(keldo_startup_bench PRIVATE user32)
add_dependencies(keldo_startup_bench KELDO keldo_trivial_window)
