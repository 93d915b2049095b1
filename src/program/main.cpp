#include "program/program.h"

int main(int argc, char** argv) {
  return gestly::program::run(argc, argv);
}
