// tflite2fxnn NAME MODEL.tflite OUT.cpp: converts a TFLite model into our constant model tables
// (fxnn::NAME_tensors, _nodes, _weights, _model) and writes them as C++ source. Exits non-zero, with a message
// naming the operator, on anything the engine cannot run as the file says; then no output file is written.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/sha256.h"
#include "tools/table_source.h"
#include "tools/tflite_convert.h"
#include "tools/tflite_model.h"

namespace {

bool ValidName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || !ValidName(argv[1])) {
    std::fprintf(stderr, "usage: tflite2fxnn NAME MODEL.tflite OUT.cpp   (NAME: a C++ identifier, e.g. seg_land)\n");
    return 2;
  }
  const std::string name = argv[1], input = argv[2], output = argv[3];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tflite2fxnn: cannot read %s\n", input.c_str());
    return 1;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string source;
  try {
    const fxtool::ModelTables tables = fxtool::ConvertTfModel(fxtool::ReadTfModel(file));
    source = fxtool::TableSource(tables, name, {BaseName(input), fxtool::Sha256Hex(file)});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tflite2fxnn: %s: %s\n", input.c_str(), e.what());
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) {
    std::fprintf(stderr, "tflite2fxnn: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
