# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads compilers, so that
# std::thread and std::mutex work) and the tests run under Wine.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake
#            -DQUILLMERE_WINDOWS_PREFIX=<the prefix printed by scripts/windows-deps.sh>
# (or QUILLMERE_WINDOWS_PREFIX in the environment); the libraries of the build are there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quillmere_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quillmere_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quillmere_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_quillmere_triple}-windres)

# try_compile projects read the toolchain file again; the prefix must reach them too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLMERE_WINDOWS_PREFIX)
if(NOT QUILLMERE_WINDOWS_PREFIX AND DEFINED ENV{QUILLMERE_WINDOWS_PREFIX})
    set(QUILLMERE_WINDOWS_PREFIX $ENV{QUILLMERE_WINDOWS_PREFIX})
endif()

# Libraries and headers only from the mingw tree and the prefix of the cross-built libraries;
# programs (Wine, tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_quillmere_triple} ${QUILLMERE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target only: without this it finds the host's libsodium.pc.
if(QUILLMERE_WINDOWS_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} ${QUILLMERE_WINDOWS_PREFIX}/lib/pkgconfig)
else()
    set(ENV{PKG_CONFIG_LIBDIR} /usr/${_quillmere_triple}/lib/pkgconfig)
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The runtime linked in, so that a test program runs with no compiler DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QUILLMERE_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMERE_WINE})
