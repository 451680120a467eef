/*
 * Hands the command line to the shell and returns its exit status.
 */
#include "app.h"

int main(int argc, char** argv) {
    return quillmere::shell::run(argc, argv);
}
