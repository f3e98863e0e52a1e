// Builds a small document in memory and prints it.
#include <iostream>

#include <lumox/node.hpp>

int main() {
    lumox::Root root;
    root.add_child(std::make_unique<lumox::Field>("x", "1", false));
    std::cout << root.render(0, "  ");
}
