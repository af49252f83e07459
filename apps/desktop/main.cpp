// The process entry of the desktop program: everything happens in `kestrune_desktop_lib::run`.

#include "kestrune_desktop_lib/shell/run.hpp"

int main(int argc, char** argv)
{
    return kestrune_desktop_lib::run(argc, argv);
}
