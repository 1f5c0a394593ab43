/*
 * Prints the program's name from argv[0] and exits with 0.
 */
#include <cstdio>
int main(int argc, char** argv) {
    printf("Application %s\n", argc > 0 ? argv[0] : "");
    return 0;
}
