// Writes the seed models of fuzz/inference/corpus: `write_fuzz_seeds <folder>`. The seeds are committed;
// run this again only when the writer's models change.
#include <fstream>
#include <iostream>

#include "tflite_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_fuzz_seeds <folder>\n";
    return 2;
  }
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  };
  using namespace gestly::inference::testing;
  const bool ok = write("tiny_conv.tflite", tinyConvModel().bytes()) &&
                  write("all_ops.tflite", allOpsModel().bytes()) &&
                  write("tiny_conv_wide.tflite", tinyConvModel(3, 5, 1, 2).bytes());
  return ok ? 0 : 1;
}
