#include "app/gestly_main.h"

int main(int argc, char** argv) {
  return gestly::app::runGestly(argc, argv);
}
