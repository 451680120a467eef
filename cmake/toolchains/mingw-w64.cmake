# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads compilers, so that
# std::thread and std::mutex work) and the tests run under Wine.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake -DQUILLMERE_MINIMAL_CORE=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quillmere_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quillmere_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quillmere_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_quillmere_triple}-windres)

# Libraries and headers only from the mingw tree; programs (Wine, tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_quillmere_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime linked in, so that a test program runs with no compiler DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QUILLMERE_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMERE_WINE})
