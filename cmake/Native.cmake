# Native Linux build: the portable core with POSIX services, the keldo command
# line and the unit tests; with KELDO_FUZZ also the fuzz targets.
target_sources(keldo_core PRIVATE
  src/platform/posix/PosixDigest.cpp
  src/platform/posix/PosixFiles.cpp
  src/platform/posix/PosixInterrupts.cpp
  src/platform/posix/PosixProcesses.cpp
  src/platform/posix/PosixRegistry.cpp
  src/platform/posix/WineRegistryFile.cpp
  src/platform/posix/PosixSystem.cpp
  src/platform/posix/PosixText.cpp
  src/resources/Strings_native.cpp)

# The checksums: zlib's CRC-32 and Adler-32, Boost's other CRCs (headers
# only), libcrypto's digests.
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Boost REQUIRED)
target_link_libraries(keldo_core PUBLIC ZLIB::ZLIB OpenSSL::Crypto Boost::headers)

add_executable(keldo src/app/main_cli.cpp)
target_link_libraries(keldo PRIVATE keldo_headless)
# The released keldo runs on other distributions: the C++ runtime inside it.
option(KELDO_STATIC_CXX_RUNTIME "link keldo with the C++ runtime inside it" OFF)
if(KELDO_STATIC_CXX_RUNTIME)
  target_link_options(keldo PRIVATE -static-libstdc++ -static-libgcc)
endif()
keldo_strict_warnings(keldo)

# A stand-in for a running game: the memory tests write into it. A PIE, as a
# game is: it loads at another address at every start.
add_executable(keldo_test_game tests/game/TestGame.cpp)
target_compile_options(keldo_test_game PRIVATE -fPIE)
target_link_options(keldo_test_game PRIVATE -pie)
# Its next version: the same code and data at other offsets.
add_executable(keldo_test_game2 tests/game/TestGame.cpp)
target_compile_definitions(keldo_test_game2 PRIVATE KELDO_GAME_UPDATE=1)
target_compile_options(keldo_test_game2 PRIVATE -fPIE)
target_link_options(keldo_test_game2 PRIVATE -pie)

find_package(GTest REQUIRED)
include(GoogleTest)
# The native tests, in folders that mirror src/.
add_executable(keldo_unit_tests
  tests/base/OwnerTest.cpp
  tests/base/Utf8Test.cpp
  tests/platform/ProcessMemoryTest.cpp
  tests/platform/WineGameTest.cpp
  tests/engine/ChecksumTest.cpp
  tests/engine/EngineStringsTest.cpp
  tests/engine/MemoryAddressTest.cpp
  tests/engine/MemoryTest.cpp
  tests/engine/RegistryTest.cpp
  tests/engine/SaveFileTest.cpp
  tests/engine/TextFileTest.cpp
  tests/engine/ValueEncodingTest.cpp
  tests/codefile/InterpretersTest.cpp
  tests/codefile/LoaderTest.cpp
  tests/runs/MemorySessionTest.cpp
  tests/runs/ChecksumRunTest.cpp
  tests/runs/RunsTest.cpp
  tests/runs/SafeSaveTest.cpp
  tests/runs/SaveFileRunTest.cpp
  tests/runs/UndoRecordTest.cpp
  tests/rewrite/MemRegWindowsTest.cpp
  tests/rewrite/RewriteWindowsTest.cpp
  tests/shell/GuardTest.cpp
  tests/shell/MainWindowTest.cpp
  tests/authoring/AuthoringTest.cpp
  tests/ui/HeadlessControlsTest.cpp
  tests/app/CliApplyTest.cpp
  tests/app/CliTest.cpp
  tests/app/WinePrefixTest.cpp
  tests/platform/WineRegistryFileTest.cpp)
target_link_libraries(keldo_unit_tests PRIVATE keldo_headless GTest::gtest GTest::gtest_main)
# Compiled on their own: in a unity batch they would move the other files'
# batches, and the tests' helpers of one file meet another's.
set_source_files_properties(tests/engine/ChecksumTest.cpp tests/runs/ChecksumRunTest.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(keldo_unit_tests PRIVATE tests)
keldo_test_objects(keldo_unit_tests)
target_compile_definitions(keldo_unit_tests PRIVATE KELDO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  KELDO_CLI_PATH="$<TARGET_FILE:keldo>" KELDO_TEST_GAME_PATH="$<TARGET_FILE:keldo_test_game>"
  KELDO_TEST_GAME2_PATH="$<TARGET_FILE:keldo_test_game2>")
add_dependencies(keldo_unit_tests keldo keldo_test_game keldo_test_game2)
# The same game built for Windows, where the cross compiler and Wine are here:
# the native tests inspect it running under Wine, as keldo meets a Windows
# game on Linux. Linked as the Windows build links it (cmake/Windows.cmake).
find_program(KELDO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(KELDO_WINE wine)
find_program(KELDO_WINESERVER wineserver)
if(KELDO_MINGW_CXX AND KELDO_WINE AND KELDO_WINESERVER)
  set(KELDO_WINDOWS_TEST_GAME ${CMAKE_BINARY_DIR}/windows/keldo_test_game.exe)
  set(KELDO_WINDOWS_TEST_GAME2 ${CMAKE_BINARY_DIR}/windows/keldo_test_game2.exe)
  add_custom_command(OUTPUT ${KELDO_WINDOWS_TEST_GAME} ${KELDO_WINDOWS_TEST_GAME2}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows
    COMMAND ${KELDO_MINGW_CXX} -std=c++20 -O2 -static
            -Wl,--dynamicbase,--high-entropy-va,--image-base,0x140000000
            -o ${KELDO_WINDOWS_TEST_GAME} ${CMAKE_SOURCE_DIR}/tests/game/TestGame.cpp
    COMMAND ${KELDO_MINGW_CXX} -std=c++20 -O2 -static -DKELDO_GAME_UPDATE=1
            -Wl,--dynamicbase,--high-entropy-va,--image-base,0x140000000
            -o ${KELDO_WINDOWS_TEST_GAME2} ${CMAKE_SOURCE_DIR}/tests/game/TestGame.cpp
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/game/TestGame.cpp
    COMMENT "Building the test game for Windows, both versions"
    VERBATIM)
  add_custom_target(keldo_windows_test_game DEPENDS ${KELDO_WINDOWS_TEST_GAME} ${KELDO_WINDOWS_TEST_GAME2})
  add_dependencies(keldo_unit_tests keldo_windows_test_game)
  # Wine's prefix of these tests, apart from the Windows build's.
  target_compile_definitions(keldo_unit_tests PRIVATE KELDO_WINDOWS_TEST_GAME_PATH="${KELDO_WINDOWS_TEST_GAME}"
    KELDO_WINDOWS_TEST_GAME2_PATH="${KELDO_WINDOWS_TEST_GAME2}"
    KELDO_WINE="${KELDO_WINE}" KELDO_WINESERVER="${KELDO_WINESERVER}"
    KELDO_TEST_WINEPREFIX="${CMAKE_BINARY_DIR}/wineprefix")
endif()

# A test that hangs fails instead of holding up the run.
gtest_discover_tests(keldo_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)

# Benchmarks: built with the rest, run by bench/run; their figures mean
# nothing under the sanitizers, so that build leaves them out.
if(NOT KELDO_SANITIZE)
  add_subdirectory(bench)
endif()

if(KELDO_FUZZ)
  include(cmake/Fuzz.cmake)
endif()
