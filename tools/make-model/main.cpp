// make-model: writes a large model file for benchmarks (see ModelGenerator.h).
#include "tools/make-model/ModelGenerator.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << makemodel::usage();
        return 0;
    }
    makemodel::Settings settings;
    try {
        settings = makemodel::parseArguments(arguments);
    } catch (const std::invalid_argument& e) {
        std::cerr << "make-model: " << e.what() << "\n" << makemodel::usage();
        return 2;
    }
    if (settings.output.empty()) {
        makemodel::writeModel(std::cout, settings);
        return std::cout.good() ? 0 : 1;
    }
    std::ofstream file(settings.output, std::ios::binary);
    if (file)
        makemodel::writeModel(file, settings);
    file.close();
    if (!file) {
        std::cerr << "make-model: Can't write model file " << settings.output << "\n";
        return 1;
    }
    return 0;
}
