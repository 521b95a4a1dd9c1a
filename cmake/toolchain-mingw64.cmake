# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64).
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The "-posix" compilers use the POSIX thread model, which std::thread and std::mutex need.
# Executables link statically, so they run without the mingw runtime DLLs (also under Wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Unicode Win32 APIs by default; Windows 7 as the oldest target.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# What the Windows build of the tree leaves out: the Qt windows (no Qt for mingw on
# Debian), the stand-in (a Linux server) and the benchmarks.
set(QK_BUILD_GUI OFF CACHE BOOL "" FORCE)
set(QK_BUILD_STANDIN OFF CACHE BOOL "" FORCE)
set(QK_BUILD_BENCH OFF CACHE BOOL "" FORCE)

# CTest runs the test programs through Wine (see scripts/test-windows for the prefix).
find_program(QK_WINE_PROGRAM wine)
if(QK_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QK_WINE_PROGRAM})
endif()
