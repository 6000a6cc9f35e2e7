# Builds money for MONEY_TARGET in a build of its own, with the target's
# compiler: <triplet>-g++ for GCC, or the same Clang told --target.  This
# build keeps the native compiler for the tests, which run the program
# through MONEY_LAUNCHER.

include(ExternalProject)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(target_cxx -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DCMAKE_CXX_COMPILER_TARGET=${MONEY_TARGET})
else()
  set(target_cxx -DCMAKE_CXX_COMPILER=${MONEY_TARGET}-g++)
endif()
if(MONEY_TARGET MATCHES "mingw32$")
  set(target_system Windows)
  set(target_suffix .exe)
else()
  set(target_system Linux)
  set(target_suffix "")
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
    -DCMAKE_SYSTEM_NAME=${target_system}
    -DCMAKE_SYSTEM_PROCESSOR=${target_processor}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    -DMONEY_STATIC=${MONEY_STATIC}
    "-DMONEY_FLAGS=${MONEY_FLAGS}"
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS "${money_program}"
  INSTALL_COMMAND ""
)
