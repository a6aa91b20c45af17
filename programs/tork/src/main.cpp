/*
 * Starts the runtime with this game's profile and the command line.
 */
#include "loader/start.h"
#include "profile.h"

int main(int argc, char** argv)
{
    recomp::run_program(velmar::program, argc, argv);
    return 0;
}
