# WebAssembly (WASI preview 1) with the build's Clang and Debian's WASI
# packages.  Each part that is missing fails here, by the package's name.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "money: MONEY_TARGET=${MONEY_TARGET} needs Clang "
                      "(-DCMAKE_CXX_COMPILER=clang++)")
endif()

function(wasi_require what file package)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} --target=${MONEY_TARGET} ${what}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "money: ${file} for ${MONEY_TARGET} was not found "
                        "(Debian: apt-get install ${package})")
  endif()
endfunction()
wasi_require(-print-file-name=libc.a libc.a wasi-libc)
wasi_require(-print-file-name=libc++.a libc++.a libc++-dev-wasm32)
wasi_require(-print-libgcc-file-name "Clang's builtins" libclang-rt-dev-wasm32)
wasi_require(-print-prog-name=wasm-ld wasm-ld lld)
# The build runs wasm-opt itself, with its own flags: see CMakeLists.txt.
find_program(MONEY_WASM_OPT wasm-opt)
if(NOT MONEY_WASM_OPT)
  message(FATAL_ERROR "money: wasm-opt for ${MONEY_TARGET} was not found "
                      "(Debian: apt-get install binaryen)")
endif()

set(target_cxx -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_CXX_COMPILER_TARGET=${MONEY_TARGET}
    -DMONEY_WASM_OPT=${MONEY_WASM_OPT})
