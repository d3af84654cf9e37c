# Cross-compiling inkprobe.exe from Linux with Debian's mingw-w64 (the
# posix-threads compilers, for std::thread). The C and C++ runtimes and
# winpthread are linked statically, so the .exe needs no DLL beside it.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(INKPROBE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${INKPROBE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INKPROBE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${INKPROBE_MINGW_TRIPLET}-windres)

# Only the target's own headers and libraries, never the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${INKPROBE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
