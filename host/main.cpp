#include <iostream>

int main() {
    std::cout << "Rarazo" << std::endl;
    return 0;
}
