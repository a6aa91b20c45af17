#include <cstdio>

int main() {
    std::fprintf(stderr, "the runtime doesn't have the game start yet\n");
    return 1;
}
