# Every Windows program the build runs (test discovery and the tests) runs under Wine with the
# prefix inside the build folder, no debug output, and neither Wine's desktop-menu helper nor its
# Mono and HTML installers, so nothing is written into the user's home.
set(QUILLMERE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(QUILLMERE_WINE_ENVIRONMENT
    WINEPREFIX=${QUILLMERE_WINE_PREFIX}
    WINEDEBUG=-all
    WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${QUILLMERE_WINE_ENVIRONMENT} ${CMAKE_CROSSCOMPILING_EMULATOR})

# Each test is a Wine process of its own, whose start alone can take seconds on a loaded machine;
# no limit is shorter than this.
set(QUILLMERE_TEST_TIMEOUT_FLOOR 30)

# Test names are read from the programs when CTest runs, once the Wine server is up, rather than
# at build time, when each discovery would start and stop a server of its own.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
