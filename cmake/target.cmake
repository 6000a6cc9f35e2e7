# Builds money for MONEY_TARGET in a build of its own, with the target's
# compiler: <triplet>-g++ for GCC, or the same Clang told --target.  This
# build keeps the native compiler for the tests, which run the program
# through MONEY_LAUNCHER.

include(ExternalProject)

# CMake has no platform of its own for WASI: a bare one fits it.
if(MONEY_TARGET MATCHES "mingw32$")
  set(target_system Windows)
  set(target_cmake_system Windows)
  set(target_suffix .exe)
  set(target_package g++-mingw-w64-x86-64)
elseif(MONEY_TARGET MATCHES "^wasm32-wasi")
  set(target_system WASI)
  set(target_cmake_system Generic)
  set(target_suffix .wasm)
else()
  set(target_system Linux)
  set(target_cmake_system Linux)
  set(target_suffix "")
  set(target_package g++-${MONEY_TARGET})
endif()

if(target_system STREQUAL "WASI")
  include(cmake/wasi.cmake)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(target_cxx -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DCMAKE_CXX_COMPILER_TARGET=${MONEY_TARGET})
else()
  # A missing cross compiler fails here, not in the middle of the build.
  find_program(MONEY_TARGET_CXX ${MONEY_TARGET}-g++)
  if(NOT MONEY_TARGET_CXX)
    message(FATAL_ERROR "money: ${MONEY_TARGET}-g++ was not found "
                        "(Debian: apt-get install ${target_package})")
  endif()
  set(target_cxx -DCMAKE_CXX_COMPILER=${MONEY_TARGET_CXX})
endif()
string(REGEX REPLACE "-.*" "" target_processor "${MONEY_TARGET}")

set(target_dir "${CMAKE_BINARY_DIR}/${MONEY_TARGET}")
set(money_program "${target_dir}/money${target_suffix}")
ExternalProject_Add(
  money
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${target_dir}"
  CMAKE_ARGS
    ${target_cxx}
    -DCMAKE_SYSTEM_NAME=${target_cmake_system}
    -DCMAKE_SYSTEM_PROCESSOR=${target_processor}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    -DMONEY_STATIC=${MONEY_STATIC}
    "-DMONEY_FLAGS=${MONEY_FLAGS}"
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS "${money_program}"
  INSTALL_COMMAND ""
)
