// Reads a firing schedule and prints what the kiln will do.
#include <iostream>
#include <string>
#include <vector>

#include <lumox/error.hpp>
#include <lumox/parse.hpp>
#include <lumox/values.hpp>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: firing FILE\n";
        return 2;
    }
    try {
        // A default before the document, an override after it.
        auto root = lumox::parse_file(argv[1], {"kiln/soak = 0"}, {"schedule/cone := 8"});

        std::cout << "kiln " << root->param<std::string>("kiln/name") << ", "
                  << root->param<long>("kiln/shelves") << " shelves, cone "
                  << root->param<long>("schedule/cone") << "\n";
        for (const auto& ramp : root->param<std::vector<std::vector<double>>>("schedule/ramps"))
            std::cout << "  ramp at " << ramp.at(0) << " deg/h to " << ramp.at(1) << " deg\n";
        std::cout << "log to " << root->param<std::string>("log_file") << "\n";

        root->param<long>("glaze");  // not a number: throws
    } catch (const lumox::Error& e) {
        // Every message, located: file, line, column and text.
        for (const auto& m : e.messages())
            std::cerr << m.str() << "\n";
        return 1;
    }
    return 0;
}
