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
