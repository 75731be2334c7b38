# libFuzzer builds (TRES_FUZZ=ON, clang only). Configure a directory of its own:
#   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
#         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRES_FUZZ=ON -DTRES_SANITIZE=ON -DTRES_BENCH=OFF
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TRES_FUZZ needs clang (-fsanitize=fuzzer)")
endif()

# Coverage instrumentation for the code under test, so that libFuzzer sees which branches an
# input reached. Warnings only clang gives (the everyday build is g++) are not findings here.
function(tres_fuzz_instrument)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                        -fno-omit-frame-pointer -Wno-unused-private-field)
  endforeach()
endfunction()

# tres_fuzzer(NAME ENTRY LIBS...): a libFuzzer binary whose LLVMFuzzerTestOneInput calls ENTRY.
function(tres_fuzzer name entry)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/libfuzzer_main.cc)
  target_compile_definitions(${name} PRIVATE TRES_FUZZ_ENTRY=${entry})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()
