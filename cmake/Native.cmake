# Native Linux build: the portable core with POSIX services, the keldo command
# line and the unit tests; with KELDO_FUZZ also the fuzz targets.
file(GLOB KELDO_POSIX_SOURCES CONFIGURE_DEPENDS src/platform/posix/*.cpp)
target_sources(keldo_core PRIVATE ${KELDO_POSIX_SOURCES} src/resources/Strings_native.cpp)

add_executable(keldo src/app/main_cli.cpp)
target_link_libraries(keldo PRIVATE keldo_headless)
keldo_strict_warnings(keldo)

# A stand-in for a running game: the memory tests write into it.
add_executable(keldo_test_game tests/game/TestGame.cpp)

find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB KELDO_UNIT_TESTS CONFIGURE_DEPENDS tests/unit/*.cpp)
add_executable(keldo_unit_tests ${KELDO_UNIT_TESTS})
target_link_libraries(keldo_unit_tests PRIVATE keldo_headless GTest::gtest GTest::gtest_main)
target_include_directories(keldo_unit_tests PRIVATE tests)
keldo_test_objects(keldo_unit_tests)
target_compile_definitions(keldo_unit_tests PRIVATE KELDO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  KELDO_CLI_PATH="$<TARGET_FILE:keldo>" KELDO_TEST_GAME_PATH="$<TARGET_FILE:keldo_test_game>")
add_dependencies(keldo_unit_tests keldo keldo_test_game)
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
