// The tovra executable.
#include "tovra/src/core/startup/Main/ProgramEntry.h"

int main(int argc, char** argv, char** envp)
{
    return Tovra::tovraMain(argc, argv, envp);
}
