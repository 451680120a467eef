# Writes a Qt resource file listing every file of the built page under the prefix /page.
# Usage: cmake -DDIST=<dist folder> -DQRC=<output .qrc> -P EmbedPage.cmake
if(NOT EXISTS ${DIST}/index.html)
    message(FATAL_ERROR "The page build left no index.html in ${DIST}")
endif()
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(body "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/page\">\n")
foreach(f ${files})
    string(APPEND body "  <file alias=\"${f}\">${DIST}/${f}</file>\n")
endforeach()
string(APPEND body "</qresource>\n</RCC>\n")
file(WRITE ${QRC} "${body}")
