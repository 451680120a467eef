# Standard, warnings and defines shared by every target of the project.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(quillmere_common INTERFACE)
add_library(quillmere::common ALIAS quillmere_common)
target_compile_features(quillmere_common INTERFACE cxx_std_23)
if(MSVC)
    target_compile_options(quillmere_common INTERFACE /W4 /utf-8 /permissive-)
else()
    target_compile_options(quillmere_common INTERFACE -Wall -Wextra -pedantic-errors)
endif()
if(WIN32)
    # The wide (UTF-16) forms of the Windows API throughout.
    target_compile_definitions(quillmere_common INTERFACE
        UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()

find_package(Threads REQUIRED)
target_link_libraries(quillmere_common INTERFACE Threads::Threads)

# Precompiled headers, in the Windows cross build: its test step compiles everything from
# scratch. libstdc++ 12 turns off -Warray-bounds and -Wstringop-overflow/-overread inside
# char_traits.h with diagnostic pragmas, which GCC 12 does not keep in a precompiled header, so
# its false warnings about std::string would come back; they stay off there as they are in the
# header. The Linux build compiles the same sources with them on.
set(QUILLMERE_PRECOMPILE_HEADERS ${CMAKE_CROSSCOMPILING})
set(_quillmere_pch_options -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)

# The cross build's test programs compile their own sources with -Og, which took 40 % less time
# than -O2 on the heaviest of them; what they test (the core, the service) keeps the build's
# optimisation.
if(CMAKE_CROSSCOMPILING)
    set(QUILLMERE_TEST_SOURCE_OPTIONS -Og)
endif()

# quillmere_precompile_headers(target header...): the target's sources begin with the headers.
function(quillmere_precompile_headers target)
    if(QUILLMERE_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${ARGN})
        target_compile_options(${target} PRIVATE ${_quillmere_pch_options})
    endif()
endfunction()

# quillmere_reuse_headers(target from): the target uses the precompiled header of `from`, whose
# compile flags it shares.
function(quillmere_reuse_headers target from)
    if(QUILLMERE_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} REUSE_FROM ${from})
        target_compile_options(${target} PRIVATE ${_quillmere_pch_options})
    endif()
endfunction()
