# libFuzzer targets (clang): the portable core with POSIX services, driven from
# raw bytes. Each fuzz/*.cpp is one target of the same name.
file(GLOB KELDO_POSIX_SOURCES CONFIGURE_DEPENDS src/platform/posix/*.cpp)
target_sources(keldo_core PRIVATE ${KELDO_POSIX_SOURCES} src/resources/Strings_native.cpp)

file(GLOB KELDO_FUZZ_TARGETS CONFIGURE_DEPENDS fuzz/*.cpp)
list(FILTER KELDO_FUZZ_TARGETS EXCLUDE REGEX "/FuzzSupport\\.cpp$")
foreach(source ${KELDO_FUZZ_TARGETS})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source} fuzz/FuzzSupport.cpp)
  target_include_directories(${name} PRIVATE fuzz)
  target_link_libraries(${name} PRIVATE keldo_headless)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endforeach()
