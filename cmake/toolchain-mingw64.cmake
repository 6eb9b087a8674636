# Cross-build of vorlo.exe for 64-bit Windows with Debian's mingw-w64 toolchain
# (packages g++-mingw-w64-x86-64 and gcc-mingw-w64-x86-64):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#   cmake --build build-win -j6
#
# The runtime libraries (libgcc, libstdc++, winpthread) are linked statically, so vorlo.exe
# needs no DLL beyond those of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORLO_MINGW_PREFIX x86_64-w64-mingw32)
# Debian ships a posix and a win32 threads flavour of the compilers; prefer posix.
foreach(flavour -posix "" -win32)
  find_program(VORLO_MINGW_CC ${VORLO_MINGW_PREFIX}-gcc${flavour})
  find_program(VORLO_MINGW_CXX ${VORLO_MINGW_PREFIX}-g++${flavour})
  if(VORLO_MINGW_CC AND VORLO_MINGW_CXX)
    break()
  endif()
endforeach()
if(NOT VORLO_MINGW_CC OR NOT VORLO_MINGW_CXX)
  message(FATAL_ERROR "mingw-w64 compilers not found (Debian: apt-get install g++-mingw-w64-x86-64)")
endif()
set(CMAKE_C_COMPILER ${VORLO_MINGW_CC})
set(CMAKE_CXX_COMPILER ${VORLO_MINGW_CXX})
find_program(CMAKE_RC_COMPILER ${VORLO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VORLO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The unit tests and benchmarks link the host's GoogleTest and Google Benchmark; the Windows
# build is the program alone (its tests run the Linux-built test harness against vorlo.exe).
set(VORLO_TESTS OFF CACHE BOOL "Build the tests")
set(VORLO_BENCH OFF CACHE BOOL "Build the benchmarks")
