// cxoptions: the options editor. The monitor starts it with the page to show
// and its debug and expert flags ("7 D -"); without an argument it ends at
// once, and while another editor runs it ends with exit code 255.
#include "options/OptionsProgram.h"

int main(int argc, char** argv) {
    return cx::RunOptions(argc, argv);
}
