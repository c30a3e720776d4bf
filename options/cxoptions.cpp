// cxoptions: the options editor. The monitor starts it with the page to show
// and its debug and expert flags ("7 D -"); without an argument it ends at
// once, and while another editor runs it ends with exit code 255.
#include <string>
#include <vector>

#include "options/OptionsProgram.h"
#include "platform/ProgramInfo.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: cxoptions PAGE [D|- E|-]\n"
    "The options editor of the calorix monitor: edits the settings files of the\n"
    "settings folder with the current readings beside each slot. Apply saves them\n"
    "and tells a running monitor, which reloads them at once.\n"
    "\n"
    "  PAGE       the page shown first: 1 server, 2 pictures, 3 colours,\n"
    "             4 temperatures, 5 voltages, 6 fans, 7 memory and processor,\n"
    "             8 network, 9 disks, 10 power-off, 11 mailing, 12 debug, 13 expert;\n"
    "             12 and 13 only with their flag on; anything else shows the general page\n"
    "  D|- E|-    the debug and the expert flag on (D, E) or off (-), each also\n"
    "             offering its page or not; both or neither are given\n"
    "  --help     show this text and end\n"
    "  --version  show the version and the build's commit and end\n"
    "\n"
    "Without PAGE it ends at once. Exit status: 0, or 255 when another editor\n"
    "is open. See cxoptions(1).\n";

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> code = cx::AnswerInfoSwitch(
            std::vector<std::string>(argv + 1, argv + argc), "cxoptions", kHelp)) {
        return *code;
    }
    return cx::RunOptions(argc, argv);
}
