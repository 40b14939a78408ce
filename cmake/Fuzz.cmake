# libFuzzer targets (clang), part of the native build: the portable core with
# POSIX services, driven from raw bytes. Each fuzz/*.cpp is one target of the
# same name, in the build folder's fuzz/; scripts/fuzz finds them there.

set(KELDO_FUZZ_TARGETS fuzz/codefile_load.cpp fuzz/data_line.cpp fuzz/registry_data_format.cpp fuzz/show_json.cpp
  fuzz/wine_registry_file.cpp)
add_library(keldo_fuzz_support STATIC fuzz/FuzzSupport.cpp)
target_include_directories(keldo_fuzz_support PUBLIC fuzz)
target_link_libraries(keldo_fuzz_support PUBLIC keldo_headless)
target_compile_options(keldo_fuzz_support PRIVATE -fsanitize=fuzzer-no-link)
foreach(source ${KELDO_FUZZ_TARGETS})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE keldo_fuzz_support)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
